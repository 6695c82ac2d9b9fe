// kvmenu run as a process where the output file is what the case is about:
// its mode, files that are no regular files, failing writes, and what a run
// that is stopped from outside leaves behind.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nebuild::goMenu;
using expected::goTopics;
namespace fs = std::filesystem;
using nebuild::Bytes;
using nebuild::manyCommands;
using nebuild::warningMenus;
using toolrun::pollUntil;
using toolrun::someoneWaitsForALockOn;
using toolrun::StalledRun;
using toolrun::WriteWatch;

std::int64_t fileSize(const fs::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

TEST(OutputFile, KilledRunLeavesAPrefixOfItsOwnOutput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stops the run with a POSIX signal";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", warningMenus(200));

    // The whole output of the run, written fresh.
    const toolrun::Outcome full = toolrun::runProcess({{"IN.EXE", "FULL.kvh"}, dir.path});
    ASSERT_EQ(full.exitStatus, 0);
    const std::string whole = testfiles::readFile(dir.path / "FULL.kvh");
    ASSERT_GT(whole.size(), 3'000'000u);

    // An older output, larger than the new one, in the way.
    const std::string older = expected::olderOutput(whole.size() + 1'000'000);
    testfiles::writeFile(dir.path / "OUT.kvh", older);

    // Killed in the middle of its run, once the output has passed a quarter
    // of a megabyte. Polled, not timed: a stalled run cannot finish, so the
    // output reaches the size or the run has failed.
    constexpr std::int64_t killAt = 256 * 1024;
    StalledRun run({"IN.EXE", "OUT.kvh"}, dir.path);
    int status = 0;
    const bool reached =
        pollUntil([&] { return run.ended(status) || fileSize(dir.path / "OUT.kvh") >= killAt; });
    ASSERT_FALSE(run.ended(status)) << "kvmenu ended before it was stopped";
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(run.stop()));

    const std::string left = testfiles::readFile(dir.path / "OUT.kvh");
    EXPECT_GE(left.size(), static_cast<std::size_t>(killAt));
    EXPECT_LT(left.size(), whole.size());
    EXPECT_EQ(left, whole.substr(0, left.size())) << "the file holds bytes the run never wrote";
}

