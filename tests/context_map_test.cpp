// The context map's record: what kvmenu writes must read back whole, and a
// record that was changed or cut short in any way must not read at all,
// since an update would then make again a file that kvmenu never wrote.
#include "helpsrc/contextmap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

// The two strings are taken by value and moved on, so a literal or a built string goes into the
// entry without a second copy. The topic id matters to a written map alone: the record leaves it
// out.
MapEntry entry(std::uint32_t depth, std::uint32_t commandId, std::string text, std::string topicId)
{
    return MapEntry{depth, commandId, std::move(text), std::move(topicId)};
}

// A map with every kind of byte in its texts and labels, a skipped menu, a
// written menu without entries, and entries nested three deep.
ContextMap oddMap()
{
    ContextMap map;
    // The names hold a space, a percent sign and a tab, because they go into the readable comment
    // lines too, and those must stay plain text as well.
    map.program = "dir with space/PRO%G.EXE";
    map.helpSource = "OUT\tPUT.kvh";
    // These options stand in the record as "shortcuts=left-out language=1031". The damage cases
    // below search for that exact text, so a change here must be made there too.
    map.options = MapOptions{ShortcutKeys::leftOut, std::uint16_t{1031}};
    // The entries sit at depths 1, 2, 2, 3, 3, 2, 1, 2, so the list goes down by single steps and
    // climbs back. The command id 4294967295 is the greatest of 32 bits, and a damage case raises
    // it by one. The text " &Help " begins and ends in a space, which an editor could trim if it
    // were written as it is.
    map.menus.push_back(MapMenu{1, "EDIT MENU%1\t\r\n\x80\xFF", true,
                                {
                                    entry(1, 0, "&File", "1_INDEX_File"),
                                    entry(2, 100, "&Open...\tCtrl+O", "1_File_OpenCtrlO"),
                                    entry(2, 0, "&Recent", "1_File_Recent"),
                                    entry(3, 110, "100% \x01\x7F\x80\xE9\xFF", "1_Recent_100"),
                                    entry(3, 4294967295u, "line\r\nbreak", "1_Recent_linebreak"),
                                    entry(2, 101, "%%20", "1_File_20"),
                                    entry(1, 0, " &Help ", "1_INDEX_Help"),
                                    entry(2, 0, "&About", "1_Help_About"),
                                }});
    map.menus.push_back(MapMenu{2, "#2", false, {}});
    // Neither this menu nor menu 2 has entries, so the record has to keep the difference in its
    // written or skipped state and cannot leave it to an empty list.
    map.menus.push_back(MapMenu{3, "#65535", true, {}});
    // 254 bytes is the longest entry text that reads back. Each byte is written as %A0, and the
    // damage case that puts one more %A0 in front makes 255, which must be refused.
    map.menus.push_back(MapMenu{4, "%", true, {entry(1, 7, std::string(254, '\xA0'), "4_INDEX_")}});
    // The greatest 64-bit number, so that a length read through a narrower or signed type would
    // show. The damage case ending in 616 is one above it.
    map.sourceLength = 18446744073709551615u;
    // The leading zero shows that the checksum is written with all eight digits, as 0ABCDEF9, and
    // the letters give the lowercase case something to change.
    map.sourceChecksum = 0x0ABCDEF9;
    return map;
}

// Gives the file's bytes alone; the list of shared command ids that comes with them is checked in
// a test of its own.
std::string recordOf(const ContextMap& map)
{
    return contextMapText(map).bytes;
}

