// The console as a process has it: the order of its two streams in one
// file; its own failures, on a full device or on a pipe whose reader has
// gone; and a console stream that the shell sent into the output file
// itself.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using nebuild::goMenu;
using testfiles::crlf;

// What a console stream is bound to in a case.
enum class Sink { file, fullDevice, closedPipe };

const char* nameOf(Sink sink)
{
    return sink == Sink::fullDevice ? "/dev/full" : sink == Sink::closedPipe ? "a pipe closed by its reader" : "a file";
}

// A descriptor for `sink`; for a file, one at `path`.
int open(Sink sink, const std::filesystem::path& path)
{
    if (sink == Sink::fullDevice)
        return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (sink == Sink::file)
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return -1;
    close(ends[0]); // every write to it fails from the first one on
    return ends[1];
}

struct ConsoleRun {
    int exitStatus = -1;
    std::string standardOutput; // what reached a stream bound to a file
    std::string errorStream;
};

ConsoleRun runWith(const std::vector<std::string>& arguments, const std::filesystem::path& dir, Sink out, Sink err)
{
    const int outFd = open(out, dir / "stdout");
    const int errFd = open(err, dir / "stderr");
    EXPECT_GE(outFd, 0);
    EXPECT_GE(errFd, 0);
    const pid_t child = toolrun::startKvmenuProcess({arguments, dir}, outFd, errFd);
    close(outFd);
    close(errFd);
    ConsoleRun run;
    run.exitStatus = toolrun::waitForExit(child);
    if (out == Sink::file)
        run.standardOutput = testfiles::readFile(dir / "stdout");
    if (err == Sink::file)
        run.errorStream = testfiles::readFile(dir / "stderr");
    return run;
}

TEST(Console, FailedConsoleWritesEndWithStatusOne)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/full and a POSIX pipe as a console stream";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string notice = toolrun::expectedNotice();
    const std::string cannotWrite = crlf("Error: could not write to standard output\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string standardOutput; // of a run whose console works
        std::string errorStream;
        int status; // of a run whose console works
    };
    const Case cases[] = {
        {"--version", {"--version"}, crlf("kvmenu " KVMENU_VERSION "\n"), notice, 0},
        {"--help", {"--help"}, "", notice, 0},
        {"a usage error", {}, crlf("Usage: kvmenu file.exe\n"), notice, 1},
        {"a good run", {"IN.EXE", "OUT.kvh"}, "", toolrun::goodRunConsole("IN.EXE", "OUT.kvh"), 0},
    };
    for (const Case& c : cases) {
        for (const Sink broken : {Sink::fullDevice, Sink::closedPipe}) {
            SCOPED_TRACE(std::string(c.what) + ", on " + nameOf(broken));
            // Standard output broken: said on the error stream when the run
            // wrote anything there. The --help text is checked elsewhere.
            const bool writesStandardOutput = c.what != std::string("a good run");
            const ConsoleRun outBroken = runWith(c.arguments, dir.path, broken, Sink::file);
            EXPECT_EQ(outBroken.exitStatus, writesStandardOutput ? 1 : c.status);
            EXPECT_EQ(outBroken.errorStream, writesStandardOutput ? c.errorStream + cannotWrite : c.errorStream);
            // The error stream broken: only the status tells.
            const ConsoleRun errBroken = runWith(c.arguments, dir.path, Sink::file, broken);
            EXPECT_EQ(errBroken.exitStatus, 1);
            if (!c.standardOutput.empty()) {
                EXPECT_EQ(errBroken.standardOutput, c.standardOutput);
            }
            if (c.arguments.size() == 2) {
                // The help source was written in full, and stays.
                EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + expected::goTopics());
            }
        }
    }
}

TEST(Console, BothStreamsInOneFileKeepTheOrderOfTheRun)
{
    // `kvmenu -d out *.EXE > log 2>&1`: one file behind both streams, the
    // message of the input that cannot be opened on standard output, the
    // rest on the error stream.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "A.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "C.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string a = toolrun::targetIsWindows() ? "out\\A.kvh" : "out/A.kvh";
    const std::string c = toolrun::targetIsWindows() ? "out\\C.kvh" : "out/C.kvh";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string log;
    };
    const Case cases[] = {
        {"not quiet", {},
         toolrun::expectedNotice() + crlf("Processing file A.EXE ...\n"
                                          "output written to file " + a + "\n"
                                          "Error: could not open file B.EXE, exiting . . .\n"
                                          "Processing file C.EXE ...\n"
                                          "output written to file " + c + "\n"
                                          "Summary: 3 inputs, 2 written, 1 failed\n")},
        {"quiet", {"-q"},
         crlf("Error: could not open file B.EXE, exiting . . .\n"
              "Summary: 3 inputs, 2 written, 1 failed\n")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> arguments = k.options;
        arguments.insert(arguments.end(), {"-d", "out", "A.EXE", "B.EXE", "C.EXE"});
        const int logFd = open(Sink::file, dir.path / "log");
        ASSERT_GE(logFd, 0);
        const pid_t child = toolrun::startKvmenuProcess({arguments, dir.path}, logFd, logFd);
        close(logFd);
        EXPECT_EQ(toolrun::waitForExit(child), 1);
        EXPECT_EQ(testfiles::readFile(dir.path / "log"), k.log);
    }
}

TEST(Console, ConsoleStreamThatIsTheOutputIsRefused)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "under wine the console streams are Unix descriptors, which Windows cannot compare with "
                        "a file it opened; on Windows the shell's own open of the file keeps the run from "
                        "opening it for writing";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string refusal = crlf("Error: output file OUT.kvh is also the console, exiting . . .\n");
    struct Case {
        const char* what;
        bool standardOutputIsTheOutput;
        bool errorStreamIsTheOutput;
    };
    for (const Case& c : {Case{"standard output", true, false}, Case{"the error stream", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        const auto output = dir.path / "OUT.kvh";
        testfiles::writeFile(output, "");
        const int outputFd = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const int outFd = c.standardOutputIsTheOutput ? outputFd : open(Sink::file, dir.path / "stdout");
        const int errFd = c.errorStreamIsTheOutput ? outputFd : open(Sink::file, dir.path / "stderr");
        const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", "OUT.kvh"}, dir.path}, outFd, errFd);
        close(outputFd);
        if (outFd != outputFd)
            close(outFd);
        if (errFd != outputFd)
            close(errFd);
        EXPECT_EQ(toolrun::waitForExit(child), 1);
        // What the console wrote is all the file holds: no topic, no banner.
        const std::string notice = toolrun::expectedNotice();
        if (c.standardOutputIsTheOutput && c.errorStreamIsTheOutput) {
            EXPECT_EQ(testfiles::readFile(output), notice);
        } else if (c.standardOutputIsTheOutput) {
            EXPECT_EQ(testfiles::readFile(output), "");
            EXPECT_EQ(testfiles::readFile(dir.path / "stderr"), notice + refusal);
        } else {
            EXPECT_EQ(testfiles::readFile(output), notice);
            EXPECT_EQ(testfiles::readFile(dir.path / "stdout"), refusal);
        }
    }
}

} // namespace