TEST(OutputFile, NewFileModeIsWhatTheUmaskLeaves)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX file modes";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case& c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0666}, Case{027, 0640}}) {
        SCOPED_TRACE(c.umask);
        fs::remove(dir.path / "IN.kvh");
        const mode_t before = umask(c.umask); // the child inherits it
        const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE"}, dir.path});
        umask(before);
        EXPECT_EQ(outcome.exitStatus, 0);
        struct stat info {};
        ASSERT_EQ(stat((dir.path / "IN.kvh").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
}

TEST(OutputFile, FifoGetsTheExactBytes)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX FIFOs";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    ASSERT_EQ(mkfifo((dir.path / "OUT.fifo").c_str(), 0600), 0);
    // Every close of the FIFO by a writer, to count kvmenu's opens for
    // writing; its opens are watched too, only so that two closes in a row
    // are not merged into one event.
    const int closes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(closes, 0);
    ASSERT_GE(inotify_add_watch(closes, (dir.path / "OUT.fifo").c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.fifo"}, dir.path},
                                             console, console);
    close(console);
    // Opening blocks until kvmenu opens the FIFO for writing.
    const int fifo = open((dir.path / "OUT.fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    std::string received;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(fifo, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    close(fifo);
    EXPECT_EQ(toolrun::waitForExit(child), 0);
    EXPECT_EQ(received, expected::banner() + goTopics());
    // Opened for writing once, as any writer opens it. A look at the FIFO
    // through an open for writing, closed again, would let a reader that
    // already waits take that close for the end of the data and go, and the
    // run would then wait for a reader for ever.
    std::size_t writerCloses = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n = 0; (n = read(closes, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            writerCloses += (event->mask & IN_CLOSE_WRITE) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(closes);
    EXPECT_EQ(writerCloses, 1u);
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("IN.EXE", "OUT.fifo"));
}

TEST(OutputFile, FifoWhoseReaderComesLateIsWaitedFor)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX FIFOs";
    // The reader comes half a second after kvmenu: the open for writing
    // waits for it, as any writer's does, instead of failing at once.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    ASSERT_EQ(mkfifo((dir.path / "OUT.fifo").c_str(), 0600), 0);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.fifo"}, dir.path}, console, console);
    close(console);
    const timespec late{0, 500'000'000};
    nanosleep(&late, nullptr);
    if (toolrun::hasEnded(child)) {
        ADD_FAILURE() << "the run did not wait for the reader: "
                      << testfiles::readFile(dir.path / "console");
        toolrun::waitForExit(child);
        return;
    }
    const int fifo = open((dir.path / "OUT.fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    std::string received;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(fifo, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    close(fifo);
    EXPECT_EQ(toolrun::waitForExit(child), 0);
    EXPECT_EQ(received, expected::banner() + goTopics());
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("IN.EXE", "OUT.fifo"));
}

TEST(OutputFile, FifoWhoseReaderStopsIsAFailedWrite)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX FIFOs";
    testfiles::TempDir dir;
    // Megabytes of topics: far more than the FIFO holds once its reader has gone.
    testfiles::writeFile(dir.path / "IN.EXE", warningMenus(200));
    ASSERT_EQ(mkfifo((dir.path / "OUT.fifo").c_str(), 0600), 0);
    // Opened for reading first, without waiting, so that kvmenu's open finds a reader.
    const int fifo = open((dir.path / "OUT.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.fifo"}, dir.path}, console, console);
    close(console);
    // The reader takes the first bytes, then goes.
    char buffer[4096];
    const bool gotBytes = pollUntil([&] { return read(fifo, buffer, sizeof buffer) > 0; });
    close(fifo);
    ASSERT_TRUE(gotBytes);
    // 128 and a signal's number when a signal ended it.
    ASSERT_EQ(toolrun::waitForExit(child), 1);
    const std::string consoleText = testfiles::readFile(dir.path / "console");
    const std::string last = testfiles::crlf("Error: could not write output file OUT.fifo\n");
    ASSERT_GE(consoleText.size(), last.size());
    EXPECT_EQ(consoleText.substr(consoleText.size() - last.size()), last);
}

TEST(OutputFile, FailedWritesAreReportedInsteadOfSuccess)
{
    // A small output fails at the last flush; a large one, longer than any
    // output buffer, fails in the middle of the run first.
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"small output", nebuild::exeWithMenus({goMenu()})},
        {"output larger than its buffer", manyCommands()},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE", "/dev/full"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() +
                                           testfiles::crlf("Processing file IN.EXE ...\n"
                                                           "Error: could not write output file /dev/full\n"));
    }
}

// The null device, a device that fails every write, and a link to a file
// not made yet, as output: the same on Windows (under wine, which hands it
// /dev/full too) as on Linux. A Windows user names the null device NUL, in
// any case.
TEST(OutputFile, DevicesAndALinkToNothingYetAsOnLinux)
{
    const bool windows = toolrun::targetIsWindows();
    const std::string null = windows ? "NUL" : "/dev/null";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"the null device", {"IN.EXE", null}, 0, toolrun::goodRunConsole("IN.EXE", null)},
        {"the null device in lower case", {"IN.EXE", windows ? "nul" : "/dev/null"}, 0,
         toolrun::goodRunConsole("IN.EXE", windows ? "nul" : "/dev/null")},
        {"a device that takes no byte", {"IN.EXE", "/dev/full"}, 1,
         toolrun::expectedNotice() + testfiles::crlf("Processing file IN.EXE ...\n"
                                                      "Error: could not write output file /dev/full\n")},
        {"an update of the null device", {"--update", "IN.EXE", null}, 1,
         toolrun::expectedNotice() + testfiles::crlf("Error: output file " + null +
                                                      " is no regular file, which --update needs to put a new one "
                                                      "in its place, exiting . . .\n")},
        {"a link to a file not made yet", {"IN.EXE", "OUT.kvh"}, 0, toolrun::goodRunConsole("IN.EXE", "OUT.kvh")},
        // Beside NUL, the map's name NUL.hm is the null device again.
        {"the null device with a map", {"--map", "IN.EXE", null}, 0,
         toolrun::expectedNotice() +
             testfiles::crlf("Note: " + null + " is no regular file, so no context map is written beside it\n"
                             "Processing file IN.EXE ...\n"
                             "output written to file " + null + "\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
        fs::create_symlink("docs/MADE.kvh", dir.path / "OUT.kvh");
        fs::create_directory(dir.path / "docs");
        const toolrun::Outcome outcome = toolrun::runProcess({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, c.status);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, c.console);
        if (c.arguments.back() == "OUT.kvh") {
            EXPECT_TRUE(fs::is_symlink(dir.path / "OUT.kvh"));
            EXPECT_EQ(testfiles::readFile(dir.path / "docs" / "MADE.kvh"), expected::banner() + goTopics());
        } else {
            EXPECT_FALSE(fs::exists(dir.path / "docs" / "MADE.kvh"));
        }
    }
}

