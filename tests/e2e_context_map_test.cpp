// kvmenu --map run as a process where a device or a link is what the case
// is about: the map goes only beside a regular file, and a map that is the
// help source itself under another name is refused before either is
// written, never waited for.
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::crlf;

TEST(ContextMapBeside, NoMapBesideADevice)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX devices";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    const toolrun::Outcome outcome = toolrun::runProcess({{"--map", "IN.EXE", "/dev/null"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() +
                  crlf("Note: /dev/null is no regular file, so no context map is written beside it\n") +
                  toolrun::goodRunConsole("IN.EXE", "/dev/null").substr(toolrun::expectedNotice().size()));
    EXPECT_FALSE(fs::exists("/dev/null.hm"));
    EXPECT_EQ(testfiles::filesIn(dir.path), std::vector<std::string>{"IN.EXE"});
}

TEST(ContextMapBeside, AMapThatIsTheHelpSourceIsRefusedAtOnce)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "links are not made by the tests on Windows";
    struct Case {
        const char* what;
        const char* linkName; // made a link to the other
        const char* target;
        bool symbolic;
    };
    // The run holds the first file it opened locked: were the second let
    // through to its lock, the run would wait on itself for ever.
    const Case cases[] = {
        {"the map a symbolic link to the help source", "PROG.hm", "PROG.kvh", true},
        {"the map a hard link to the help source", "PROG.hm", "PROG.kvh", false},
        {"the help source a symbolic link to the map", "PROG.kvh", "PROG.hm", true},
        {"the help source a hard link to the map", "PROG.kvh", "PROG.hm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "PROG.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        ASSERT_EQ(toolrun::runProcess({{"--map", "PROG.EXE"}, dir.path}).exitStatus, 0);
        fs::remove(dir.path / c.linkName);
        if (c.symbolic)
            fs::create_symlink(c.target, dir.path / c.linkName);
        else
            fs::create_hard_link(dir.path / c.target, dir.path / c.linkName);
        const std::string before = testfiles::readFile(dir.path / c.target);
        struct stat info {};
        ASSERT_EQ(stat((dir.path / c.target).c_str(), &info), 0);
        const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(console, 0);
        const int pid = toolrun::startKvmenuProcess({{"--force", "--map", "PROG.EXE"}, dir.path}, console, console);
        close(console);
        toolrun::pollUntil([&] { return toolrun::hasEnded(pid) || toolrun::someoneWaitsForALockOn(info.st_ino); });
        if (!toolrun::hasEnded(pid)) {
            ADD_FAILURE() << "the run waits for a lock on the file";
            kill(pid, SIGKILL);
        }
        EXPECT_EQ(toolrun::waitForExit(pid), 1);
        EXPECT_EQ(testfiles::readFile(dir.path / "console"),
                  toolrun::expectedNotice() +
                      crlf("Error: output file PROG.hm is also the output file PROG.kvh, exiting . . .\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / c.target), before);
    }
}

} // namespace
