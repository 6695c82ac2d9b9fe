// Whole runs with --no-shortcuts: the help source of a menu whose texts carry
// their shortcut keys is that of the same menu without them.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

using nebuild::command;
using nebuild::popup;
using testfiles::crlf;

TEST(NoShortcuts, GivesTheHelpSourceOfTheMenuWithoutTheKeys)
{
    // Tabs and the 0x08 alignment byte, in popups and commands, the key
    // texts holding "&" and letters that would join the identifiers, and two
    // entries that differ only in their keys, which then give one name.
    const std::vector<nebuild::Item> withKeys = {
        popup("&File\tAlt+F", {command("&Open...\tCtrl+O"), command("&Save\tCtrl+S"), command("E&xit")}),
        popup("&Window", {command("&Cascade\bShift+F5"), command("&Tile\tShift+F4\tmore"),
                          command("&Next\tCtrl+F6"), command("&Next\tF6")}),
    };
    const std::vector<nebuild::Item> withoutKeys = {
        popup("&File", {command("&Open..."), command("&Save"), command("E&xit")}),
        popup("&Window", {command("&Cascade"), command("&Tile"), command("&Next"), command("&Next")}),
    };
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "KEYS.EXE", nebuild::exeWithMenus({nebuild::menuTemplate(withKeys)}));
    testfiles::writeFile(dir.path / "PLAIN.EXE", nebuild::exeWithMenus({nebuild::menuTemplate(withoutKeys)}));

    const toolrun::Outcome cut = toolrun::runCase({{"--no-shortcuts", "KEYS.EXE"}, dir.path});
    const toolrun::Outcome plain = toolrun::runCase({{"PLAIN.EXE"}, dir.path});
    const std::string repeated = "Warning: menu 1 has more than one topic named 1_Window_Next\n";
    EXPECT_EQ(cut.exitStatus, 0);
    EXPECT_EQ(cut.errorStream, toolrun::goodRunConsole("KEYS.EXE", "KEYS.kvh", repeated));
    EXPECT_EQ(plain.errorStream, toolrun::goodRunConsole("PLAIN.EXE", "PLAIN.kvh", repeated));
    const std::string text = testfiles::readFile(dir.path / "KEYS.kvh");
    EXPECT_EQ(text, testfiles::readFile(dir.path / "PLAIN.kvh"));
    EXPECT_NE(text.find("/topic 1_File_Open\r\n\r\n    /title Open...\r\n"), std::string::npos);

    // Without the option the keys stay, as they always have.
    EXPECT_EQ(toolrun::runCase({{"KEYS.EXE", "KEPT.kvh"}, dir.path}).exitStatus, 0);
    EXPECT_NE(testfiles::readFile(dir.path / "KEPT.kvh").find("/topic 1_FileAltF_OpenCtrlO\r\n"), std::string::npos);
}

TEST(NoShortcuts, AnUpdateFollowsTheMenusWithoutTheKeys)
{
    // The author's words in the topic of Open stay with it when the help
    // source is brought up to date without the keys.
    const std::vector<nebuild::Item> menu = {popup("&File", {command("&Open...\tCtrl+O"), command("&Save\tCtrl+S")})};
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "PROG.EXE", nebuild::exeWithMenus({nebuild::menuTemplate(menu)}));
    ASSERT_EQ(toolrun::runCase({{"-q", "--no-shortcuts", "PROG.EXE"}, dir.path}).exitStatus, 0);
    std::string text = testfiles::readFile(dir.path / "PROG.kvh");
    const std::string place = "/topic 1_File_Open\r\n";
    const std::size_t end = text.find("/endtopic\r\n", text.find(place));
    ASSERT_NE(end, std::string::npos);
    text.insert(end, crlf("    Opens a document.\n"));
    testfiles::writeFile(dir.path / "PROG.kvh", text);

    const toolrun::Outcome updated = toolrun::runCase({{"-q", "--no-shortcuts", "--update", "PROG.EXE"}, dir.path});
    EXPECT_EQ(updated.exitStatus, 0);
    EXPECT_EQ(updated.errorStream, "");
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), text);
}

} // namespace
