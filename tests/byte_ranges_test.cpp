/*
 * Checks a set of half-open byte ranges, start included and end left out, through two questions:
 * does a position lie in a kept range, and where does the next range behind it start? Each row
 * fills a fresh ByteRanges with add and asks both questions of one position.
 */
#include "base/byteranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

TEST(ByteRanges, KeptRangesAnswerWhereTheyStartAndEnd)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, std::int64_t>> added;
        std::int64_t position;
        bool contained;
        // A start strictly behind the position: asked of the range 10 to 20, position 9 gives 10,
        // but position 10 gives none.
        std::int64_t nextStart;
    };
    const Case cases[] = {
        {"nothing kept", {}, 5, false, ByteRanges::none},
        {"at a range's start", {{10, 20}}, 10, true, ByteRanges::none},
        {"at a range's last byte", {{10, 20}}, 19, true, ByteRanges::none},
        {"at a range's end", {{10, 20}}, 20, false, ByteRanges::none},
        {"before a range", {{10, 20}}, 9, false, 10},
        {"between two ranges", {{30, 40}, {10, 20}}, 25, false, 30},
        // A menu that read nothing (at the end of the file) keeps nothing,
        // and so fences off nothing behind a position before it.
        {"an empty range", {{10, 10}}, 10, false, ByteRanges::none},
        {"before an empty range", {{10, 10}}, 5, false, ByteRanges::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteRanges ranges;
        // Added in the row's order; the row with 30 to 40 first shows that ranges need not come
        // sorted.
        for (const auto& [start, end] : c.added)
            ranges.add(start, end);
        EXPECT_EQ(ranges.contains(c.position), c.contained);
        EXPECT_EQ(ranges.nextStartAfter(c.position), c.nextStart);
    }
}

} // namespace
