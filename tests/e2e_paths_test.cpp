// kvmenu run as a process on the paths it is given: the output named on the
// command line, the default name made from the input's, and Windows paths.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using nebuild::goMenu;
using expected::goTopics;
namespace fs = std::filesystem;
using nebuild::Bytes;
using testfiles::crlf;

// Runs kvmenu on small programs built by nebuild and checks which file it writes, under which
// name, and what it says on the way. Each test gets its own TempDir, which is both the place of
// its input files and the working directory of the run, so relative names on the command line
// resolve there. A test first lays out the files, then calls runProcess, then compares exit
// status, console text and file contents exactly. The tests of Windows paths and wildcards skip
// themselves on other targets.
class Paths : public ::testing::Test {
protected:
    testfiles::TempDir dir;
};

TEST_F(Paths, ExplicitOutputNameIsUsedAsGivenAndReplaced)
{
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    // An older output lies at the name already. The exact comparison below would fail if any of
    // its text were left before or after the new one.
    testfiles::writeFile(dir.path / "OUT", expected::olderOutput(5000));
    // Arguments after the output name change nothing: the run still succeeds and names only OUT.
    const toolrun::Outcome outcome =
        toolrun::runProcess({{"IN.EXE", "OUT", "ignored", "too"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::goodRunConsole("IN.EXE", "OUT"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT"), expected::banner() + goTopics());
    EXPECT_FALSE(fs::exists(dir.path / "IN.kvh"));
}

// EDIT has no extension, so the only dot is the folder's: SUB.D/EDIT is cut there and becomes
// SUB.kvh, which lands beside the folder SUB.D and not in it.
TEST_F(Paths, DefaultNameKeepsForwardSlashPaths)
{
    fs::create_directories(dir.path / "SUB.D");
    testfiles::writeFile(dir.path / "SUB.D" / "EDIT", nebuild::exeWithMenus({goMenu()}));
    const toolrun::Outcome outcome = toolrun::runProcess({{"SUB.D/EDIT"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::goodRunConsole("SUB.D/EDIT", "SUB.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "SUB.kvh"), expected::banner() + goTopics());
}

TEST_F(Paths, WindowsPathsAsTyped)
{
    if (!toolrun::targetIsWindows())
        GTEST_SKIP() << "needs a Windows build of kvmenu: on this one, backslashes and drive letters are plain "
                        "name characters";
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    // The emulator puts the Unix root at drive Z:, and the working directory
    // is the current directory of that drive.
    struct Case {
        std::string input;
        // The name the console must show; the file itself is looked for at IN.kvh in the working
        // directory in every case.
        std::string output;
    };
    // The folder's own last name, so that going up by .. and down again leads back to the same
    // IN.EXE.
    const std::string here = dir.path.filename().string();
    // A default name drops folders written with backslashes but keeps a bare drive: .\IN.EXE gives
    // IN.kvh, Z:IN.EXE gives Z:IN.kvh.
    const Case cases[] = {
        {".\\IN.EXE", "IN.kvh"},
        {"..\\" + here + "\\IN.EXE", "IN.kvh"},
        {"Z:IN.EXE", "Z:IN.kvh"},
        {"Z:" + [&] {
             std::string path = dir.path.string();
             for (char& c : path)
                 if (c == '/')
                     c = '\\';
             return path;
         }() + "\\IN.EXE",
         "IN.kvh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Every case writes the same file, so one left by the case before would hide a run that
        // wrote nothing.
        fs::remove(dir.path / "IN.kvh");
        const toolrun::Outcome outcome = toolrun::runProcess({{c.input}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole(c.input, c.output));
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner() + goTopics());
    }
}

TEST_F(Paths, WindowsExpandsWildcardsItself)
{
    if (!toolrun::targetIsWindows())
        GTEST_SKIP() << "needs a Windows build of kvmenu: elsewhere the shell expands the patterns";
    // The emulator hands the arguments over as cmd does: unexpanded.
    testfiles::writeFile(dir.path / "ONE.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "TWO.EXE", nebuild::exeWithMenus({goMenu()}));
    // Has the stem of ONE.EXE but another extension: were it matched, the summary would count 4
    // inputs.
    testfiles::writeFile(dir.path / "ONE.TXT", std::string("not a program"));
    const toolrun::Outcome outcome =
        toolrun::runProcess({{"-q", "-d", "out", "O*.EXE", "T?O.EXE", "NONE*.EXE"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    // A pattern without a match is passed on as typed and fails as one input: 1 + 1 + 1 makes 3,
    // of which 2 are written.
    EXPECT_EQ(outcome.standardOutput, testfiles::crlf("Error: could not open file NONE*.EXE, exiting . . .\n"));
    EXPECT_EQ(outcome.errorStream, testfiles::crlf("Summary: 3 inputs, 2 written, 1 failed\n"));
    EXPECT_EQ(testfiles::filesIn(dir.path / "out"), (std::vector<std::string>{"ONE.kvh", "TWO.kvh"}));
    EXPECT_EQ(testfiles::readFile(dir.path / "out" / "ONE.kvh"), expected::banner() + goTopics());
}

TEST_F(Paths, WindowsLeavesItselfOutOfAPatternsMatches)
{
    if (!toolrun::targetIsWindows())
        GTEST_SKIP() << "needs a Windows build of kvmenu: elsewhere the shell expands the patterns";
    testfiles::writeFile(dir.path / "ONE.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "TWO.EXE", nebuild::exeWithMenus({goMenu()}));
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string standardOutput;
        std::string errorStream;
        std::vector<std::string> written;
    };
    // A program without menus earns a warning, not a failure, so its kvmenu.kvh still counts as
    // written.
    const std::string named = "Processing file kvmenu.exe ...\nWarning: kvmenu.exe has no menu resources\n";
    const Case cases[] = {
        {"matched", {"*.EXE"}, "", "Summary: 2 inputs, 2 written, 0 failed\n", {"ONE.kvh", "TWO.kvh"}},
        // A pattern that matches nothing else stays as typed.
        {"matched alone", {"*.EXE", "k?menu.*"}, "Error: could not open file k?menu.*, exiting . . .\n",
         "Summary: 3 inputs, 2 written, 1 failed\n", {"ONE.kvh", "TWO.kvh"}},
        // Named, it is read as any program.
        {"named", {"kvmenu.exe", "*.EXE"}, "", named + "Summary: 3 inputs, 3 written, 0 failed\n",
         {"ONE.kvh", "TWO.kvh", "kvmenu.kvh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the last case's files, since the listing below must show this run's alone.
        fs::remove_all(dir.path / "out");
        std::vector<std::string> arguments{"-q", "-d", "out"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        toolrun::Invocation invocation{arguments, dir.path};
        // The program runs under this name so that *.EXE has its own file to leave out.
        invocation.programCopy = "kvmenu.exe";
        const toolrun::Outcome outcome = toolrun::runProcess(invocation);
        EXPECT_EQ(outcome.standardOutput, testfiles::crlf(c.standardOutput));
        EXPECT_EQ(outcome.errorStream, testfiles::crlf(c.errorStream));
        EXPECT_EQ(testfiles::filesIn(dir.path / "out"), c.written);
    }
}

} // namespace
