// The lines two versions of a text have in common: what an update of a
// help source learns the author's edits from.
#include "helpsrc/linediff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

std::vector<LinePair> lineUp(const Lines& before, const Lines& after)
{
    const std::vector<std::string_view> beforeViews(before.begin(), before.end());
    const std::vector<std::string_view> afterViews(after.begin(), after.end());
    return commonLines(beforeViews, afterViews);
}

Pairs asPairs(const std::vector<LinePair>& pairs)
{
    Pairs plain;
    for (const LinePair& pair : pairs)
        plain.emplace_back(pair.before, pair.after);
    return plain;
}

// Whether `pairs` is a common subsequence of the two lists: indexes in
// range, strictly increasing in both, and each pair's lines the same bytes.
testing::AssertionResult isCommonSubsequence(const Lines& before, const Lines& after,
                                             const std::vector<LinePair>& pairs)
{
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const LinePair& pair = pairs[k];
        if (pair.before >= before.size() || pair.after >= after.size())
            return testing::AssertionFailure()
                   << "pair " << k << " (" << pair.before << ", " << pair.after << ") is out of range";
        if (k > 0 && (pair.before <= pairs[k - 1].before || pair.after <= pairs[k - 1].after))
            return testing::AssertionFailure() << "pair " << k << " (" << pair.before << ", " << pair.after
                                               << ") does not follow (" << pairs[k - 1].before << ", "
                                               << pairs[k - 1].after << ")";
        if (before[pair.before] != after[pair.after])
            return testing::AssertionFailure()
                   << "pair " << k << " (" << pair.before << ", " << pair.after << ") holds different lines";
    }
    return testing::AssertionSuccess();
}

