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
// It repeats src/program/usage.cpp word for word on purpose: this is the
// contract with the user, so a change of the help is made in both places
// and seen here as a change of what users read.
std::string expectedHelp()
{
    // Only the last line depends on the target. The text before it is made a std::string because
    // two literals cannot be joined with +, and crlf then takes the whole, the chosen line
    // included.
    return crlf(std::string("Usage: kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
                            "              [--force | --update] file.exe [output]\n"
                            "       kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
                            "              [--force | --update] -d DIR file.exe...\n"
                            "       kvmenu --help | -h | --version\n"
                            "\n"
                            "Reads the menus of file.exe, a 16-bit, 32-bit or 64-bit Windows program, and\n"
                            "writes a help source for the DURUDE help compiler: one topic per menu entry,\n"
                            "titled with the entry's text and linked along the menus. The help source goes\n"
                            "to output, used exactly as given; without it, to the input's name after its\n"
                            "last backslash, less everything from its last dot on, then \".kvh\". A forward\n"
                            "slash is part of that name: kvmenu sub.d/EDIT writes sub.kvh, and\n"
                            "kvmenu ./PROG writes .kvh. An output that is the input or another program\n"
                            "is refused. A file named --help is reached as ./--help.\n"
                            "\n"
                            "With -d DIR (--output-dir DIR), every file named is an input, read in turn:\n"
                            "its help source is DIR/NAME.kvh, NAME being its file name after the last\n"
                            "slash or backslash, less its extension. DIR is made when missing. A failed\n"
                            "input is said and the next one read; a last line counts the inputs written\n"
                            "and failed. Two inputs of one NAME: the second is refused.\n"
                            "\n"
                            "A help source that holds text kvmenu did not write, the author's, is not\n"
                            "written over, unless one of these options comes before file.exe:\n"
                            "  --update  write the topics of today's menus with every line of the\n"
                            "            author's kept in its place, and the topics whose menu entries\n"
                            "            are gone at the end; the old file is replaced only once the\n"
                            "            new one is complete\n"
                            "  --force   write over it (never over the input or a program)\n"
                            "\n"
                            "Other options, also before the file names (\"--\" ends them):\n"
                            "  -q, --quiet     no notice and no progress lines; warnings and errors stay\n"
                            "  --no-shortcuts  leave out each menu text's shortcut key, from its first\n"
                            "                  tab on: &Open...<TAB>Ctrl+O gives the topic Open...\n"
                            "  --language N    the language of a 32-bit or 64-bit program's menus: N is a\n"
                            "                  language id (1031 or 0x0407 German); without it, English,\n"
                            "                  else the lowest id. Texts are written in the language's\n"
                            "                  Windows code page; a character it lacks becomes ?\n"
                            "  --map           also write the context map beside the help source\n"
                            "                  (EDIT.kvh: EDIT.hm), a #define line per entry's command\n"
                            "                  id for F1 help, and a record of what kvmenu wrote, by\n"
                            "                  which --update merges the author's edits. A map already\n"
                            "                  beside the help source is kept up to date without it.\n"
                            "\n"
                            "Exit status: 0 when every help source was written completely, 1 after an\n"
                            "error.\n"
                            "\n") +
                (toolrun::targetIsWindows() ? "More in MANUAL.txt, beside kvmenu.exe in its zip.\n"
                                            : "More in the manual page: man kvmenu\n"));
}