TEST(OutputFile, LinkToNothingYetMakesItsFileWhereTheSystemFollowsIt)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX links and file modes";
    testfiles::TempDir dir;
    const std::string made = expected::banner() + goTopics();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string link;   // made before the run
        std::string target; // what the link names
        std::string file;   // where the file is made, none when it is not
        std::string console;
    };
    const std::string absolute = (dir.path / "ABS.kvh").string();
    const std::vector<Case> cases = {
        {"a relative link in a folder", {"IN.EXE", "d/L.kvh"}, "d/L.kvh", "NEW.kvh", "d/NEW.kvh",
         toolrun::goodRunConsole("IN.EXE", "d/L.kvh")},
        {"a target of one byte", {"IN.EXE", "L.kvh"}, "L.kvh", "N", "N", toolrun::goodRunConsole("IN.EXE", "L.kvh")},
        {"an absolute target from a link in a folder", {"IN.EXE", "d/L.kvh"}, "d/L.kvh", absolute, "ABS.kvh",
         toolrun::goodRunConsole("IN.EXE", "d/L.kvh")},
        {"an update through a relative link in a folder", {"--update", "IN.EXE", "d/L.kvh"}, "d/L.kvh", "NEW.kvh",
         "d/NEW.kvh", toolrun::goodRunConsole("IN.EXE", "d/L.kvh")},
        // The open of the file it leads to is refused as every later one
        // would be: said at once.
        {"a link into a folder that is missing", {"IN.EXE", "L.kvh"}, "L.kvh", "sub/NEW.kvh", "",
         toolrun::expectedNotice() + testfiles::crlf("Error could not open output file name L.kvh\n")},
    };
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path / "d");
        for (const char* name : {"L.kvh", "N", "ABS.kvh"})
            fs::remove(dir.path / name);
        fs::create_directory(dir.path / "d");
        fs::create_symlink(c.target, dir.path / c.link);
        const mode_t before = umask(022);
        const toolrun::Outcome outcome = toolrun::runProcess({c.arguments, dir.path});
        umask(before);
        EXPECT_EQ(outcome.exitStatus, c.file.empty() ? 1 : 0);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, c.console);
        EXPECT_TRUE(fs::is_symlink(dir.path / c.link));
        if (c.file.empty()) {
            EXPECT_FALSE(fs::exists(dir.path / "sub"));
            continue;
        }
        EXPECT_EQ(testfiles::readFile(dir.path / c.file), made);
        struct stat info {};
        ASSERT_EQ(lstat((dir.path / c.file).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

TEST(OutputFile, OpenThatTheSystemRefusesForGoodIsTriedOnce)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "counts the native run's opens for writing with ptrace";
    if (toolrun::targetIsSanitized())
        GTEST_SKIP() << "traces the run to its end, where the leak check cannot work under a tracer";
    // A folder of the path that is missing is missing at every look: the
    // run says so after its first try, not after a look again and again.
    struct Case {
        const char* what;
        std::string output;
        int opens; // for writing: the exclusive create, and through a link the open that follows it
    };
    const Case cases[] = {
        {"a missing folder", "no/OUT.kvh", 1},
        {"a link into a missing folder", "L.kvh", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
        fs::create_symlink("sub/NEW.kvh", dir.path / "L.kvh");
        const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        toolrun::TracedRun run({{"IN.EXE", c.output}, dir.path}, console, console);
        close(console);
        if (!run.skipReason.empty())
            GTEST_SKIP() << run.skipReason;
        int opens = 0;
        while (opens <= c.opens && run.holdAtOpenForWriting())
            ++opens;
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(testfiles::readFile(dir.path / "console"),
                  toolrun::expectedNotice() + testfiles::crlf("Error could not open output file name " + c.output + "\n"));
    }
}

TEST(OutputFile, NullDeviceAsTheConsoleAndTheOutputIsAGoodRun)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "the POSIX null device as the console";
    // kvmenu IN.EXE /dev/null >/dev/null 2>&1: the null device keeps
    // nothing, so the console's lines land in no help source.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const int run = toolrun::startKvmenuProcess({{"IN.EXE", "/dev/null"}, dir.path}, null, null);
    close(null);
    EXPECT_EQ(toolrun::waitForExit(run), 0);
}

TEST(OutputFile, FailureReportWinsOverWriteFailure)
{
    testfiles::TempDir dir;
    Bytes cut = nebuild::exeWithMenus({goMenu()});
    cut.resize(30);
    testfiles::writeFile(dir.path / "IN.EXE", cut);
    const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE", "/dev/full"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + testfiles::crlf("Processing file IN.EXE ...\n"
                                                                               "Error: could not read exe header.\n"));
}