// The length of a longest common subsequence, by the textbook table.
std::size_t longestCommonLength(const Lines& before, const Lines& after)
{
    std::vector<std::size_t> below(after.size() + 1, 0);
    std::vector<std::size_t> row(after.size() + 1, 0);
    for (std::size_t i = before.size(); i-- > 0;) {
        for (std::size_t j = after.size(); j-- > 0;)
            row[j] = before[i] == after[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
        std::swap(row, below);
    }
    return below[0];
}

TEST(LineDiff, SmallEditsLeaveTheOtherLinesPaired)
{
    struct Case {
        const char* what;
        Lines before;
        Lines after;
        Pairs pairs;
    };
    const std::string longLine(100000, 'x');
    const Case cases[] = {
        {"both empty", {}, {}, {}},
        {"nothing before", {}, {"a", "b"}, {}},
        {"nothing after", {"a", "b"}, {}, {}},
        {"the same lines", {"a", "b", "c"}, {"a", "b", "c"}, {{0, 0}, {1, 1}, {2, 2}}},
        {"a line inserted first", {"a", "b", "c"}, {"x", "a", "b", "c"}, {{0, 1}, {1, 2}, {2, 3}}},
        {"a line inserted inside", {"a", "b", "c"}, {"a", "x", "b", "c"}, {{0, 0}, {1, 2}, {2, 3}}},
        {"a line inserted last", {"a", "b", "c"}, {"a", "b", "c", "x"}, {{0, 0}, {1, 1}, {2, 2}}},
        {"the first line deleted", {"a", "b", "c"}, {"b", "c"}, {{1, 0}, {2, 1}}},
        {"a line inside deleted", {"a", "b", "c"}, {"a", "c"}, {{0, 0}, {2, 1}}},
        {"the last line deleted", {"a", "b", "c"}, {"a", "b"}, {{0, 0}, {1, 1}}},
        {"a line changed", {"a", "b", "c"}, {"a", "x", "c"}, {{0, 0}, {2, 2}}},
        {"every line changed", {"a", "b", "c"}, {"x", "y", "z"}, {}},
        {"a changed line between unique ones", {"p", "a", "q", "b", "r"}, {"s", "a", "t", "b", "u"}, {{1, 1}, {3, 3}}},
        {"a line that gained a CR", {"a", "/endtopic", "b"}, {"a", "/endtopic\r", "b"}, {{0, 0}, {2, 2}}},
        {"lines that differ after a NUL byte",
         {"p", std::string("a\0b", 3), "q"},
         {"r", std::string("a\0c", 3), "s"},
         {}},
        {"lines alike up to a NUL byte",
         {"p", std::string("a\0b", 3), "q"},
         {"r", std::string("a\0b", 3), "s"},
         {{1, 1}}},
        {"long lines that differ in their last byte", {"p", longLine + "a", "q"}, {"r", longLine + "b", "s"}, {}},
        {"long lines alike to their last byte", {"p", longLine + "a", "q"}, {"r", longLine + "a", "s"}, {{1, 1}}},
        {"a long line changed between long ones",
         {longLine + "1", longLine + "2", longLine + "3"},
         {longLine + "1", longLine + "4", longLine + "3"},
         {{0, 0}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LinePair> pairs = lineUp(c.before, c.after);
        EXPECT_TRUE(isCommonSubsequence(c.before, c.after, pairs));
        EXPECT_EQ(asPairs(pairs), c.pairs);
    }
}

// One topic block as kvmenu writes it, from the empty line before its
// "/topic" line to the one after "/endtopic". The blocks differ in their
// "/topic" line alone, so that nothing else tells them apart.
Lines topicBlock(const std::string& id)
{
    return {"",
            "/topic " + id,
            "",
            "    /title Item",
            "    /keywords menu,Item",
            "    /browse 1_INDEX,AUTO",
            "",
            "    /para \\sa150 \\brdrb \\brdrth",
            "    /text \\b\\fs40,Item",
            "    /endpara",
            "",
            "    /para",
            "    This topics tells about menu option \"Item\"",
            "    /endpara",
            "",
            "    /para",
            "    /link 1_Item_Sub,Sub",
            "    /endpara",
            "",
            "/endtopic"};
}
constexpr std::size_t blockLines = 20;
constexpr std::size_t bannerLines = 8;
constexpr std::size_t topicCount = 30;

Lines helpSource()
{
    Lines lines = {"/////////////////////////////////////////////////",
                   "//",
                   "// This file generated by DORERE",
                   "// for use with DURUDE",
                   "//",
                   "/////////////////////////////////////////////////",
                   "",
                   ""};
    for (std::size_t topic = 0; topic < topicCount; ++topic) {
        const Lines block = topicBlock("1_Item" + std::to_string(topic));
        lines.insert(lines.end(), block.begin(), block.end());
    }
    return lines;
}

std::size_t lineOf(std::size_t topic, std::size_t line)
{
    return bannerLines + topic * blockLines + line;
}

TEST(LineDiff, IdenticalListsPairEveryLine)
{
    struct Case {
        const char* what;
        Lines lines;
    };
    const Case cases[] = {
        {"one line", {"a"}},
        {"one line repeated", Lines(50, "    /para")},
        {"a help source", helpSource()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pairs every;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            every.emplace_back(i, i);
        EXPECT_EQ(asPairs(lineUp(c.lines, c.lines)), every);
    }
}

// With every text once on each side, a longest common subsequence is the
// longest run of the common lines that keeps both orders, which is what
// the anchors are chosen by: the result must be as long as it.
TEST(LineDiff, AMovedBlockOfUniqueLinesKeepsTheLongerOrder)
{
    struct Case {
        const char* what;
        std::vector<int> before;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"a block moved down", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 4, 5, 6, 7, 1, 2, 3, 8, 9}},
        {"a block moved up", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 7, 8, 1, 2, 3, 4, 5, 6, 9}},
        {"two blocks swapped", {0, 1, 2, 3, 4, 5, 6, 7}, {4, 5, 6, 7, 0, 1, 2, 3}},
        {"the order reversed", {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}},
        {"a block moved and a line changed", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 5, 6, 1, 2, 30, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines before;
        Lines after;
        for (int line : c.before)
            before.push_back("line " + std::to_string(line));
        for (int line : c.after)
            after.push_back("line " + std::to_string(line));
        const std::vector<LinePair> pairs = lineUp(before, after);
        EXPECT_TRUE(isCommonSubsequence(before, after, pairs));
        EXPECT_EQ(pairs.size(), longestCommonLength(before, after));
    }
}

// A topic moved down over three others: one of the two orders goes, and
// it is the moved topic's, which costs its lines and no more. The rows of
// the topics it moved over are alike to its own, so those may pair with
// its rows; the topics outside the move pair line for line with themselves.
TEST(LineDiff, AMovedTopicCostsItsOwnLinesAlone)
{
    const Lines before = helpSource();
    std::vector<std::size_t> order(topicCount);
    for (std::size_t topic = 0; topic < topicCount; ++topic)
        order[topic] = topic;
    std::rotate(order.begin() + 2, order.begin() + 3, order.begin() + 6);
    Lines after(before.begin(), before.begin() + bannerLines);
    for (std::size_t topic : order)
        after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(lineOf(topic, 0)),
                     before.begin() + static_cast<std::ptrdiff_t>(lineOf(topic + 1, 0)));

    const std::vector<LinePair> pairs = lineUp(before, after);
    ASSERT_TRUE(isCommonSubsequence(before, after, pairs));
    EXPECT_EQ(pairs.size(), before.size() - blockLines);
    const Pairs found = asPairs(pairs);
    for (std::size_t line = 0; line < before.size(); ++line) {
        if (line >= lineOf(2, 0) && line < lineOf(6, 0))
            continue;
        SCOPED_TRACE(testing::Message() << "line " << line);
        EXPECT_TRUE(std::binary_search(found.begin(), found.end(), std::pair(line, line)));
    }
}

// An edit of the author's: `deleted` lines of the original from `at` left
// out, and `inserted` put in their place.
struct Edit {
    std::size_t at;
    std::size_t deleted;
    Lines inserted;
};

// The original with `edits`, which stand in increasing order of `at` and do
// not overlap.
Lines edited(const Lines& original, const std::vector<Edit>& edits)
{
    Lines lines;
    std::size_t from = 0;
    for (const Edit& edit : edits) {
        lines.insert(lines.end(), original.begin() + static_cast<std::ptrdiff_t>(from),
                     original.begin() + static_cast<std::ptrdiff_t>(edit.at));
        lines.insert(lines.end(), edit.inserted.begin(), edit.inserted.end());
        from = edit.at + edit.deleted;
    }
    lines.insert(lines.end(), original.begin() + static_cast<std::ptrdiff_t>(from), original.end());
    return lines;
}

// The author's file is kvmenu's with edits among topic blocks that only
// their "/topic" lines tell apart: every line of kvmenu's that the author
// left must be paired, so that the update sees no edit that was not made.
// (The pairs may be more: a deleted row can pair with a like row inserted.)
TEST(LineDiff, EveryLineTheAuthorLeftAmongRepeatedRowsIsPaired)
{
    Lines longText;
    for (int line = 0; line < 30; ++line) {
        longText.insert(longText.end(), {"    /para", "    Said at length " + std::to_string(line), "    /endpara"});
        if (line % 2 == 0)
            longText.push_back("");
    }
    const Lines ownParagraph = {"", "    /para", "    More about it.", "    /endpara"};
    const Lines copiedTopic = topicBlock("1_Item6");
    const Lines newTopic = topicBlock("1_Authors_Own");
    struct Case {
        const char* what;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"a line of words after some topics' text",
         {{lineOf(0, 13), 0, {"    Opens the file."}},
          {lineOf(3, 13), 0, {"    Opens the file."}},
          {lineOf(17, 13), 0, {"    Saves it."}},
          {lineOf(29, 13), 0, {"    Quits."}}}},
        {"paragraphs made of kvmenu's own rows", {{lineOf(2, 14), 0, ownParagraph}, {lineOf(5, 18), 0, ownParagraph}}},
        {"a text too long to be lined up in one table", {{lineOf(4, 14), 0, longText}}},
        {"several edits in one topic, one of them long",
         {{lineOf(4, 3), 1, {"    /title Item, renamed"}},
          {lineOf(4, 9), 0, {"    /para", "    Shown first.", "    /endpara"}},
          {lineOf(4, 14), 0, longText},
          {lineOf(4, 18), 0, {"    See also the index."}}}},
        {"a copy of a topic, under the same identifier", {{lineOf(7, 0), 0, copiedTopic}}},
        {"a topic of the author's own", {{lineOf(10, 0), 0, newTopic}, {lineOf(11, 0), 0, newTopic}}},
        {"the author's lines above the first and below the last",
         {{0, 0, {"// notes", ""}}, {lineOf(topicCount, 0), 0, {"", "// end of notes"}}}},
        {"descriptions rewritten",
         {{lineOf(1, 12), 1, {"    My own words."}},
          {lineOf(8, 12), 1, {"    My own words."}},
          {lineOf(9, 12), 1, {"    Other words,", "    on two lines."}}}},
        {"link paragraphs deleted", {{lineOf(7, 15), 4, {}}, {lineOf(20, 15), 4, {}}}},
        {"a whole topic deleted", {{lineOf(12, 0), blockLines, {}}}},
        {"all of these in one file",
         {{0, 0, {"// notes", ""}},
          {lineOf(0, 13), 0, {"    Opens the file."}},
          {lineOf(1, 12), 1, {"    My own words."}},
          {lineOf(2, 14), 0, ownParagraph},
          {lineOf(4, 3), 1, {"    /title Item, renamed"}},
          {lineOf(4, 9), 0, {"    /para", "    Shown first.", "    /endpara"}},
          {lineOf(4, 14), 0, longText},
          {lineOf(4, 18), 0, {"    See also the index."}},
          {lineOf(7, 0), 0, copiedTopic},
          {lineOf(8, 15), 4, {}},
          {lineOf(10, 0), 0, newTopic},
          {lineOf(12, 0), blockLines, {}},
          {lineOf(17, 13), 0, {"    Saves it."}},
          {lineOf(20, 15), 4, {}},
          {lineOf(29, 13), 0, {"    Quits."}}}},
    };
    const Lines before = helpSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Lines after = edited(before, c.edits);
        std::size_t deleted = 0;
        for (const Edit& edit : c.edits)
            deleted += edit.deleted;
        const std::vector<LinePair> pairs = lineUp(before, after);
        EXPECT_TRUE(isCommonSubsequence(before, after, pairs));
        EXPECT_GE(pairs.size(), before.size() - deleted);
    }
}

