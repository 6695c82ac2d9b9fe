/*
 * Builds menu templates as raw bytes, writes each to a scratch stream and has readMenu parse it.
 * The resulting node tree is flattened to one line of text, so a test can compare a whole tree
 * with a string, along with the reason reading ended and, in one test, the position it reached. A
 * table of cases drives two tests: one checks tree and end for each case, the other reuses the
 * complete cases to check how many bytes were consumed. Separate tests cover entry flags split
 * between two input windows and the depth limit for popups without a text.
 */
#include "menu/menureader.h"

#include "platform/files.h"
#include "files.h"
#include "ne_builder.h"

#include <gtest/gtest.h>

namespace {

using nebuild::Bytes;
using nebuild::command;
using nebuild::popup;
using nebuild::RawEntry;
using nebuild::separator;

// The tree as text: entries separated by ",", a popup's list in "(...)".
std::string describe(const MENUNODE* node)
{
    // Siblings are walked in the loop and only child lists recurse. A popup whose child is null
    // prints like a command, so "P" in an expected string can stand for either.
    std::string text;
    for (; node != nullptr; node = node->sibling) {
        // A nameless node left behind another entry still adds its comma: "A" followed by an empty
        // name gives "A,", which no longer equals "A".
        if (!text.empty())
            text += ',';
        text += node->name;
        if (node->child != nullptr) {
            text += '(';
            text += describe(node->child);
            text += ')';
        }
    }
    return text;
}

// Holds the tree as text and no node pointers, so it stays valid after the MenuRead it came from
// is gone.
struct ReadResult {
    std::string tree;
    MenuEnd end;
    std::int64_t position; // where reading left the input
};

ReadResult readTemplate(const Bytes& bytes)
{
    testfiles::ScratchStream stream(std::string(bytes.begin(), bytes.end()));
    ByteInput input(stream.file, fileStatus(stream.file).regularSize);
    const MenuRead read = readMenu(input, 0, INT64_MAX);
    return ReadResult{describe(read.tree.menuRoot), read.end, read.endPosition};
}

// `dropped` must not exceed the size of `bytes`, since the unsigned subtraction would wrap around.
Bytes cut(Bytes bytes, std::size_t dropped)
{
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// `count` popups, each the only entry of its parent's list, around one command.
Bytes nestedPopups(int count, const std::string& popupText = "P")
{
    std::vector<RawEntry> entries;
    // 0x0090 joins the popup bit 0x0010 and the end bit 0x0080: each popup is also the last entry
    // of its list. Nothing has to follow a nested list, so the end bit of "x" closes all the open
    // lists at once.
    for (int i = 0; i < count; ++i)
        entries.push_back({0x0090, 0, popupText});
    entries.push_back({0x0080, 1, "x"});
    return nebuild::rawTemplate(entries);
}

// With an empty `innermost`, the deepest popup is written without parentheses, as describe() does
// for a popup with no child. Two popups around "x" give "P(P(x))", two around "" give "P(P)".
std::string nestedDescription(int popups, const std::string& innermost)
{
    std::string text = innermost;
    for (int i = 0; i < popups; ++i)
        text = text.empty() ? "P" : "P(" + text + ")";
    return text;
}

// 63 nested popups whose innermost list holds the command "Kept", then a
// popup that would open a 64th nested list.
Bytes keptBeforeTooDeep()
{
    std::vector<RawEntry> entries(63, RawEntry{0x0090, 0, "P"});
    // No end bit here, because "Deep" follows in the same list and carries it.
    entries.push_back({0x0000, 1, "Kept"});
    entries.push_back({0x0090, 0, "Deep"});
    entries.push_back({0x0080, 2, "x"});
    return nebuild::rawTemplate(entries);
}

// A popup "Top", 62 popups without a text nested below it, whose innermost
// list (level 64) holds the command "Kept" and then a popup that would open
// a list below that: each popup without a text counts one level.
Bytes untitledPopupsBeforeTooDeep()
{
    std::vector<RawEntry> entries{{0x0090, 0, "Top"}};
    // "Top" opens level 2 and these 62 popups open levels 3 to 64. Having no text, they leave no
    // nodes, so "Kept" shows up directly under "Top".
    entries.insert(entries.end(), 62, RawEntry{0x0090, 0, ""});
    entries.push_back({0x0000, 1, "Kept"});
    entries.push_back({0x0090, 0, "Deep"});
    entries.push_back({0x0080, 2, "x"});
    return nebuild::rawTemplate(entries);
}

// The cases that cut this template count bytes back from its end, so changing a text in "&Help" or
// "E&xit" moves their cuts. "&About" takes 11 bytes (flags 2, id 2, text 6, NUL 1), "&Help" 8, as
// a popup has no id, and "E&xit" 10. Dropping 16 thus leaves 3 bytes of "&Help": its flags and
// "&".
const Bytes fileAndHelp = nebuild::menuTemplate({
    popup("&File", {command("&Open"), separator(), command("E&xit")}),
    popup("&Help", {command("&About")}),
});

struct ReaderCase {
    const char* what;
    Bytes input;
    std::string tree;
    MenuEnd end;
};

// 254 bytes is the longest text kept whole. In text300 the "c" bytes start right behind that
// limit, so a cut made too late would show them in the tree.
const std::string text254(254, 'a');
const std::string text300 = std::string(254, 'b') + std::string(46, 'c');

// Must stay below fileAndHelp, text254 and text300: objects in one source file are initialized in
// the order of their definitions, and these rows copy from all three. Where a row cuts a template,
// the number picks the field in which the data ends. An entry "B" is 6 bytes long, so dropping 5
// leaves half its flags, and dropping 3 leaves the flags and half the id.
const ReaderCase readerCases[] = {
    {"popups with a separator", fileAndHelp, "&File(&Open,E&xit),&Help(&About)", MenuEnd::complete},
    {"separator between commands", nebuild::menuTemplate({command("A"), separator(), command("B")}), "A,B",
     MenuEnd::complete},
    {"list begins with separators",
     nebuild::menuTemplate({separator(), separator(), command("First"), command("Second")}), "First,Second",
     MenuEnd::complete},
    {"nested popup ends its list",
     nebuild::menuTemplate({popup("Outer", {command("a"), popup("Inner", {command("x")})}), command("After")}),
     "Outer(a,Inner(x)),After", MenuEnd::complete},
    {"ignored flag bits",
     nebuild::menuTemplate({popup("&View", {command("Grey", 1, 0x0001), command("Check", 2, 0x0008),
                                            command("Bar break", 3, 0x0020), command("Break", 4, 0x0040)},
                                  0x4000),
                            command("Help", 5, 0x4000 | 0x0100 | 0x0002)}),
     "&View(Grey,Check,Bar break,Break),Help", MenuEnd::complete},
    {"any id", nebuild::rawTemplate({{0x0000, 0xFFFF, "A"}, {0x0080, 0x0010, "B"}}), "A,B", MenuEnd::complete},
    {"texts kept raw", nebuild::menuTemplate({command("&Open...\tCtrl+O"), command("Fish && Chips")}),
     "&Open...\tCtrl+O,Fish && Chips", MenuEnd::complete},
    {"254-byte text whole", nebuild::menuTemplate({command(text254), command("next")}), text254 + ",next",
     MenuEnd::complete},
    {"longer text cut to 254 bytes", nebuild::menuTemplate({command(text300), command("next")}),
     std::string(254, 'b') + ",next", MenuEnd::complete},
    {"text of 20,000 bytes across the end of an input window",
     nebuild::menuTemplate({command(std::string(20000, 'w')), command("next")}), std::string(254, 'w') + ",next",
     MenuEnd::complete},
    {"separator with the end bit leaves no nameless node",
     nebuild::rawTemplate({{0x0000, 1, "A"}, {0x0080, 0, ""}}), "A", MenuEnd::complete},
    {"list of separators only", nebuild::menuTemplate({separator(), separator()}), "", MenuEnd::complete},
    {"named popup with an empty list has no child",
     nebuild::menuTemplate({popup("P", {separator()}), command("B")}), "P,B", MenuEnd::complete},
    {"popup with empty text: its entries take its place",
     nebuild::menuTemplate({command("A"), popup("", {command("x"), popup("y", {command("z")})}), command("B")}),
     "A,x,y(z),B", MenuEnd::complete},
    {"popup with empty text and the end bit ends its list",
     nebuild::menuTemplate({popup("Outer", {command("a"), popup("", {command("x")})}), command("B")}),
     "Outer(a,x),B", MenuEnd::complete},
    {"context menu: a popup with empty text as the whole template",
     nebuild::menuTemplate({popup("", {command("Cut"), command("Copy"), popup("More", {command("Paste")})})}),
     "Cut,Copy,More(Paste)", MenuEnd::complete},
    {"popups with empty texts inside each other, all the way down",
     nebuild::menuTemplate({popup("", {command("a"), popup("", {popup("", {command("b")}), command("c")})}),
                            command("d")}),
     "a,b,c,d", MenuEnd::complete},
    {"popup with empty text holding only separators",
     nebuild::menuTemplate({command("A"), popup("", {separator()}), command("B")}), "A,B", MenuEnd::complete},
    {"end of data inside a popup with empty text keeps its entries",
     cut(nebuild::menuTemplate({popup("", {command("Cut"), command("Copy")})}), 3), "Cut", MenuEnd::endOfData},
    {"end of data in the header", cut(fileAndHelp, fileAndHelp.size() - 2), "", MenuEnd::endOfData},
    {"no data at all", Bytes{}, "", MenuEnd::endOfData},
    {"end of data in the flags", cut(nebuild::rawTemplate({{0x0000, 1, "A"}, {0x0080, 2, "B"}}), 5), "A",
     MenuEnd::endOfData},
    {"end of data in the id", cut(nebuild::rawTemplate({{0x0000, 1, "A"}, {0x0080, 2, "B"}}), 3), "A",
     MenuEnd::endOfData},
    {"entry without its NUL does not count",
     cut(nebuild::rawTemplate({{0x0000, 1, "A"}, {0x0080, 2, "Bee"}}), 1), "A", MenuEnd::endOfData},
    {"end of data in a nested list keeps what was read", cut(fileAndHelp, 9),
     "&File(&Open,E&xit),&Help", MenuEnd::endOfData},
    {"end of data in a popup's text", cut(fileAndHelp, 16), "&File(&Open,E&xit)", MenuEnd::endOfData},
    {"end of data in a nested entry's text", cut(fileAndHelp, 22), "&File(&Open)", MenuEnd::endOfData},
    {"end bits missing: runs into the end of the data",
     nebuild::rawTemplate({{0x0000, 1, "A"}, {0x0010, 0, "P"}, {0x0000, 2, "B"}}), "A,P(B)", MenuEnd::endOfData},
    {"63 nested popups reach level 64", nestedPopups(63), nestedDescription(63, "x"), MenuEnd::complete},
    {"a 64th nested popup is dropped", nestedPopups(64), nestedDescription(63, ""), MenuEnd::nestedTooDeeply},
    {"a command before the too-deep popup is kept", keptBeforeTooDeep(), nestedDescription(63, "Kept"),
     MenuEnd::nestedTooDeeply},
    {"popups without a text count one level each", untitledPopupsBeforeTooDeep(), "Top(Kept)",
     MenuEnd::nestedTooDeeply},
    {"end of data in the too-deep popup's text", cut(nestedPopups(64), 7), nestedDescription(63, ""),
     MenuEnd::endOfData},
    {"100,000 nested popups stop at the limit", nestedPopups(100000), nestedDescription(63, ""),
     MenuEnd::nestedTooDeeply},
};

// A first command whose text fills the template up to one byte before the
// end of the input's first window, so that the next entry's flags lie
// across it, then that entry with `flags` and the end of the template.
Bytes flagsAcrossAWindowEnd(std::uint16_t flags)
{
    // The bytes taken off are the template header (4) and the first command's flags (2), id (2)
    // and NUL (1). That command then ends at maxWindowSize - 1, which puts one byte of the next
    // flags in the first window and the other in the second.
    const std::size_t textLength = ByteInput::maxWindowSize - 1 - (4 + 2 + 2 + 1);
    std::vector<RawEntry> entries{{0x0000, 1, std::string(textLength, 'a')}, {flags, 2, "Second"}};
    // A popup needs a nested list, and without the end bit the outer list needs a last entry. So
    // 0x0010 adds both "Inner" and "Last", 0x0080 adds neither, and 0x0100 adds just "Last".
    if ((flags & 0x0010) != 0)
        entries.push_back({0x0080, 3, "Inner"});
    if ((flags & 0x0080) == 0)
        entries.push_back({0x0080, 4, "Last"});
    return nebuild::rawTemplate(entries);
}

TEST(MenuReader, FlagsAcrossTheEndOfAWindow)
{
    // The first command's text is far longer than this, but the reader keeps 254 bytes of it.
    const std::string first(254, 'a');
    struct Case {
        std::uint16_t flags;
        std::string tree;
    };
    const Case cases[] = {
        {0x0010, first + ",Second(Inner),Last"},
        {0x0080, first + ",Second"},
        {0x0100, first + ",Second,Last"},
    };
    // The header and the first command end one byte before the window's end.
    ASSERT_EQ(nebuild::rawTemplate({{0x0000, 1, std::string(ByteInput::maxWindowSize - 10, 'a')}}).size(),
              ByteInput::maxWindowSize - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const ReadResult result = readTemplate(flagsAcrossAWindowEnd(c.flags));
        EXPECT_EQ(result.tree, c.tree);
        EXPECT_EQ(result.end, MenuEnd::complete);
    }
}

// The end is compared as well because the tree alone can't tell some cases apart: 64 nested popups
// give the same tree whole or with 7 bytes cut off, but end as nestedTooDeeply and endOfData.
TEST(MenuReader, TreeAndEndOfEachTemplate)
{
    for (const ReaderCase& c : readerCases) {
        SCOPED_TRACE(c.what);
        const ReadResult result = readTemplate(c.input);
        EXPECT_EQ(result.tree, c.tree);
        EXPECT_EQ(result.end, c.end);
    }
}

// The popup without a text sits in the list at level 64. Its entries would have joined that list,
// yet its own list counts as level 65, so it is dropped and the 63rd "P" stays without a child.
TEST(MenuReader, EmptyTextPopupCountsForTheDepth)
{
    std::vector<RawEntry> entries(63, RawEntry{0x0090, 0, "P"});
    entries.push_back({0x0090, 0, ""});
    entries.push_back({0x0080, 1, "x"});
    const ReadResult result = readTemplate(nebuild::rawTemplate(entries));
    EXPECT_EQ(result.tree, nestedDescription(63, ""));
    EXPECT_EQ(result.end, MenuEnd::nestedTooDeeply);
}

TEST(MenuReader, CompleteTemplatesAreReadToTheirLastByte)
{
    // Every byte of a template, the dropped nested lists and over-long texts
    // included, is consumed; no byte behind it is.
    for (const ReaderCase& c : readerCases) {
        // Only complete templates have a last byte of their own. In a case that runs out of data,
        // the bytes added below would be read as more of the template.
        if (c.end != MenuEnd::complete || c.input.empty())
            continue;
        SCOPED_TRACE(c.what);
        Bytes withTrailer = c.input;
        // Reading even one byte too far would move the position past c.input.size().
        withTrailer.insert(withTrailer.end(), {0xEE, 0xEE});
        EXPECT_EQ(readTemplate(withTrailer).position, static_cast<std::int64_t>(c.input.size()));
    }
}

} // namespace