// Whether `read` holds what the record of `written` says: everything but
// the names and the topic identifiers, which the record leaves out.
testing::AssertionResult sameRecord(const ContextMap& written, const ContextMap& read)
{
    if (!(read.options == written.options))
        return testing::AssertionFailure() << "the options differ";
    // The length and the checksum together are the seal, which an update reads to tell whether the
    // source is still the one the record was made from.
    if (read.sourceLength != written.sourceLength || read.sourceChecksum != written.sourceChecksum)
        return testing::AssertionFailure() << "the seal differs";
    // The counts are compared before the loop, since the loop indexes both lists by the written
    // one's size. The entries below are handled in the same way.
    if (read.menus.size() != written.menus.size())
        return testing::AssertionFailure() << read.menus.size() << " menus read of " << written.menus.size();
    for (std::size_t m = 0; m < written.menus.size(); ++m) {
        const MapMenu& a = written.menus[m];
        const MapMenu& b = read.menus[m];
        if (a.number != b.number || a.label != b.label || a.written != b.written)
            return testing::AssertionFailure() << "menu " << m << " differs";
        if (a.entries.size() != b.entries.size())
            return testing::AssertionFailure() << "menu " << m << " has " << b.entries.size() << " entries";
        for (std::size_t e = 0; e < a.entries.size(); ++e) {
            const MapEntry& x = a.entries[e];
            const MapEntry& y = b.entries[e];
            if (x.depth != y.depth || x.commandId != y.commandId || x.text != y.text)
                return testing::AssertionFailure() << "entry " << e << " of menu " << m << " differs";
            // A topic id must come back empty, not guessed from the text: the record does not hold
            // it, and the map lines that name topics are not read.
            if (!y.topicId.empty())
                return testing::AssertionFailure() << "entry " << e << " of menu " << m << " has a topic id";
        }
    }
    return testing::AssertionSuccess();
}

// Drops each CR, wherever it stands. For a record that changes line ends and nothing else, because
// a CR inside a text is written as an escape.
std::string lineEndsInLfAlone(std::string text)
{
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c;
    return out;
}

TEST(ContextMapRecord, ReadsBackWhatWasWritten)
{
    const ContextMap map = oddMap();
    const std::string bytes = recordOf(map);
    const std::optional<ContextMap> read = readContextMap(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(sameRecord(map, *read));
    // And the record of what was read is the same record.
    ContextMap again = *read;
    // The read map lacks the names and topic ids, yet the comment and #define lines are made from
    // them. They are put back from the written map so that the comparison covers the whole file
    // and not just its record lines.
    again.program = map.program;
    again.helpSource = map.helpSource;
    for (std::size_t m = 0; m < map.menus.size(); ++m)
        for (std::size_t e = 0; e < map.menus[m].entries.size(); ++e)
            again.menus[m].entries[e].topicId = map.menus[m].entries[e].topicId;
    EXPECT_EQ(recordOf(again), bytes);
}

TEST(ContextMapRecord, EveryLineIsPlainTextEndingInCrLf)
{
    // No byte of a text may break a line, or be one an editor trims or
    // changes: every line is printable ASCII, its end CR LF.
    const std::string bytes = recordOf(oddMap());
    // This must hold before the loop: as the last byte is an LF, a CR always has a byte after it
    // for the check below to look at.
    ASSERT_TRUE(bytes.ends_with("//:end\r\n"));
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed, and then 0x80 would be negative. As unsigned char it compares
        // as 128 and is named so in the failure message.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << "line at " << lineStart;
            // A space before the line end is what an editor would trim, and a trimmed entry text
            // would read back as another text.
            EXPECT_NE(bytes[i - 2], ' ') << "line at " << lineStart << " ends in a space";
            lineStart = i + 1;
        } else if (byte == '\r') {
            EXPECT_EQ(bytes[i + 1], '\n') << "a CR alone at " << i;
        } else {
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << static_cast<int>(byte) << " at " << i;
        }
    }
}