std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

const std::string writeFailure = "Error: could not write output file ";

TEST(OutputFile, FirstFailedWriteEndsTheRun)
{
    // Every menu warns before it is written, so the warnings show how far
    // the run went on after the first write failed: a small output fails at
    // its first buffer, a large one when the writer thread's first buffer
    // has failed, long before the last menu.
    struct Case {
        const char* what;
        std::size_t menus;
        std::size_t mostWarnings;
    };
    const Case cases[] = {
        {"small output, written by the run", 20, 1},
        {"large output, written by the writer thread", 200, 120},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", warningMenus(c.menus));
        const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE", "/dev/full"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        const std::string last = testfiles::crlf(writeFailure + "/dev/full\n");
        EXPECT_EQ(outcome.errorStream.substr(outcome.errorStream.size() - last.size()), last);
        EXPECT_LE(countOf(outcome.errorStream, "Warning: menu "), c.mostWarnings);
    }
}

TEST(OutputFile, FileSizeLimitIsAFailedWrite)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX file size limits";
    // The limit holds for the child's console files too, so it leaves room
    // for what the console gets.
    struct Case {
        const char* what;
        Bytes input;
        unsigned long long limit;
    };
    const Case cases[] = {
        {"small output, written by the run", manyCommands(), 10000},
        {"large output, written by the writer thread", warningMenus(200), 100000},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        ASSERT_EQ(toolrun::runProcess({{"IN.EXE", "FULL.kvh"}, dir.path}).exitStatus, 0);
        const std::string whole = testfiles::readFile(dir.path / "FULL.kvh");

        toolrun::Invocation limited{{"IN.EXE", "OUT.kvh"}, dir.path};
        limited.fileSizeLimitBytes = c.limit;
        const toolrun::Outcome outcome = toolrun::runProcess(limited);
        EXPECT_EQ(outcome.exitStatus, 1) << "killed by a signal when it is 128 and more";
        const std::string last = testfiles::crlf(writeFailure + "OUT.kvh\n");
        ASSERT_GE(outcome.errorStream.size(), last.size());
        EXPECT_EQ(outcome.errorStream.substr(outcome.errorStream.size() - last.size()), last);
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), whole.substr(0, c.limit));
    }
}

