// The lines two versions of a text have in common, as a line diff finds
// them. An update of a help source learns the author's edits as the
// differences between the file kvmenu wrote and the author's file: every
// line of either that is not in the common lines was deleted or added.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// One line that both lists hold, left as it was: its index in each.
struct LinePair {
    std::size_t before;
    std::size_t after;
};

// A common subsequence of `before` and `after`, compared by exact bytes, in
// increasing order of both indexes, as a line diff finds it.
std::vector<LinePair> commonLines(std::span<const std::string_view> before, std::span<const std::string_view> after);


// The same, for `before` and `after` that stand at `beforeAt` and `afterAt`
// in the lists they are part of, appended to `common` in order.
void appendCommonLines(std::span<const std::string_view> before, std::span<const std::string_view> after,
                       std::size_t beforeAt, std::size_t afterAt, std::vector<LinePair>& common);

// Of `candidates`, pairs of equal lines in increasing order of `before`,
// the most whose `after` indexes increase too (a longest increasing run).
std::vector<LinePair> mostPairsInOrder(const std::vector<LinePair>& candidates);
