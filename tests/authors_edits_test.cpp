// The author's edits of a help source, found by reading the author's file
// from disk: what an update with the context map's record merges.
#include "helpsrc/authorsedits.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testfiles::ScratchStream;

using Lines = std::vector<std::string>;

// A topic block shaped as kvmenu writes one, with `links` link rows.
Lines topic(const std::string& id, std::size_t links = 2)
{
    // With the default two links a block has 19 lines: 9 here, 4 for each link and 2 at the end.
    Lines lines{"", "/topic " + id, "", "    /title " + id, "", "    /para", "    Placeholder of " + id, "    /endpara",
                ""};
    for (std::size_t k = 0; k < links; ++k)
        lines.insert(lines.end(), {"    /para", "    /link " + id + "_" + std::to_string(k), "    /endpara", ""});
    lines.insert(lines.end(), {"/endtopic", ""});
    return lines;
}

Lines topics(std::size_t count, const std::string& prefix = "T")
{
    Lines lines{"; banner"};
    for (std::size_t t = 0; t < count; ++t) {
        const Lines block = topic(prefix == "same" ? "same" : prefix + std::to_string(t));
        lines.insert(lines.end(), block.begin(), block.end());
    }
    return lines;
}

std::string joined(const Lines& lines, std::string_view end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(end);
    return text;
}

// The author's file again from the base and the edits: each kept base
// line with its line end, each run's lines in place of its base lines.
// Fails the test where the edits do not describe one file.
std::string rebuilt(const Lines& base, const AuthorsEdits& edits)
{
    std::string text;
    std::size_t next = 0; // the next base line
    const auto keepUpTo = [&](std::size_t end) {
        for (; next < end; ++next) {
            // The line end comes from what was recorded for this line, not from a fixed CR LF, so
            // that a file with mixed line ends is rebuilt byte for byte.
            EXPECT_NE(edits.kept[next], AuthorsEdits::Kept::no) << "base line " << next << " is neither kept nor in a run";
            text.append(base[next]).append(lineEndOf(edits.kept[next]));
        }
    };
    for (const AuthorsEdits::Run& run : edits.runs) {
        // Runs must come in the order of the base and must not overlap; one may start just where
        // the run before it ended.
        EXPECT_LE(next, run.baseStart);
        keepUpTo(run.baseStart);
        // The neighbours of a run are base lines, or `none` at either end of the file. A pure
        // insertion has an empty base range: with baseStart and baseEnd both 5, before is 4 and
        // after is 5.
        EXPECT_EQ(run.before, run.baseStart == 0 ? AuthorsEdits::none : run.baseStart - 1);
        EXPECT_EQ(run.after, run.baseEnd == base.size() ? AuthorsEdits::none : run.baseEnd);
        for (std::size_t i = run.baseStart; i < run.baseEnd; ++i)
            EXPECT_EQ(edits.kept[i], AuthorsEdits::Kept::no) << "base line " << i << " is kept and in a run";
        text.append(edits.text, run.textStart, run.textEnd - run.textStart);
        next = run.baseEnd;
    }
    keepUpTo(base.size());
    return text;
}

std::size_t changedBaseLines(const AuthorsEdits& edits)
{
    return static_cast<std::size_t>(std::count(edits.kept.begin(), edits.kept.end(), AuthorsEdits::Kept::no));
}

