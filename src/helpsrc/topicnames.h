// The topic identifiers one menu has written, to tell which of them a help
// compiler would meet twice and keep only once.
#pragma once

#include "helpsrc/cleaning.h"
#include "menu/menunode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Within one menu every identifier is N_Pn_Tn with the same N, so a name is
// known by its two cleaned parts, Pn and Tn. The cleaned parts hold only
// letters and digits, so two pairs give one identifier exactly when both
// parts are equal.
//
// The table is one of its own, not a standard container of the names,
// because noting a name is done for every topic written and a standard
// container costs a run of many small menus a large share of its time, in
// copying each name, hashing it and allocating its node. Here each topic
// costs one hash and one probe. No text is copied: a name is
// kept as the menu entries it was cleaned from, which live as long as the
// menu's tree, and cleaned again only where two hashes are equal, to tell a
// repeat from a coincidence. The memory is bounded by the menu's topics.
// The hash takes a seed that differs from table to table, so that names
// crafted to share a hash, which would make every probe walk the whole
// table, cannot be prepared in a file. The seed changes no result.
class TopicNames {
public:
    // The names are cleaned from the entries' texts as `keys` says.
    explicit TopicNames(ShortcutKeys keys = ShortcutKeys::kept);

    // The parent part that the topics of one list share, hashed once for
    // all of them: `parentId` cleaned from the entry `node`, or, with no
    // node, the "INDEX" of the top-level list or the "MENU" of the index
    // topic. It holds a view of `parentId`, which must outlive it.
    struct Parent {
        std::string_view id;
        const MENUNODE* node;
        std::uint64_t hash;
    };
    Parent parent(std::string_view parentId, const MENUNODE* node) const;

    // Notes the name of a topic about to be written: `topicId` cleaned from
    // the entry `node`, or, with no node, the index topic's "INDEX". True
    // only for the topic that is the second one of its name: the first time
    // a name repeats, never again for that name.
    bool firstRepeat(const Parent& parent, std::string_view topicId, const MENUNODE* node);

private:
    struct Slot {
        std::uint64_t hash = 0; // 0: the slot is free
        const MENUNODE* parent = nullptr;
        const MENUNODE* topic = nullptr;
        bool repeated = false;
    };

    bool holds(const Slot& slot, std::string_view parentId, std::string_view topicId);
    void rehash(std::size_t slotCount);

    std::vector<Slot> slots_; // open addressing, linear probing; a power of two long
    std::size_t used_ = 0;
    std::string scratch_;     // a kept name's parts, cleaned again to compare
    std::uint64_t seed_;
    ShortcutKeys keys_;
};