TEST(ContextMapRecord, MapLinesGiveEachCommandIdToItsFirstTopic)
{
    // The options and both names keep their defaults, which is why the expected text says
    // "Options: none" and has gaps where the names would stand.
    ContextMap map;
    // Command id 5 comes twice in this menu, so "Open &again" gets a comment in place of a second
    // #define. "&File" has id 0 and gets no line at all.
    map.menus.push_back(MapMenu{1, "#1", true,
                                {entry(1, 0, "&File", "1_INDEX_File"), entry(2, 5, "&Open", "1_File_Open"),
                                 entry(2, 6, "&Save", "1_File_Save"), entry(2, 5, "Open &again", "1_File_Openagain")}});
    map.menus.push_back(MapMenu{2, "#2", false, {}});
    // Ids count across menus, not within one: both entries here repeat ids that menu 1 has given
    // away, so this menu defines nothing.
    map.menus.push_back(MapMenu{3, "#3", true, {entry(1, 6, "&Save", "3_INDEX_Save"), entry(1, 5, "&Open", "3_INDEX_Open")}});
    const ContextMapText text = contextMapText(map);
    // The record lines begin with "//:", and the comment lines have a space or a line end after
    // the slashes, so the first "//:" is where the map lines stop.
    const std::string mapLines = text.bytes.substr(0, text.bytes.find("//:"));
    EXPECT_EQ(mapLines, "// kvmenu context map 1\r\n"
                        "// The topics of the help source , made from the program \r\n"
                        "// by the command id that each menu entry hands the program; the numbers are decimal.\r\n"
                        "// #include this file in the [MAP] section of the help project.\r\n"
                        "// Options: none\r\n"
                        "//\r\n"
                        "// Menu 1: #1\r\n"
                        "#define 1_File_Open 5\r\n"
                        "#define 1_File_Save 6\r\n"
                        "// 1_File_Openagain has command id 5 too; the map gives it to 1_File_Open\r\n"
                        "//\r\n"
                        "// Menu 2: #2 (skipped: no topics)\r\n"
                        "//\r\n"
                        "// Menu 3: #3\r\n"
                        "// 3_INDEX_Save has command id 6 too; the map gives it to 1_File_Save\r\n"
                        "// 3_INDEX_Open has command id 5 too; the map gives it to 1_File_Open\r\n"
                        "//\r\n"
                        "// What kvmenu wrote, for kvmenu --update to make it again; keep these lines as they are.\r\n");
    // Three topics lose their id to an earlier one, but the list holds one item for each id: 5 is
    // shared by two later topics and still counts once.
    ASSERT_EQ(text.shared.size(), 2u);
    EXPECT_EQ(text.shared[0].commandId, 5u);
    EXPECT_EQ(text.shared[0].givenTo, "1_File_Open");
    EXPECT_EQ(text.shared[1].commandId, 6u);
    EXPECT_EQ(text.shared[1].givenTo, "1_File_Save");
}

