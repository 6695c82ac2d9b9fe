#include "helpsrc/linediff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

// The lines are lined up in gaps. A gap first loses the lines it starts and
// ends with on both sides; then it is cut at the lines whose text occurs
// once on each side of it (its anchors: of those, the most that keep both
// orders), and each piece between two anchors is a gap of its own, where
// lines that were not unique in the whole may be. A gap without anchors is
// lined up exactly when it is small, and otherwise counts as changed.
//
// What this costs, for N lines on both sides together: the gaps of one
// level are disjoint, so the scans of one level's gaps cost O(N) together,
// and their anchors O(N log N) to choose; there are at most
// maxAnchorLevels levels. An exact line-up costs at most maxExactSide
// steps for each line of its gap's `before` side, and those gaps are
// disjoint too: O(N). Sorting the pairs is O(N log N). Lines are numbered
// by their text once at the start, which costs the length of the texts,
// and are compared as numbers after that, however long they are.

// The longest run of `candidates` (in increasing order of `before`) whose
// `after` indexes increase too, by patience sorting: each pile's top is
// the candidate with the least `after` that ends a run as long as the
// pile's place, and each candidate remembers the top of the pile to its
// left when it came, which is the candidate before it in its run.
std::vector<LinePair> mostPairsInOrder(const std::vector<LinePair>& candidates)
{
    std::vector<std::size_t> pileTops;
    std::vector<std::size_t> previous(candidates.size()); // unused for the first pile
    for (std::size_t candidate = 0; candidate < candidates.size(); ++candidate) {
        const auto pile = std::lower_bound(pileTops.begin(), pileTops.end(), candidates[candidate].after,
                                           [&](std::size_t top, std::size_t after) {
                                               return candidates[top].after < after;
                                           });
        if (pile != pileTops.begin())
            previous[candidate] = *(pile - 1);
        if (pile == pileTops.end())
            pileTops.push_back(candidate);
        else
            *pile = candidate;
    }
    std::vector<LinePair> run(pileTops.size());
    std::size_t candidate = pileTops.empty() ? 0 : pileTops.back();
    for (std::size_t place = run.size(); place-- > 0;) {
        run[place] = candidates[candidate];
        candidate = previous[candidate];
    }
    return run;
}