// Rebuilding the file is not proof enough, since a single run that replaces the whole base would
// pass as well. So each case also fixes how many base lines count as changed and how many runs
// there are.
TEST(AuthorsEdits, RebuildTheAuthorsFileAndChangeOnlyWhatTheAuthorChanged)
{
    struct Case {
        const char* what;
        Lines base;
        std::string old;
        std::size_t changedBase; // base lines the author changed or removed
        std::size_t runs;
    };
    const Lines three = topics(3);
    // Goes from the last line to the first, so that an insertion does not shift the lines still to
    // be visited. The new paragraph goes in two lines below the match, behind the /endpara that
    // closes the matched paragraph.
    const auto withWords = [](Lines lines, const std::string& at) {
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i].starts_with(at))
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 2, {"", "    /para", "    Words", "    /endpara"});
        return lines;
    };
    Lines moved = three;
    {
        // T0 is cut from behind the banner and added at the end: its 19 base lines count as
        // changed, and the gap and the new place are one run each.
        const Lines first = topic("T0");
        moved.erase(moved.begin() + 1, moved.begin() + 1 + static_cast<std::ptrdiff_t>(first.size()));
        moved.insert(moved.end(), first.begin(), first.end());
    }
    Lines removed = three;
    removed.erase(removed.begin() + 1 + static_cast<std::ptrdiff_t>(topic("T0").size()),
                  removed.begin() + 1 + 2 * static_cast<std::ptrdiff_t>(topic("T0").size()));
    Lines ownTopic = three;
    {
        const Lines own = {"", "/topic Overview", "    Words of the author", "/endtopic"};
        ownTopic.insert(ownTopic.begin() + 1 + static_cast<std::ptrdiff_t>(topic("T0").size()), own.begin(), own.end());
    }
    Lines retitled = three;
    std::replace(retitled.begin(), retitled.end(), std::string("    /title T1"), std::string("    /title Better"));
    Lines twice = three;
    {
        const Lines again = topic("T2");
        twice.insert(twice.begin() + 1, again.begin(), again.end());
    }
    // The base ends with an empty line, which would vanish altogether without its line end; ";
    // end" gives the file a last line that can lose it.
    Lines ended = three;
    ended.push_back("; end");
    std::string mixedEnds = joined(ended);
    // The 11 characters are the 9 of /endtopic and its CR LF; only the first such line gets a bare
    // LF.
    mixedEnds.replace(mixedEnds.find("/endtopic\r\n"), 11, "/endtopic\n");
    mixedEnds.resize(mixedEnds.size() - 2); // the last line without its line end

    const Case cases[] = {
        {"the same file", three, joined(three), 0, 0},
        {"words in every topic", three, joined(withWords(three, "    Placeholder")), 0, 3},
        {"namesakes with words", topics(4, "same"), joined(withWords(topics(4, "same"), "    Placeholder")), 0, 4},
        {"LF ends and a last line without one", ended, mixedEnds, 0, 0},
        {"an own topic among kvmenu's", three, joined(ownTopic), 0, 1},
        {"a topic moved to the end", three, joined(moved), topic("T0").size(), 2},
        {"a topic removed", three, joined(removed), topic("T1").size(), 1},
        {"a topic twice", three, joined(twice), 0, 1},
        {"a title changed", three, joined(retitled), 1, 1},
        {"an empty file", three, "", three.size(), 1},
        {"an LF-only file", three, joined(three, "\n"), 0, 0},
        {"one long line without an end", three, std::string(300000, 'x'), three.size(), 1},
        {"lines with CR inside and before CR LF", {"a\rb", "c\r"}, "a\rb\r\nc\r\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string_view> base(c.base.begin(), c.base.end());
        ScratchStream old(c.old);
        const AuthorsEdits edits = findAuthorsEdits(base, old.file, "/topic ");
        ASSERT_FALSE(edits.readFailed);
        // A size that differs has to stop the test here, as rebuilt indexes `kept` by base line.
        ASSERT_EQ(edits.kept.size(), c.base.size());
        EXPECT_EQ(rebuilt(c.base, edits), c.old);
        EXPECT_EQ(changedBaseLines(edits), c.changedBase);
        EXPECT_EQ(edits.runs.size(), c.runs);
    }
}

// A file of many topics, most of them edited, some moved: what the pieces
// cost is each piece's own, and the result still rebuilds the file.
TEST(AuthorsEdits, ManyEditedTopicsRebuildTheFile)
{
    const Lines base = topics(2000);
    Lines old;
    for (std::size_t i = 0; i < base.size(); ++i) {
        old.push_back(base[i]);
        // Placeholder lines stand at 7 + 19 * t, so the author's words go into every third topic,
        // from T2 on.
        if (base[i].starts_with("    Placeholder") && i % 3 == 0)
            old.push_back("    Words " + std::to_string(i));
        if (base[i] == "/endtopic" && i % 7 == 0)
            old.pop_back();
    }
    // Two topics change places.
    const auto at = [&](const std::string& id) {
        return std::find(old.begin(), old.end(), "/topic " + id) - old.begin();
    };
    std::swap(old[static_cast<std::size_t>(at("T10"))], old[static_cast<std::size_t>(at("T1500"))]);
    const std::vector<std::string_view> views(base.begin(), base.end());
    ScratchStream file(joined(old));
    const AuthorsEdits edits = findAuthorsEdits(views, file.file, "/topic ");
    ASSERT_FALSE(edits.readFailed);
    EXPECT_EQ(rebuilt(base, edits), joined(old));
    // The base has 38001 lines, of which 286 /endtopic lines are dropped and two /topic lines
    // trade places. The bound leaves room for differences in how lines are matched, but not for an
    // answer that gives up on large parts of the file.
    EXPECT_LT(changedBaseLines(edits), 2000u);
}

} // namespace