TEST(OutputFile, ClosedStandardStreamsKeepTheConsoleOutOfTheOutput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX descriptors";
    if (toolrun::targetIsEmulated())
        GTEST_SKIP() << "the emulator opens files of its own on the closed descriptors first";
    testfiles::TempDir dir;
    // A warning on the way, so that the console has more to say than the
    // notice and the progress lines.
    testfiles::writeFile(dir.path / "IN.EXE", warningMenus(3));
    const toolrun::Outcome full = toolrun::runProcess({{"IN.EXE", "FULL.kvh"}, dir.path});
    ASSERT_EQ(full.exitStatus, 0);
    for (const std::vector<int>& closedFds : {std::vector<int>{1, 2}, {0, 1}, {0, 1, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(closedFds));
        toolrun::Invocation closed{{"IN.EXE", "OUT.kvh"}, dir.path};
        closed.closedDescriptors = closedFds;
        const toolrun::Outcome outcome = toolrun::runProcess(closed);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == testfiles::readFile(dir.path / "FULL.kvh"))
            << "the output differs from a normal run's";
        // An error stream left open still gets the whole console.
        if (closedFds.back() != 2) {
            std::string console = full.errorStream;
            console.replace(console.rfind("FULL.kvh"), 8, "OUT.kvh");
            EXPECT_EQ(outcome.errorStream, console);
        }
    }
}

// Whether process `pid` waits to write into a full pipe.
bool waitsOnAPipe(pid_t pid)
{
    return testfiles::readFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
}

TEST(OutputFile, OlderOutputIsGoneBeforeTheFirstWrite)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stops the run with POSIX signals and limits";
    // Older outputs of one byte and of a few hundred, cut short as a run
    // that was stopped leaves them: whatever the run then meets, not a
    // byte of them stays.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string notice = toolrun::expectedNotice();
    for (const std::size_t olderSize : {std::size_t{1}, std::size_t{440}}) {
        SCOPED_TRACE(olderSize);
        // Killed while it waits to announce its input: the output is open
        // and emptied, and nothing is written to it yet. The error stream is
        // a pipe of one page with room for the notice alone.
        const std::string older = expected::olderOutput(olderSize).substr(0, olderSize);
        testfiles::writeFile(dir.path / "OUT.kvh", older);
        int errorPipe[2] = {-1, -1};
        ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(errorPipe[1], F_SETPIPE_SZ, 4096), 4096);
        const std::string filler(4096 - notice.size(), '.');
        ASSERT_EQ(write(errorPipe[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.kvh"}, dir.path}, devNull, errorPipe[1]);
        close(devNull);
        close(errorPipe[1]);
        const bool waits = pollUntil([&] { return waitsOnAPipe(child); });
        kill(child, SIGKILL);
        toolrun::waitForExit(child);
        close(errorPipe[0]);
        ASSERT_TRUE(waits) << "kvmenu did not wait on its error stream";
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), "");

        // No file may grow at all: the emptying is allowed, the first write fails.
        testfiles::writeFile(dir.path / "OUT.kvh", older);
        toolrun::Invocation limited{{"IN.EXE", "OUT.kvh"}, dir.path};
        limited.fileSizeLimitBytes = 0;
        EXPECT_EQ(toolrun::runProcess(limited).exitStatus, 1);
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), "");
    }
}

TEST(OutputFile, DeviceOutputIsNeverTheStandardInput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX devices";
    // The standard input is a file, as `< file` makes it: a device output is
    // known by what the run opened, never by a descriptor it was handed.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string older = expected::olderOutput(1000);
    testfiles::writeFile(dir.path / "STDIN.kvh", older);
    toolrun::Invocation run{{"IN.EXE", "/dev/null"}, dir.path};
    run.standardInputFile = dir.path / "STDIN.kvh";
    const toolrun::Outcome outcome = toolrun::runProcess(run);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "/dev/null"));
    EXPECT_EQ(testfiles::readFile(dir.path / "STDIN.kvh"), older);
}

