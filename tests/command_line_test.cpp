// The options of the command line, and what stays a file name.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testfiles::crlf;

// The whole help, as a user reads it; it ends where the build's manual is.
std::string expectedHelp()
{
    return crlf(std::string("Usage: kvmenu file.exe\n"
                            "       kvmenu file.exe output\n"
                            "       kvmenu --help | -h | --version\n"
                            "\n"
                            "Reads the menus of file.exe, a 16-bit Windows executable, and writes a help\n"
                            "source for the DURUDE help compiler: one topic per menu entry, titled with\n"
                            "the entry's text and linked along the menus. The help source goes to output,\n"
                            "used exactly as given; without it, to the input's name after its last\n"
                            "backslash, less everything from its last dot on, then \".kvh\". A forward\n"
                            "slash is part of that name: kvmenu sub.d/EDIT writes sub.kvh, and\n"
                            "kvmenu ./PROG writes .kvh. An output that is the input or another program\n"
                            "is refused. A file named --help is reached as ./--help.\n"
                            "\n"
                            "Exit status: 0 when the help source was written completely, 1 after an error.\n"
                            "\n") +
                (toolrun::targetIsWindows() ? "More in MANUAL.txt, beside kvmenu.exe in its zip.\n"
                                            : "More in the manual page: man kvmenu\n"));
}

TEST(CommandLine, HelpAndVersionOpenNoFile)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help; // the help, or else the version line
    };
    const Case cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--help", "OUT.kvh"}, true},
        {{"--version"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        testfiles::TempDir dir;
        const toolrun::Outcome outcome = toolrun::runCase({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice());
        if (c.help) {
            EXPECT_EQ(outcome.standardOutput, expectedHelp());
        } else {
            EXPECT_EQ(outcome.standardOutput, crlf("kvmenu " KVMENU_VERSION "\n"));
        }
        EXPECT_TRUE(testfiles::filesIn(dir.path).empty());
    }
}

TEST(CommandLine, EverythingElseIsAFileName)
{
    testfiles::TempDir dir;
    // Near misses of the options are names of files that do not exist.
    for (const std::string argument : {"-help", "--HELP", "--version=1", "-v"}) {
        SCOPED_TRACE(argument);
        const toolrun::Outcome outcome = toolrun::runCase({{argument}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, crlf("Error: could not open file " + argument + ", exiting . . .\n"));
    }
    // Reached by a path, a file named like an option is read as any other.
    testfiles::writeFile(dir.path / "--help", nebuild::exeWithMenus({nebuild::goMenu()}));
    const toolrun::Outcome byPath = toolrun::runCase({{"./--help", "OUT.kvh"}, dir.path});
    EXPECT_EQ(byPath.exitStatus, 0);
    EXPECT_EQ(byPath.errorStream, toolrun::goodRunConsole("./--help", "OUT.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + expected::goTopics());
}

} // namespace
