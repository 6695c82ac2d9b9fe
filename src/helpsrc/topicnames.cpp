#include "helpsrc/topicnames.h"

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
// general-purpose string hash cost more than the rest of noting a name.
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
    std::uint64_t tail = 0;
    if (at < text.size())
        std::memcpy(&tail, text.data() + at, text.size() - at);
    hash = (hash ^ tail) * multiplier;
    return hash ^ (hash >> 32);
}

} // namespace

bool TopicNames::holds(const Slot& slot, std::string_view parentId, std::string_view topicId) const
{
    const std::string_view parts = parts_;
    return slot.parentLength == parentId.size() && slot.topicLength == topicId.size() &&
           parts.substr(slot.start, parentId.size()) == parentId &&
           parts.substr(slot.start + parentId.size(), topicId.size()) == topicId;
}

void TopicNames::rehash(std::size_t slotCount)
{
    std::vector<Slot> old(slotCount);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0)
            continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].hash != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

// At most half full, so that a probe stays short.
void TopicNames::reserve(std::size_t count)
{
    std::size_t slotCount = 16;
    while (slotCount < 2 * count)
        slotCount *= 2;
    if (slotCount > slots_.size())
        rehash(slotCount);
}

TopicNames::TopicNames()
    : seed_(mixed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  reinterpret_cast<std::uintptr_t>(this)))
{
}

TopicNames::Parent TopicNames::parent(std::string_view parentId) const
{
    return {parentId, textHash(parentId, seed_)};
}

bool TopicNames::firstRepeat(const Parent& parent, std::string_view topicId)
{
    const std::string_view parentId = parent.id;
    if (2 * (used_ + 1) > slots_.size())
        rehash(slots_.empty() ? 16 : 2 * slots_.size());
    // Never 0, which marks a free slot.
    const auto hash = static_cast<std::uint32_t>(textHash(topicId, parent.hash) | 1u);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].hash != 0; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.hash != hash || !holds(slot, parentId, topicId))
            continue;
        if (slot.repeated)
            return false;
        slot.repeated = true;
        return true;
    }
    slots_[at] = Slot{parts_.size(), hash, static_cast<std::uint32_t>(parentId.size()),
                      static_cast<std::uint32_t>(topicId.size()), false};
    parts_ += parentId;
    parts_ += topicId;
    ++used_;
    return false;
}
