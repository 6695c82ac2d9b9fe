/*
 * Keeps ranges keyed by start; being disjoint, only the nearest one can hold a position.
 */
#include "base/byteranges.h"

bool ByteRanges::contains(std::int64_t position) const
{
    auto behind = endByStart_.upper_bound(position);
    if (behind == endByStart_.begin())
        return false;
    // With [10, 20) kept, 10 steps back to it and is inside; 20 is not.
    --behind;
    return position < behind->second;
}

std::int64_t ByteRanges::nextStartAfter(std::int64_t position) const
{
    const auto behind = endByStart_.upper_bound(position);
    return behind == endByStart_.end() ? none : behind->first;
}

void ByteRanges::add(std::int64_t start, std::int64_t end)
{
    // emplace leaves a range already kept at the same start unchanged.
    if (end > start)
        endByStart_.emplace(start, end);
}
