// The topic identifiers one menu has written, to tell which of them a help
// compiler would meet twice and keep only once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Within one menu every identifier is N_Pn_Tn with the same N, so a name is
// kept as its two cleaned parts, Pn and Tn. The cleaned parts hold only
// letters and digits, so two pairs give one identifier exactly when both
// parts are equal.
//
// Each topic costs one hash and one probe; the parts are copied only the
// first time a name is met, and the memory is bounded by the menu's topics.
// The hash takes a seed that differs from table to table, so that names
// crafted to share a hash, which would make every probe walk the whole
// table, cannot be prepared in a file. The seed changes no result.
class TopicNames {
public:
    TopicNames();

    // Room for `count` names without growing.
    void reserve(std::size_t count);

    // The parent part that the topics of one list share, hashed once for
    // all of them. It holds a view of `parentId`, which must outlive it.
    struct Parent {
        std::string_view id;
        std::uint64_t hash;
    };
    Parent parent(std::string_view parentId) const;

    // Notes the name of a topic about to be written. True only for the
    // topic that is the second one of its name: the first time a name
    // repeats, never again for that name.
    bool firstRepeat(const Parent& parent, std::string_view topicId);

private:
    struct Slot {
        std::size_t start = 0;  // the name's parts in `parts_`, one after the other
        std::uint32_t hash = 0; // 0: the slot is free
        std::uint32_t parentLength = 0;
        std::uint32_t topicLength = 0;
        bool repeated = false;
    };

    bool holds(const Slot& slot, std::string_view parentId, std::string_view topicId) const;
    void rehash(std::size_t slotCount);

    std::vector<Slot> slots_; // open addressing, linear probing; a power of two long
    std::size_t used_ = 0;
    std::string parts_;
    std::uint64_t seed_;
};