// The cases that must come out optimal: random texts of repeated rows with
// a line of its own at least every six lines, and at most one edit to each
// quarter, which deletes lines, inserts lines found nowhere in the
// original, or both. A longest common subsequence then pairs the lines the
// edits left, and the unique lines around each edit cut it down to a gap
// small enough to be lined up exactly, so the result must be as long.
TEST(LineDiff, SmallEditsAmongUniqueLinesAreLinedUpOptimally)
{
    const std::string repeated[] = {"", "    /para", "    /endpara", "/endtopic"};
    std::mt19937 random(20240611);
    int fresh = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t length = std::uniform_int_distribution<std::size_t>(80, 300)(random);
        Lines before;
        std::size_t sinceUnique = 0;
        for (std::size_t line = 0; line < length; ++line) {
            if (sinceUnique == 5 || std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                before.push_back("unique " + std::to_string(line));
                sinceUnique = 0;
            } else {
                before.push_back(repeated[std::uniform_int_distribution<std::size_t>(0, 3)(random)]);
                ++sinceUnique;
            }
        }
        // One edit at most in each quarter, so that edits stay apart.
        std::vector<Edit> edits;
        const std::size_t quarter = length / 4;
        for (std::size_t part = 0; part < 4; ++part) {
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
                continue;
            Edit edit{part * quarter + std::uniform_int_distribution<std::size_t>(0, quarter - 4)(random), 0, {}};
            const int kind = std::uniform_int_distribution<int>(0, 2)(random); // insert, delete, change
            const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 3)(random);
            if (kind != 0)
                edit.deleted = count;
            if (kind != 1) {
                for (std::size_t line = 0; line < count; ++line)
                    edit.inserted.push_back("new " + std::to_string(fresh++));
            }
            edits.push_back(edit);
        }
        const Lines after = edited(before, edits);
        const std::vector<LinePair> pairs = lineUp(before, after);
        ASSERT_TRUE(isCommonSubsequence(before, after, pairs));
        EXPECT_EQ(pairs.size(), longestCommonLength(before, after));
    }
}

