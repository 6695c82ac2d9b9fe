#include "helpsrc/topicnames.h"

#include "helpsrc/cleaning.h"

#include <chrono>
#include <cstring>

namespace {

// Spreads every bit of `value` over all of the result's.
std::uint64_t mixed(std::uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

// A short text's hash, eight bytes at a time: identifiers are short, and a
// general-purpose string hash costs more than the rest of noting a name.
std::uint64_t textHash(std::string_view text, std::uint64_t seed)
{
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t hash = seed ^ (text.size() * multiplier);
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    // The last bytes one by one: a copy of a length not known when the
    // program is built costs a call, more than the few bytes themselves.
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; at < text.size(); ++at, shift += 8)
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at])) << shift;
    hash = (hash ^ tail) * multiplier;
    return hash ^ (hash >> 32);
}

} // namespace

bool TopicNames::holds(const Slot& slot, std::string_view parentId, std::string_view topicId)
{
    // The slot's parts, as the walk cleaned them when it wrote that topic.
    const std::string_view keptTopic =
        slot.topic != nullptr ? std::string_view(goodTopicName(entryText(slot.topic->name, keys_), scratch_)) : "INDEX";
    if (keptTopic != topicId)
        return false;
    const std::string_view keptParent = slot.parent != nullptr ? std::string_view(goodTopicName(entryText(slot.parent->name, keys_), scratch_))
                                        : slot.topic != nullptr ? "INDEX"
                                                                : "MENU";
    return keptParent == parentId;
}

void TopicNames::rehash(std::size_t slotCount)
{
    std::vector<Slot> old(slotCount);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0)
            continue;
        std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
        while (slots_[at].hash != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

TopicNames::TopicNames(ShortcutKeys keys)
    : seed_(mixed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  reinterpret_cast<std::uintptr_t>(this))),
      keys_(keys)
{
}

TopicNames::Parent TopicNames::parent(std::string_view parentId, const MENUNODE* node) const
{
    return {parentId, node, textHash(parentId, seed_)};
}

bool TopicNames::firstRepeat(const Parent& parent, std::string_view topicId, const MENUNODE* node)
{
    // At most half full, so that a probe stays short; grown as names come,
    // so that a menu of many topics of few names holds only those names.
    if (2 * (used_ + 1) > slots_.size())
        rehash(slots_.empty() ? 16 : 2 * slots_.size());
    // Never 0, which marks a free slot.
    const std::uint64_t hash = textHash(topicId, parent.hash) | 1u;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (; slots_[at].hash != 0; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.hash != hash || !holds(slot, parent.id, topicId))
            continue;
        if (slot.repeated)
            return false;
        slot.repeated = true;
        return true;
    }
    slots_[at] = Slot{hash, parent.node, node, false};
    ++used_;
    return false;
}