// A good record's text with `from` replaced by `to`, once; the test fails
// when `from` is not in it.
std::string changed(std::string text, const std::string& from, const std::string& to)
{
    // The first match is the one replaced, and the map lines come before the record lines. A
    // search text must therefore be one that does not turn up earlier in the file, or the damage
    // lands in a line that is not read.
    const std::size_t at = text.find(from);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(ContextMapRecord, DamagedRecordsAreNotRead)
{
    const std::string good = recordOf(oddMap());
    // The undamaged record has to read first; otherwise a reader that refuses everything would
    // pass all the cases below.
    ASSERT_TRUE(readContextMap(good));
    const std::size_t endLine = good.find("//:end\r\n");
    // Twelve bytes from here end just after "//:entry 1 0", so the cut case keeps the depth and
    // the command id and loses the text.
    const std::size_t firstEntry = good.find("//:entry ");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Most cases break one rule and leave the rest whole, so a refusal points at that rule. The
    // text "%%20" stands as %25%2520, since each percent sign becomes %25. An escape is good only
    // in capitals and only for a byte that needs one: %26 for a plain & is refused, which leaves
    // each text a single spelling. An entry may be one deeper than the entry before it, so 1 then
    // 2 reads and 1 then 3 does not.
    const Case cases[] = {
        {"nothing", ""},
        {"another version's first line", changed(good, "// kvmenu context map 1\r\n", "// kvmenu context map 2\r\n")},
        {"a first line with more on it", changed(good, "// kvmenu context map 1\r\n", "// kvmenu context map 1.5\r\n")},
        {"the first line not first", "\r\n" + good},
        {"the last line cut short", good.substr(0, good.size() - 2)},
        {"the end line cut short", good.substr(0, good.size() - 3)},
        {"cut in the middle of an entry", good.substr(0, firstEntry + 12)},
        {"cut after an entry", good.substr(0, good.find("\r\n", firstEntry) + 2)},
        {"no end line", good.substr(0, endLine)},
        {"no source line", changed(good, good.substr(good.find("//:source "), endLine - good.find("//:source ")), "")},
        {"no options line", changed(good, "//:options shortcuts=left-out language=1031\r\n", "")},
        {"options twice", changed(good, "//:options shortcuts=left-out language=1031\r\n",
                                  "//:options shortcuts=left-out language=1031\r\n"
                                  "//:options shortcuts=left-out language=1031\r\n")},
        {"an unknown shortcut option", changed(good, "shortcuts=left-out", "shortcuts=gone")},
        {"a language out of range", changed(good, "language=1031", "language=65536")},
        {"a language with a leading zero", changed(good, "language=1031", "language=01031")},
        {"an option more", changed(good, "language=1031\r\n", "language=1031 more\r\n")},
        {"a menu number out of order", changed(good, "//:menu 2 skipped", "//:menu 3 skipped")},
        {"a menu left out", changed(good, "//:menu 2 skipped #2\r\n", "")},
        {"a menu number with a leading zero", changed(good, "//:menu 2 skipped", "//:menu 02 skipped")},
        {"a menu of an unknown state", changed(good, "//:menu 2 skipped", "//:menu 2 hidden")},
        {"a menu without a label", changed(good, "//:menu 2 skipped #2\r\n", "//:menu 2 skipped\r\n")},
        {"an entry deeper than its predecessor allows", changed(good, "//:entry 2 100 ", "//:entry 3 100 ")},
        {"an entry of depth 0", changed(good, "//:entry 1 0 &File", "//:entry 0 0 &File")},
        {"a first entry below the top", changed(good, "//:entry 1 0 &File", "//:entry 2 0 &File")},
        {"an entry below a skipped menu", changed(good, "//:menu 2 skipped #2\r\n",
                                                  "//:menu 2 skipped #2\r\n//:entry 1 9 X\r\n")},
        {"an entry line before any menu", changed(good, "//:menu 1 ", "//:entry 1 9 X\r\n//:menu 1 ")},
        {"an entry without a text", changed(good, "//:entry 2 101 %25%2520", "//:entry 2 101 ")},
        {"an entry text one byte too long", changed(good, "//:entry 1 7 ", "//:entry 1 7 %A0")},
        {"a command id out of range", changed(good, "//:entry 3 4294967295 ", "//:entry 3 4294967296 ")},
        {"a negative command id", changed(good, "//:entry 2 100 ", "//:entry 2 -100 ")},
        {"two spaces between fields", changed(good, "//:entry 2 100 ", "//:entry 2  100 ")},
        {"a bad escape", changed(good, "%25%2520", "%25%2G20")},
        {"an escape cut short at the end", changed(good, "Ctrl+O\r\n", "Ctrl+O%0\r\n")},
        {"a lowercase hex digit in an escape", changed(good, "%E9", "%e9")},
        {"an escape of a plain byte", changed(good, "&Open", "%26Open")},
        {"a space not escaped", changed(good, "%09Ctrl+O", " Ctrl+O")},
        {"a byte above 0x7E not escaped", changed(good, "%E9", "\xE9")},
        {"a lowercase checksum", changed(good, "0ABCDEF9", "0abcdef9")},
        {"a checksum of 7 digits", changed(good, "0ABCDEF9", "ABCDEF9")},
        {"a length out of range", changed(good, "//:source 18446744073709551615 ", "//:source 18446744073709551616 ")},
        {"a record line after the end", good + "//:end\r\n"},
        {"an entry after the end", good + "//:entry 1 9 X\r\n"},
        {"an end line with more on it", changed(good, "//:end\r\n", "//:end now\r\n")},
        {"an unknown record line", changed(good, "//:source ", "//:remark\r\n//:source ")},
        {"a CR alone inside a line", changed(good, "//:menu 2 skipped #2", "//:menu 2 skipped #\r2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(readContextMap(c.bytes));
    }
}

TEST(ContextMapRecord, LineEndsOfLfAloneAndCommentLinesAreRead)
{
    const ContextMap map = oddMap();
    const std::string good = recordOf(map);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last case keeps the first line with its line end and goes straight on to "//:options".
    // It shows that the readable map lines carry nothing the reader needs, so an author may edit
    // or remove them.
    const Case cases[] = {
        {"LF line ends", lineEndsInLfAlone(good)},
        {"comment lines of the author's", changed(good, "//:menu 2 ", "// a note\r\n\r\n#define X 1\r\n//:menu 2 ")},
        {"the map lines removed", good.substr(0, good.find("\r\n") + 2) + good.substr(good.find("//:options"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ContextMap> read = readContextMap(c.bytes);
        // ASSERT, since the next line takes the value out of the optional.
        ASSERT_TRUE(read);
        EXPECT_TRUE(sameRecord(map, *read));
    }
}

// An update reads a record's options and seal from its first and last lines
// alone, and the rest only when today's map is not the old one: the two
// must never disagree where the whole record reads.
TEST(ContextMapRecord, ItsEndsReadAsTheWholeRecordReadsThem)
{
    const ContextMap map = oddMap();
    const std::string good = recordOf(map);
    struct Case {
        const char* what;
        std::string bytes;
        bool wholeReads;
        bool endsRead;
    };
    // Damage between the options line and the source line is refused by the whole reader alone, as
    // the ends reader does not look there. No case has the ends read where their own lines are
    // bad, nor the whole record read where its ends do not.
    const Case cases[] = {
        {"as written", good, true, true},
        {"LF line ends", lineEndsInLfAlone(good), true, true},
        {"comment lines between the record's lines",
         changed(good, "//:source ", "// a note\r\n#define X 1\r\n//:source "), true, true},
        {"the author's lines after the end", good + "// more\r\n\r\n", true, true},
        {"a bad escape in an entry", changed(good, "%25%2520", "%25%2G20"), false, true},
        {"a menu left out", changed(good, "//:menu 2 skipped #2\r\n", ""), false, true},
        {"an unknown record line", changed(good, "//:menu 2 ", "//:remark\r\n//:menu 2 "), false, true},
        {"nothing", "", false, false},
        {"another version's first line", changed(good, "// kvmenu context map 1\r\n", "// kvmenu context map 2\r\n"),
         false, false},
        {"no record lines", good.substr(0, good.find("//:options")), false, false},
        {"the end line alone", good.substr(0, good.find("//:options")) + "//:end\r\n", false, false},
        {"no options line", changed(good, "//:options shortcuts=left-out language=1031\r\n", ""), false, false},
        {"an option more", changed(good, "language=1031\r\n", "language=1031 more\r\n"), false, false},
        {"no source line", changed(good, good.substr(good.find("//:source "), good.find("//:end") - good.find("//:source ")), ""),
         false, false},
        {"a checksum of 7 digits", changed(good, "0ABCDEF9", "ABCDEF9"), false, false},
        {"no end line", good.substr(0, good.find("//:end")), false, false},
        {"the end line cut short", good.substr(0, good.size() - 2), false, false},
        {"a record line after the end", good + "//:end\r\n", false, false},
        {"an end line with more on it", changed(good, "//:end\r\n", "//:end now\r\n"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ContextMap> whole = readContextMap(c.bytes);
        const std::optional<RecordEnds> ends = readRecordEnds(c.bytes);
        EXPECT_EQ(whole.has_value(), c.wholeReads);
        ASSERT_EQ(ends.has_value(), c.endsRead);
        if (!ends)
            continue;
        // The values are held against the map that was written, not against the whole reading,
        // which is empty in the cases where just the ends read.
        EXPECT_EQ(ends->options, map.options);
        EXPECT_EQ(ends->sourceLength, map.sourceLength);
        EXPECT_EQ(ends->sourceChecksum, map.sourceChecksum);
    }
}

TEST(ContextMapRecord, BeginsAsAMapOnlyWithTheWholeFirstLine)
{
    EXPECT_TRUE(beginsContextMap("// kvmenu context map 1\r\n"));
    EXPECT_TRUE(beginsContextMap("// kvmenu context map 1\n#define"));
    // Without a line end the number might still go on, as the 10 in the next check does, so the
    // text does not yet count as a map.
    EXPECT_FALSE(beginsContextMap("// kvmenu context map 1"));
    EXPECT_FALSE(beginsContextMap("// kvmenu context map 10\r\n"));
    EXPECT_FALSE(beginsContextMap("#define X 1\r\n// kvmenu context map 1\r\n"));
    // The three bytes are a UTF-8 byte order mark; even that in front keeps the line from being
    // the first thing in the file.
    EXPECT_FALSE(beginsContextMap("\xEF\xBB\xBF// kvmenu context map 1\r\n"));
}

TEST(ContextMapRecord, TreeOfAMenuNestsItsEntries)
{
    // A copy, because the map is a temporary that is gone at the end of this line, and a reference
    // into it would dangle.
    const MapMenu menu = oddMap().menus[0];
    const MenuTree tree = treeOf(menu);
    // Depth first, as the record lists them.
    std::vector<std::pair<std::uint32_t, std::string>> walked;
    // Each item pairs a node with its depth, which is counted on the way down: the root and its
    // siblings are at 1, as in the record.
    std::vector<std::pair<const MENUNODE*, std::uint32_t>> stack{{tree.menuRoot, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // Missing siblings and children are pushed like the others and dropped here, which also
        // covers a tree without a root.
        if (node == nullptr)
            continue;
        walked.emplace_back(depth, std::string(node->name) + "/" + std::to_string(node->commandId));
        // The sibling goes on first so that the child comes off first. After "&Recent" at depth 2,
        // its child at depth 3 is walked, then "line\r\nbreak", and only then the waiting sibling
        // "%%20", which is the record's order.
        stack.push_back({node->sibling, depth});
        stack.push_back({node->child, depth + 1});
    }
    // A node lost or visited twice changes the count, and the loop below indexes both lists by it.
    ASSERT_EQ(walked.size(), menu.entries.size());
    for (std::size_t e = 0; e < walked.size(); ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(walked[e].first, menu.entries[e].depth);
        EXPECT_EQ(walked[e].second, menu.entries[e].text + "/" + std::to_string(menu.entries[e].commandId));
    }
    EXPECT_EQ(treeOf(MapMenu{1, "#1", true, {}}).menuRoot, nullptr);
}

TEST(ContextMapName, ReplacesTheExtensionOfTheLastComponent)
{
    struct Case {
        const char* helpSource;
        const char* map;
    };
    // The extension runs from the last dot of the last component, and both kinds of slash end a
    // component: the dot in "a.b/EDIT" belongs to the directory, so .hm is added. A dot that
    // begins the name starts no extension, while the bare dot of "EDIT." is replaced.
    // "EDIT.old.kvh" loses .kvh alone.
    const Case cases[] = {
        {"EDIT.kvh", "EDIT.hm"},
        {"dir/EDIT.kvh", "dir/EDIT.hm"},
        {"a.b/EDIT", "a.b/EDIT.hm"},
        {"a.b\\EDIT", "a.b\\EDIT.hm"},
        {".hidden", ".hidden.hm"},
        {"dir/.hidden", "dir/.hidden.hm"},
        {".hidden.kvh", ".hidden.hm"},
        {"EDIT", "EDIT.hm"},
        {"EDIT.", "EDIT.hm"},
        {"EDIT.old.kvh", "EDIT.old.hm"},
        {"C:\\X\\E.KVH", "C:\\X\\E.hm"},
        {"/dev/null", "/dev/null.hm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpSource);
        EXPECT_EQ(contextMapName(c.helpSource), c.map);
    }
}

} // namespace