// The other cases that must come out optimal: at most 64 lines a side, no
// line that both sides hold once, and first and last lines that differ, so
// that the whole is one gap without anchors, lined up exactly.
TEST(LineDiff, SmallGapsWithoutUniqueLinesAreLinedUpOptimally)
{
    const std::string texts[] = {"", "    /para", "    /endpara"};
    std::mt19937 random(11);
    const auto side = [&](const std::string& first, const std::string& last) {
        Lines lines = {first};
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 58)(random);
        for (std::size_t line = 0; line < length; ++line)
            lines.push_back(texts[std::uniform_int_distribution<std::size_t>(0, 2)(random)]);
        for (const std::string& text : texts) {
            if (std::count(lines.begin(), lines.end(), text) == 1)
                lines.push_back(text);
        }
        lines.push_back(last);
        return lines;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Lines before = side("first before", "last before");
        const Lines after = side("first after", "last after");
        const std::vector<LinePair> pairs = lineUp(before, after);
        ASSERT_TRUE(isCommonSubsequence(before, after, pairs));
        EXPECT_EQ(pairs.size(), longestCommonLength(before, after));
    }
}

// Any edits at all (lines copied, blocks moved and repeated) among a few
// texts: the result need not be a longest common subsequence, but it must
// be one.
TEST(LineDiff, AnyEditsGiveACommonSubsequence)
{
    const std::string texts[] = {"", "    /para", "    /endpara", "a", "b"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Lines before;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 200)(random);
        for (std::size_t line = 0; line < length; ++line) {
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
                before.push_back("unique " + std::to_string(line));
            else
                before.push_back(texts[std::uniform_int_distribution<std::size_t>(0, 4)(random)]);
        }
        Lines after = before;
        const int edits = std::uniform_int_distribution<int>(0, 6)(random);
        for (int edit = 0; edit < edits && !after.empty(); ++edit) {
            std::uniform_int_distribution<std::size_t> place(0, after.size() - 1);
            const std::size_t from = place(random);
            const std::size_t blockLength = std::uniform_int_distribution<std::size_t>(1, 20)(random);
            const std::size_t to = std::min(after.size(), from + blockLength);
            const Lines block(after.begin() + static_cast<std::ptrdiff_t>(from),
                              after.begin() + static_cast<std::ptrdiff_t>(to));
            switch (std::uniform_int_distribution<int>(0, 2)(random)) {
            case 0: // moved
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(from),
                            after.begin() + static_cast<std::ptrdiff_t>(to));
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(std::min(place(random), after.size())),
                             block.begin(), block.end());
                break;
            case 1: // copied
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(place(random)), block.begin(), block.end());
                break;
            default: // deleted
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(from),
                            after.begin() + static_cast<std::ptrdiff_t>(to));
                break;
            }
        }
        EXPECT_TRUE(isCommonSubsequence(before, after, lineUp(before, after)));
    }
}