TEST(OutputFile, NullDeviceSharedByRunsThatNeverWait)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stalls a run on a POSIX pipe";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "BIG.EXE", warningMenus(200));
    testfiles::writeFile(dir.path / "SMALL.EXE", nebuild::exeWithMenus({goMenu()}));
    // The first run stalls with the null device open as its output.
    StalledRun first({"BIG.EXE", "/dev/null"}, dir.path);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t second = toolrun::startKvmenuProcess({{"SMALL.EXE", "/dev/null"}, dir.path}, console, console);
    close(console);
    const bool ended = pollUntil([&] { return toolrun::hasEnded(second); });
    ASSERT_TRUE(ended) << "the second run waited for the first";
    EXPECT_EQ(toolrun::waitForExit(second), 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("SMALL.EXE", "/dev/null"));
}

TEST(OutputFile, ChecksHoldForTheFileThatIsWritten)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "holds the run at its POSIX lock";
    // The output's path is a link to an older output that this test keeps
    // locked, so that kvmenu waits with it found and checked; meanwhile the
    // link is turned to another file. What kvmenu writes is a file it has
    // checked: the one the path names once it has the lock, checked again.
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    const std::string inputText(input.begin(), input.end());
    const std::string program = "MZ and the rest of another program";
    const std::string older = expected::olderOutput(1000);
    struct Case {
        const char* what;
        std::string laterFile; // what the link names once kvmenu waits
        std::string console;   // after the notice and, for a good run, the rest
        int status;
    };
    const Case cases[] = {
        {"an older output, then another", "OTHER.kvh", "", 0},
        {"an older output, then the input", "IN.EXE", "Error: output file OUT.kvh is the input file, exiting . . .\n", 1},
        {"an older output, then a program", "PROG.EXE", "Error: output file OUT.kvh is an executable, exiting . . .\n",
         1},
        {"an older output, then the author's text", "NOTES.TXT",
         "Error: output file OUT.kvh holds text that kvmenu did not write, exiting . . .\n"
         "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        testfiles::writeFile(dir.path / "OLD.kvh", older);
        testfiles::writeFile(dir.path / "OTHER.kvh", older);
        testfiles::writeFile(dir.path / "PROG.EXE", program);
        testfiles::writeFile(dir.path / "NOTES.TXT", "notes\n");
        fs::create_symlink("OLD.kvh", dir.path / "OUT.kvh");
        const int held = open((dir.path / "OLD.kvh").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const WriteWatch programWrites(dir.path / "PROG.EXE");
        const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.kvh"}, dir.path}, console, console);
        close(console);
        struct stat opened {};
        ASSERT_EQ(stat((dir.path / "OLD.kvh").c_str(), &opened), 0);
        bool ended = false;
        pollUntil([&] {
            ended = toolrun::hasEnded(child);
            return ended || someoneWaitsForALockOn(opened.st_ino);
        });
        ASSERT_FALSE(ended) << "kvmenu did not wait for the lock";
        fs::create_symlink(c.laterFile, dir.path / "NEW");
        fs::rename(dir.path / "NEW", dir.path / "OUT.kvh");
        close(held);
        EXPECT_EQ(toolrun::waitForExit(child), c.status);
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.EXE"), inputText);
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.EXE"), program);
        EXPECT_FALSE(programWrites.openedForWriting());
        EXPECT_EQ(testfiles::readFile(dir.path / "NOTES.TXT"), "notes\n");
        EXPECT_EQ(testfiles::readFile(dir.path / "OLD.kvh"), older) << "written after the path had left it";
        if (c.status == 0) {
            EXPECT_EQ(testfiles::readFile(dir.path / "OTHER.kvh"), expected::banner() + goTopics());
            EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        } else {
            EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::expectedNotice() + testfiles::crlf(c.console));
        }
    }
}