// Help and version win wherever they stand among the options, even behind -d and its folder, and
// whatever file name follows them. The exit status is 0 and nothing is written.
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
        {{"--force", "--help"}, true},
        {{"-q", "-d", "out", "--help"}, true},
        {{"--version"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // A fresh folder for each row, so that the check for files at the end sees only what this
        // run left.
        testfiles::TempDir dir;
        const toolrun::Outcome outcome = toolrun::runCase({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        // The notice goes to the error stream and the help to standard output, so the two can be
        // redirected apart. Only the first argument is looked at here: a new row with -q in
        // another place would need a wider check.
        EXPECT_EQ(outcome.errorStream, c.arguments[0] == "-q" ? "" : toolrun::expectedNotice());
        if (c.help) {
            EXPECT_EQ(outcome.standardOutput, expectedHelp());
        } else {
            // KVMENU_VERSION has to be a string literal, as it is joined with its neighbours at
            // compile time.
            EXPECT_EQ(outcome.standardOutput, crlf("kvmenu " KVMENU_VERSION "\n"));
        }
        EXPECT_TRUE(testfiles::filesIn(dir.path).empty());
    }
}

// An option is matched as a whole word and by case. A word that misses is not answered with the
// usage but taken as the input: -dout is no folder option, it is a file that cannot be opened,
// with exit status 1.
TEST(CommandLine, EverythingElseIsAFileName)
{
    // The folder stays empty until the loop is through. Where file names ignore case, a file named
    // --help made earlier would be found under --HELP.
    testfiles::TempDir dir;
    // Near misses of the options are names of files that do not exist.
    for (const std::string argument : {"-help", "--HELP", "--version=1", "-v", "--output-dir=out", "-dout", "-Q",
                                       "--quiet=yes", "--no-shortcut"}) {
        SCOPED_TRACE(argument);
        const toolrun::Outcome outcome = toolrun::runCase({{argument}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, crlf("Error: could not open file " + argument + ", exiting . . .\n"));
    }
    // Reached by a path, a file named like an option is read as any other.
    testfiles::writeFile(dir.path / "--help", nebuild::exeWithMenus({nebuild::goMenu()}));
    // The output is named because the default name loses everything from the last dot on: in
    // ./--help that is the leading dot, which would leave just .kvh.
    const toolrun::Outcome byPath = toolrun::runCase({{"./--help", "OUT.kvh"}, dir.path});
    EXPECT_EQ(byPath.exitStatus, 0);
    EXPECT_EQ(byPath.errorStream, toolrun::goodRunConsole("./--help", "OUT.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + expected::goTopics());
}

// Two answers are told apart. When no input file is left after the options, the one-line usage
// comes; when a file is there but the options contradict each other or a language id cannot be
// read, the long one. Both go to standard output with exit status 1.
TEST(CommandLine, OptionsThatCannotRunGiveTheUsage)
{
    // The same five lines that open expectedHelp, up to its first blank line; a change of the
    // usage has to be made in both.
    const std::string usage =
        crlf("Usage: kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
             "              [--force | --update] file.exe [output]\n"
             "       kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
             "              [--force | --update] -d DIR file.exe...\n"
             "       kvmenu --help | -h | --version\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string standardOutput;
    };
    // An option that takes a value takes the next word, whatever follows: after --language 0x0409
    // or -d out no input is left, hence the short usage. Among the ids, 65536 and 0x10000 are both
    // one past the highest, signs are refused, and the number of twenty digits does not fit in 64
    // bits, so it must be refused without wrapping into range.
    const Case cases[] = {
        {{"--force"}, crlf("Usage: kvmenu file.exe\n")},
        {{"--update", "--"}, crlf("Usage: kvmenu file.exe\n")},
        {{"--update", "--force", "IN.EXE"}, usage},
        {{"--force", "--update", "IN.EXE", "OUT.kvh"}, usage},
        {{"-d"}, crlf("Usage: kvmenu file.exe\n")},
        {{"-q", "--output-dir"}, crlf("Usage: kvmenu file.exe\n")},
        {{"-d", "out"}, crlf("Usage: kvmenu file.exe\n")},
        {{"--update", "-d", "out", "--force", "IN.EXE"}, usage},
        // A language id is decimal, or hexadecimal after 0x, at most 0xFFFF;
        // the last one given counts.
        {{"--language"}, crlf("Usage: kvmenu file.exe\n")},
        {{"--language", "0x0409"}, crlf("Usage: kvmenu file.exe\n")},
        {{"--language", "German", "IN.EXE"}, usage},
        {{"--language", "", "IN.EXE"}, usage},
        {{"--language", "0x", "IN.EXE"}, usage},
        {{"--language", "-1", "IN.EXE"}, usage},
        {{"--language", "+9", "IN.EXE"}, usage},
        {{"--language", "12a", "IN.EXE"}, usage},
        {{"--language", "0x1g", "IN.EXE"}, usage},
        {{"--language", "65536", "IN.EXE"}, usage},
        {{"--language", "0x10000", "IN.EXE"}, usage},
        {{"--language", "99999999999999999999", "IN.EXE"}, usage},
        {{"--language", "0x0409", "--language", "bad", "IN.EXE"}, usage},
    };
    for (const Case& c : cases) {
        // The rows have no name of their own, so the arguments are printed to tell which one
        // failed.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testfiles::TempDir dir;
        // A good program, so that the rows naming it can fail on their options alone and not on a
        // missing or unreadable input.
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        const toolrun::Outcome outcome = toolrun::runCase({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, c.standardOutput);
        const bool quiet = c.arguments[0] == "-q";
        EXPECT_EQ(outcome.errorStream, quiet ? "" : toolrun::expectedNotice());
        // Compares the whole folder, so an output under any name would show, not just IN.kvh.
        EXPECT_EQ(testfiles::filesIn(dir.path), std::vector<std::string>{"IN.EXE"});
    }
}

TEST(CommandLine, DoubleDashEndsTheOptions)
{
    // After "--", and after the first file name, words like options are
    // file names.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "--force", nebuild::exeWithMenus({nebuild::goMenu()}));
    // Without the "--", the first word would be the option and OUT.kvh the input.
    const toolrun::Outcome afterDashes = toolrun::runCase({{"--", "--force", "OUT.kvh"}, dir.path});
    EXPECT_EQ(afterDashes.exitStatus, 0);
    EXPECT_EQ(afterDashes.errorStream, toolrun::goodRunConsole("--force", "OUT.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + expected::goTopics());
    // Three words that look alike, each with another role: --force is the option, ./--force the
    // input, and --update, behind the first file name, the output.
    const toolrun::Outcome asOutput = toolrun::runCase({{"--force", "./--force", "--update"}, dir.path});
    EXPECT_EQ(asOutput.exitStatus, 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "--update"), expected::banner() + expected::goTopics());
    // The word after -d is the folder, whatever it looks like; an option
    // after the first file name is an input of the batch.
    const toolrun::Outcome folderLikeAnOption = toolrun::runCase({{"-q", "-d", "-q", "--", "--force", "-q"}, dir.path});
    // One failed input makes the whole batch exit with 1, though the other one is written.
    EXPECT_EQ(folderLikeAnOption.exitStatus, 1);
    // Here -q names the output folder, not a file, so it cannot be opened as an input.
    EXPECT_EQ(folderLikeAnOption.standardOutput, crlf("Error: could not open file -q, exiting . . .\n"));
    // The summary stays under -q, unlike the notice and the progress lines, and counts the input
    // that failed.
    EXPECT_EQ(folderLikeAnOption.errorStream, crlf("Summary: 2 inputs, 1 written, 1 failed\n"));
    // The input's name has no dot, so nothing is taken off before .kvh is added.
    EXPECT_EQ(testfiles::readFile(dir.path / "-q" / "--force.kvh"), expected::banner() + expected::goTopics());
}

TEST(CommandLine, QuietSaysOnlyWarningsAndErrors)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Warnings leave the status at 0, as the rows without menus and with doubled topics show;
        // an error makes it 1.
        int exitStatus;
        // Filled in one row only: that the input could not be opened is said on standard output,
        // while the other messages of this table go to the error stream.
        std::string standardOutput;
        std::string errorStream;
    };
    // The row with a program as the output has no line naming the input, because its error is
    // about the output and not about what the input holds.
    const Case cases[] = {
        {"a good program", {"-q", "GO.EXE"}, 0, "", ""},
        {"the long word, with --force", {"--quiet", "--force", "GO.EXE", "OUT.kvh"}, 0, "", ""},
        // A warning or an error about what the input holds comes after the
        // line that names the input, once.
        {"no menus", {"-q", "NOMENU.EXE"}, 0, "",
         "Processing file NOMENU.EXE ...\nWarning: NOMENU.EXE has no menu resources\n"},
        {"warnings", {"-q", "TWICE.EXE"}, 0, "",
         "Processing file TWICE.EXE ...\n"
         "Warning: menu 1 has more than one topic named 1_INDEX_Open\n"
         "Warning: menu 1 has more than one topic named 1_INDEX_Go\n"},
        {"no program", {"-q", "BAD.EXE", "OUT.kvh"}, 1, "",
         "Processing file BAD.EXE ...\nError: bad exe header signature\n"},
        // Said before a single run reaches the input's contents, and naming its file.
        {"no such file", {"-q", "MISSING.EXE"}, 1, "Error: could not open file MISSING.EXE, exiting . . .\n", ""},
        {"a program as the output", {"-q", "GO.EXE", "NOMENU.EXE"}, 1, "",
         "Error: output file NOMENU.EXE is an executable, exiting . . .\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder and all four programs, so a help source written by one row
        // is never met by the next. MISSING.EXE is left out on purpose.
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "GO.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        testfiles::writeFile(dir.path / "NOMENU.EXE", nebuild::exeWithMenus({}));
        // Ampersands and dots do not reach a topic's name, so &Open and Open... both become Open,
        // and &Go and Go both become Go. That makes two doubled names, with one warning for each.
        testfiles::writeFile(dir.path / "TWICE.EXE",
                             nebuild::exeWithMenus({nebuild::menuTemplate(
                                 {nebuild::command("&Open"), nebuild::command("Open..."), nebuild::command("&Go"),
                                  nebuild::command("Go")})}));
        // 64 bytes, the size of a whole DOS header, so the input is refused for its signature and
        // not for being too short.
        testfiles::writeFile(dir.path / "BAD.EXE", std::string(64, 'x'));
        const toolrun::Outcome outcome = toolrun::runCase({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        // The rows are written with plain \n and pass through crlf here, on both streams, so a new
        // row needs no line ends of its own kind.
        EXPECT_EQ(outcome.standardOutput, crlf(c.standardOutput));
        EXPECT_EQ(outcome.errorStream, crlf(c.errorStream));
    }
}

} // namespace