// Inputs made to cost a line diff the square of their length. Each must
// still give a common subsequence, and as long as its prefix, suffix and
// anchors make it; the test is that it comes back at once.
TEST(LineDiff, HostileInputsCostNoMoreThanTheirLength)
{
    struct Case {
        const char* what;
        Lines before;
        Lines after;
        std::size_t atLeast;
    };
    std::vector<Case> cases;
    {
        Lines same(200000, "    /para");
        Lines oneOther = same;
        oneOther[123456] = "    /endpara";
        cases.push_back({"one line of 200,000 alike changed", same, oneOther, 199999});
    }
    {
        Lines alternating;
        for (std::size_t line = 0; line < 100000; ++line)
            alternating.push_back(line % 2 == 0 ? "" : "    /para");
        cases.push_back({"two lines alternating, against the same reversed", alternating,
                         Lines(alternating.rbegin(), alternating.rend()), 0});
    }
    {
        Lines distinct;
        for (std::size_t line = 0; line < 100000; ++line)
            distinct.push_back("line " + std::to_string(line));
        cases.push_back({"100,000 unique lines, against the same reversed", distinct,
                         Lines(distinct.rbegin(), distinct.rend()), 1});
    }
    {
        Lines before;
        Lines after;
        for (std::size_t line = 0; line < 100000; ++line) {
            before.insert(before.end(), {"unique " + std::to_string(line), "a"});
            after.insert(after.end(), {"unique " + std::to_string(line), "b"});
        }
        cases.push_back({"a changed line after each of 100,000 unique ones", before, after, 100000});
    }
    {
        // Stretches of 60 lines without a line of their own, each lined up
        // by a whole table.
        std::mt19937 random(3);
        Lines before;
        Lines after;
        for (std::size_t stretch = 0; stretch < 2000; ++stretch) {
            before.push_back("unique " + std::to_string(stretch));
            after.push_back("unique " + std::to_string(stretch));
            for (int line = 0; line < 60; ++line) {
                before.push_back(std::uniform_int_distribution<int>(0, 1)(random) == 0 ? "a" : "b");
                after.push_back(std::uniform_int_distribution<int>(0, 1)(random) == 0 ? "a" : "b");
            }
        }
        cases.push_back({"2,000 stretches of two lines at random", before, after, 2000});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LinePair> pairs = lineUp(c.before, c.after);
        EXPECT_TRUE(isCommonSubsequence(c.before, c.after, pairs));
        EXPECT_GE(pairs.size(), c.atLeast);
    }
}

} // namespace
