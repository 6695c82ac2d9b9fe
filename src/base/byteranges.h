// Disjoint ranges of byte positions, kept sorted: which bytes of the input
// have been read as part of something already.
#pragma once

#include <cstdint>
#include <map>

class ByteRanges {
public:
    // No range starts behind a position, as far as `nextStartAfter` tells.
    static constexpr std::int64_t none = INT64_MAX;

    // True when `position` lies inside a kept range.
    bool contains(std::int64_t position) const;

    // The start of the first kept range that begins behind `position`, or `none`.
    std::int64_t nextStartAfter(std::int64_t position) const;

    // Keeps [start, end), which must lie outside every kept range; an empty
    // range is not kept.
    void add(std::int64_t start, std::int64_t end);

private:
    std::map<std::int64_t, std::int64_t> endByStart_;
};