namespace {

// How many times a gap may be cut at its anchors, counted from the whole
// lists. Each level costs a scan of the lines still in gaps, and a text can
// be made so that each cut uncovers few new anchors, which without a bound
// would cost a level for every few lines of the input. In a help source the
// first cut falls at the "/topic" lines and the titles, the second at the
// lines a topic holds once, and what lies between those is a few lines long.
constexpr int maxAnchorLevels = 8;

// The largest side of a gap without anchors that is still lined up
// exactly. An edited stretch of a topic among its repeated rows (empty
// lines, "    /para", "    /endpara") is a few dozen lines; the table that
// lines it up costs a step for each pair of lines, which this bounds at 64
// steps for each line of the gap.
constexpr std::size_t maxExactSide = 64;

// Each line as the number of its text: the same number for the same bytes.
struct NumberedLines {
    std::vector<std::size_t> before;
    std::vector<std::size_t> after;
    std::size_t texts = 0; // how many different texts the lines have
};

NumberedLines numberLines(std::span<const std::string_view> before, std::span<const std::string_view> after)
{
    std::unordered_map<std::string_view, std::size_t> numbers;
    numbers.reserve(before.size() + after.size());
    NumberedLines lines;
    lines.before.reserve(before.size());
    lines.after.reserve(after.size());
    for (std::string_view line : before)
        lines.before.push_back(numbers.try_emplace(line, numbers.size()).first->second);
    for (std::string_view line : after)
        lines.after.push_back(numbers.try_emplace(line, numbers.size()).first->second);
    lines.texts = numbers.size();
    return lines;
}

// The lines [beforeStart, beforeEnd) and [afterStart, afterEnd), not yet
// lined up, `level` cuts below the whole lists.
struct Gap {
    std::size_t beforeStart;
    std::size_t beforeEnd;
    std::size_t afterStart;
    std::size_t afterEnd;
    int level;
};

// What one gap holds of one text: how often it occurs on each side (2
// standing for any more), and where it stands last in `after`.
struct Tally {
    std::uint8_t inBefore = 0;
    std::uint8_t inAfter = 0;
    std::size_t afterAt = 0;
};

// The scratch memory the gaps share: the tallies, indexed by text, are all
// zero between two gaps, so that a gap costs its own lines and not the
// number of texts.
struct Scratch {
    std::vector<Tally> tallies;
    std::vector<std::uint8_t> lengths;
};

// Takes the lines that `gap` starts with on both sides, and then those it
// ends with, as common, and leaves the gap between them.
void takeCommonEnds(const NumberedLines& lines, Gap& gap, std::vector<LinePair>& common)
{
    while (gap.beforeStart < gap.beforeEnd && gap.afterStart < gap.afterEnd &&
           lines.before[gap.beforeStart] == lines.after[gap.afterStart]) {
        common.push_back({gap.beforeStart, gap.afterStart});
        ++gap.beforeStart;
        ++gap.afterStart;
    }
    while (gap.beforeStart < gap.beforeEnd && gap.afterStart < gap.afterEnd &&
           lines.before[gap.beforeEnd - 1] == lines.after[gap.afterEnd - 1]) {
        --gap.beforeEnd;
        --gap.afterEnd;
        common.push_back({gap.beforeEnd, gap.afterEnd});
    }
}

// The anchors of `gap`: the pairs of lines whose text occurs once on each
// side of it, as many of them as keep both orders.
std::vector<LinePair> anchorsOf(const NumberedLines& lines, const Gap& gap, Scratch& scratch)
{
    for (std::size_t i = gap.beforeStart; i < gap.beforeEnd; ++i) {
        Tally& tally = scratch.tallies[lines.before[i]];
        if (tally.inBefore < 2)
            ++tally.inBefore;
    }
    for (std::size_t j = gap.afterStart; j < gap.afterEnd; ++j) {
        Tally& tally = scratch.tallies[lines.after[j]];
        if (tally.inAfter < 2)
            ++tally.inAfter;
        tally.afterAt = j;
    }
    std::vector<LinePair> candidates;
    for (std::size_t i = gap.beforeStart; i < gap.beforeEnd; ++i) {
        const Tally& tally = scratch.tallies[lines.before[i]];
        if (tally.inBefore == 1 && tally.inAfter == 1)
            candidates.push_back({i, tally.afterAt});
    }
    for (std::size_t i = gap.beforeStart; i < gap.beforeEnd; ++i)
        scratch.tallies[lines.before[i]] = Tally{};
    for (std::size_t j = gap.afterStart; j < gap.afterEnd; ++j)
        scratch.tallies[lines.after[j]] = Tally{};
    return mostPairsInOrder(candidates);
}

// Puts the pieces of `gap` between its anchors on the work stack, those
// that have lines on both sides (a piece with one side empty holds nothing
// in common).
void cutAtAnchors(const Gap& gap, const std::vector<LinePair>& anchors, std::vector<Gap>& work)
{
    std::size_t beforeFrom = gap.beforeStart;
    std::size_t afterFrom = gap.afterStart;
    const auto push = [&](std::size_t beforeTo, std::size_t afterTo) {
        if (beforeFrom < beforeTo && afterFrom < afterTo)
            work.push_back({beforeFrom, beforeTo, afterFrom, afterTo, gap.level + 1});
    };
    for (const LinePair& anchor : anchors) {
        push(anchor.before, anchor.after);
        beforeFrom = anchor.before + 1;
        afterFrom = anchor.after + 1;
    }
    push(gap.beforeEnd, gap.afterEnd);
}

// Lines up a gap of at most maxExactSide lines a side by a longest common
// subsequence. lengths(i, j) is its length for the gap's lines from i and
// from j to its ends; the walk from the start takes a pair of equal lines
// wherever it meets one, which some longest subsequence always does.
void lineUpExactly(const NumberedLines& lines, const Gap& gap, Scratch& scratch, std::vector<LinePair>& common)
{
    const std::size_t rows = gap.beforeEnd - gap.beforeStart;
    const std::size_t columns = gap.afterEnd - gap.afterStart;
    scratch.lengths.assign((rows + 1) * (columns + 1), 0);
    const auto lengths = [&](std::size_t i, std::size_t j) -> std::uint8_t& {
        return scratch.lengths[i * (columns + 1) + j];
    };
    const auto same = [&](std::size_t i, std::size_t j) {
        return lines.before[gap.beforeStart + i] == lines.after[gap.afterStart + j];
    };
    for (std::size_t i = rows; i-- > 0;) {
        for (std::size_t j = columns; j-- > 0;) {
            lengths(i, j) = same(i, j) ? static_cast<std::uint8_t>(lengths(i + 1, j + 1) + 1)
                                       : std::max(lengths(i + 1, j), lengths(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < rows && j < columns) {
        if (same(i, j)) {
            common.push_back({gap.beforeStart + i, gap.afterStart + j});
            ++i;
            ++j;
        } else if (lengths(i + 1, j) >= lengths(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

// The lines of the middle of both lists, once the lines they start and end
// with alike are taken: those are compared as texts, before any line is
// numbered, so that lists that differ in a few places cost little more than
// comparing them.
std::vector<LinePair> commonLinesBetweenEnds(std::span<const std::string_view> before,
                                             std::span<const std::string_view> after)
{
    const NumberedLines lines = numberLines(before, after);
    Scratch scratch;
    scratch.tallies.resize(lines.texts);
    std::vector<LinePair> common;
    // A stack of gaps rather than a recursion, whose depth a hostile input
    // could make as deep as it is long.
    std::vector<Gap> work{{0, before.size(), 0, after.size(), 0}};
    while (!work.empty()) {
        Gap gap = work.back();
        work.pop_back();
        takeCommonEnds(lines, gap, common);
        if (gap.beforeStart == gap.beforeEnd || gap.afterStart == gap.afterEnd)
            continue;
        if (gap.level < maxAnchorLevels) {
            const std::vector<LinePair> anchors = anchorsOf(lines, gap, scratch);
            if (!anchors.empty()) {
                common.insert(common.end(), anchors.begin(), anchors.end());
                cutAtAnchors(gap, anchors, work);
                continue;
            }
        }
        if (gap.beforeEnd - gap.beforeStart <= maxExactSide && gap.afterEnd - gap.afterStart <= maxExactSide)
            lineUpExactly(lines, gap, scratch, common);
    }
    // The gaps were taken off the stack in no order of theirs; they and
    // their anchors stand in the same order on both sides, so sorting by
    // `before` orders `after` too.
    std::sort(common.begin(), common.end(),
              [](const LinePair& a, const LinePair& b) { return a.before < b.before; });
    return common;
}

} // namespace

void appendCommonLines(std::span<const std::string_view> before, std::span<const std::string_view> after,
                       std::size_t beforeAt, std::size_t afterAt, std::vector<LinePair>& common)
{
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    for (std::size_t i = 0; i < prefix; ++i)
        common.push_back({beforeAt + i, afterAt + i});
    if (before.size() > prefix + suffix && after.size() > prefix + suffix) {
        const std::vector<LinePair> middle =
            commonLinesBetweenEnds(before.subspan(prefix, before.size() - prefix - suffix),
                                   after.subspan(prefix, after.size() - prefix - suffix));
        for (const LinePair& pair : middle)
            common.push_back({beforeAt + prefix + pair.before, afterAt + prefix + pair.after});
    }
    for (std::size_t k = suffix; k-- > 0;)
        common.push_back({beforeAt + before.size() - 1 - k, afterAt + after.size() - 1 - k});
}

std::vector<LinePair> commonLines(std::span<const std::string_view> before, std::span<const std::string_view> after)
{
    std::vector<LinePair> common;
    appendCommonLines(before, after, 0, 0, common);
    return common;
}