TEST(OutputFile, RefusedFileIsNeitherWaitedForNorOpenedForWriting)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX locks";
    // Another program holds a lock on the file, as `flock B.EXE sleep 5`
    // does: the refusal comes at once.
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    struct Case {
        const char* what;
        std::string output;
        std::string console;
    };
    const Case cases[] = {
        {"the input", "IN.EXE", "Error: output file IN.EXE is the input file, exiting . . .\n"},
        {"a program", "PROG.EXE", "Error: output file PROG.EXE is an executable, exiting . . .\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        testfiles::writeFile(dir.path / "PROG.EXE", "MZ and the rest");
        const std::string before = testfiles::readFile(dir.path / c.output);
        const int held = open((dir.path / c.output).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const WriteWatch writes(dir.path / c.output);
        const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE", c.output}, dir.path});
        close(held);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + testfiles::crlf(c.console));
        EXPECT_FALSE(writes.openedForWriting());
        EXPECT_EQ(testfiles::readFile(dir.path / c.output), before);
    }
}

TEST(OutputFile, LongWaitForAnotherRunIsSaid)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX locks";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "OUT.kvh", expected::olderOutput(1000));
    const int held = open((dir.path / "OUT.kvh").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    // Polled, not timed: the line comes once the run has waited a second.
    // The lock's holder is this test, which the line names.
    std::string self = testfiles::readFile("/proc/self/comm");
    self.pop_back();
    const std::string waiting = testfiles::crlf("Waiting for process " + std::to_string(getpid()) + " (" + self +
                                                "), which holds a lock on OUT.kvh ...\n");
    const bool said = pollUntil(
        [&] { return testfiles::readFile(dir.path / "console").find(waiting) != std::string::npos; });
    close(held);
    EXPECT_TRUE(said);
    EXPECT_EQ(toolrun::waitForExit(child), 0);
    std::string expectedConsole = toolrun::goodRunConsole("IN.EXE", "OUT.kvh");
    expectedConsole.insert(toolrun::expectedNotice().size(), waiting);
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), expectedConsole);
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
}

TEST(OutputFile, WaitIsSaidAfterASecond)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "POSIX locks, and the native run's own pace";
    // From the moment the system shows the run waiting, which is after its
    // second began, the line comes in less than a second; half a second
    // more is left for a busy machine.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "OUT.kvh", expected::olderOutput(1000));
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
    const int held = open((dir.path / "OUT.kvh").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    ASSERT_TRUE(pollUntil([&] { return someoneWaitsForALockOn(info.st_ino); }));
    const auto waiting = std::chrono::steady_clock::now();
    const bool said = pollUntil(
        [&] { return testfiles::readFile(dir.path / "console").find("Waiting for ") != std::string::npos; });
    const auto after = std::chrono::steady_clock::now() - waiting;
    close(held);
    EXPECT_TRUE(said);
    EXPECT_LT(after, std::chrono::milliseconds(1500));
    EXPECT_EQ(toolrun::waitForExit(child), 0);
}

TEST(OutputFile, SecondRunOnOneOutputNeverLeavesAMix)
{
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "BIG.EXE", warningMenus(200));
    testfiles::writeFile(dir.path / "SMALL.EXE", nebuild::exeWithMenus({goMenu()}));

    // The first run stalls in the middle of its output, the file open.
    StalledRun first({"BIG.EXE", "OUT.kvh"}, dir.path);
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t second = toolrun::startKvmenuProcess({{"SMALL.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    if (toolrun::targetIsWindows()) {
        // The second run is refused while the first one writes the file.
        EXPECT_EQ(toolrun::waitForExit(second), 1);
        EXPECT_EQ(testfiles::readFile(dir.path / "console"),
                  toolrun::expectedNotice() + testfiles::crlf("Error could not open output file name OUT.kvh\n"));
        return;
    }
    // The second run waits for the first one's lock.
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
    bool secondEnded = false;
    pollUntil([&] {
        secondEnded = toolrun::hasEnded(second);
        return secondEnded || someoneWaitsForALockOn(info.st_ino);
    });
    ASSERT_FALSE(secondEnded) << "the second run did not wait for the first";
    ASSERT_TRUE(someoneWaitsForALockOn(info.st_ino));
    // The first run ends without finishing; the second then writes its
    // whole output over what the first left.
    first.stop();
    EXPECT_EQ(toolrun::waitForExit(second), 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("SMALL.EXE", "OUT.kvh"));
}

} // namespace
