/*
 * Checks how a menu text becomes a topic's identifier and its title, and how its shortcut key is
 * cut off. One table serves the first two: goodTopicName keeps ASCII letters and digits alone,
 * while goodTitle keeps the text but resolves its ampersands and turns tabs and line breaks into
 * spaces. entryText works on the raw text and leaves the ampersands in it.
 */
#include "helpsrc/cleaning.h"

#include <gtest/gtest.h>

namespace {

struct CleaningCase {
    const char* what;
    std::string input;
    std::string identifier;
    std::string title;
};

// An ampersand is dropped but stays pending; a second one while it is pending puts one ampersand
// in the title and settles both. So &&&x gives &x, and &&&& gives &&. Tabs and line breaks leave
// it pending, other bytes end it. The rows with 255 letters put the first ampersand in the last of
// 256 bytes and what it acts on behind them.
const CleaningCase cleaningCases[] = {
    {"mnemonic", "&File", "File", "File"},
    {"mnemonic inside, dots", "Save &As...", "SaveAs", "Save As..."},
    {"doubled ampersand", "Fish && Chips", "FishChips", "Fish & Chips"},
    {"accelerator after a tab", "&Open...\tCtrl+O", "OpenCtrlO", "Open...    Ctrl+O"},
    {"tab keeps an ampersand pending", "A&\t&B", "AB", "A    &B"},
    {"empty", "", "", ""},
    {"punctuation only", "...-+/", "", "...-+/"},
    {"lone ampersand", "&", "", ""},
    {"ampersand between dashes", "-&-", "", "--"},
    {"ampersand at the end", "Quit&", "Quit", "Quit"},
    {"bytes of 0x80 and above", "Caf\xE9 \x80\xFF", "Caf", "Caf\xE9 \x80\xFF"},
    {"CR LF pair", "One\r\nTwo", "OneTwo", "One  Two"},
    {"line break keeps an ampersand pending", "A&\n&B", "AB", "A &B"},
    {"three ampersands", "&&&x", "x", "&x"},
    {"four ampersands", "&&&&", "", "&&"},
    {"digits are kept", "Zoom &200%", "Zoom200", "Zoom 200%"},
    {"the digit 9", "Page &9", "Page9", "Page 9"},
    {"a plain byte ends a pending ampersand", "&A&B", "AB", "AB"},
    {"a doubled ampersand across 256 bytes", std::string(255, 'x') + "&&y", std::string(255, 'x') + "y",
     std::string(255, 'x') + "&y"},
    {"a mnemonic across 256 bytes", std::string(255, 'x') + "&Ay", std::string(255, 'x') + "Ay",
     std::string(255, 'x') + "Ay"},
    {"tabs across 256 bytes", std::string(300, '\t') + "z", "z", std::string(1200, ' ') + "z"},
    {"format characters stay literal", "%s %d \\b {x} \"q\",", "sdbxq", "%s %d \\b {x} \"q\","},
    {"other control bytes are kept", "ab\x01\x0B\x0C\x0E" "cdefghij\x7F", "abcdefghij",
     "ab\x01\x0B\x0C\x0E" "cdefghij\x7F"},
    {"a NUL inside is kept", std::string("abcdefgh\0ijklmnop", 17), "abcdefghijklmnop",
     std::string("abcdefgh\0ijklmnop", 17)},
};

TEST(Cleaning, TopicNameAndTitleForEachText)
{
    for (const CleaningCase& c : cleaningCases) {
        SCOPED_TRACE(c.what);
        // Filled before each call, so that a result appended to the old content instead of
        // replacing it would show.
        std::string output = "left over";
        EXPECT_EQ(goodTopicName(c.input, output), c.identifier);
        output = "left over";
        EXPECT_EQ(goodTitle(c.input, output), c.title);
    }
}

TEST(Cleaning, ResultsAreNeverCut)
{
    const std::string tabs(300, '\t');
    std::string title;
    // Each tab becomes four spaces: 300 tabs give 1200 bytes.
    EXPECT_EQ(goodTitle(tabs, title).size(), 1200u);
    const std::string letters(1000, 'x');
    std::string identifier;
    EXPECT_EQ(goodTopicName(letters, identifier), letters);
}

TEST(Cleaning, ShortcutKeysLeftOutFromTheFirstTabOrAlignmentByte)
{
    struct Case {
        std::string text;
        std::string withoutShortcut;
    };
    // Whichever of the two bytes comes first cuts the text, and a space before it stays. A NUL
    // does not cut: the last row keeps 10 bytes, past the NUL at index 3 and up to the tab.
    const Case cases[] = {
        {"&Open...\tCtrl+O", "&Open..."},
        {"Cascade\bShift+F5", "Cascade"},
        {"A\tB\bC\tD", "A"},
        {"A\bB\tC", "A"},
        {"No key", "No key"},
        {"\tCtrl+X", ""},
        {"Trailing \t", "Trailing "},
        {std::string("Nul\0inside\tK", 13), std::string("Nul\0inside", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(entryText(c.text, ShortcutKeys::leftOut), c.withoutShortcut);
        EXPECT_EQ(entryText(c.text, ShortcutKeys::kept), c.text);
    }
}

} // namespace
