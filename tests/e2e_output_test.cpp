// What kvmenu leaves in its output file when the run does not end by itself.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nebuild::Bytes;

// An executable whose `count` menus all share one template of 64 nested
// popups: each menu writes 63 topics, about 20 KB, after a warning line on
// the error stream.
Bytes warningMenus(std::size_t count)
{
    std::vector<nebuild::RawEntry> entries(64, nebuild::RawEntry{0x0090, 0, "&Popup with a longer text"});
    entries.push_back({0x0080, 1, "x"});
    nebuild::Exe exe;
    exe.trailer = nebuild::rawTemplate(entries);
    exe.types = {nebuild::TypeBlock{0x8004, "", std::vector<nebuild::Resource>(count, {Bytes{}, std::nullopt})}};
    const auto where = static_cast<std::uint16_t>(nebuild::buildExe(exe).trailerStart >> exe.shiftCount);
    for (nebuild::Resource& resource : exe.types[0].resources)
        resource.offsetUnits = where;
    return nebuild::buildExe(exe).bytes;
}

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
    const toolrun::Outcome full = toolrun::runKvmenu({{"IN.EXE", "FULL.kvh"}, dir.path, std::nullopt, std::nullopt});
    ASSERT_EQ(full.exitStatus, 0);
    const std::string whole = testfiles::readFile(dir.path / "FULL.kvh");
    ASSERT_GT(whole.size(), 3'000'000u);

    // An older output, larger than the new one, in the way.
    const std::string older(whole.size() + 1'000'000, '#');
    testfiles::writeFile(dir.path / "OUT.kvh", older);

    // The error stream is a pipe of one page that is read no further than
    // the announcement of the input: once the warnings of some sixty menus
    // fill it, kvmenu blocks in the middle of its run, with about a megabyte
    // of topics written and the rest not. It is killed there, once the output
    // has passed a quarter of a megabyte.
    int errorPipe[2] = {-1, -1};
    ASSERT_EQ(pipe(errorPipe), 0);
    ASSERT_EQ(fcntl(errorPipe[1], F_SETPIPE_SZ, 4096), 4096);
    const int devNull = open("/dev/null", O_WRONLY);
    const pid_t child = toolrun::startKvmenu({{"IN.EXE", "OUT.kvh"}, dir.path, std::nullopt, std::nullopt},
                                             devNull, errorPipe[1]);
    close(devNull);
    close(errorPipe[1]);
    // "Processing file" comes after the output has been opened.
    std::string console;
    char buffer[512];
    while (console.find("Processing file IN.EXE ...\r\n") == std::string::npos) {
        const ssize_t n = read(errorPipe[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "kvmenu ended before it announced the input";
        console.append(buffer, static_cast<std::size_t>(n));
    }
    constexpr std::int64_t killAt = 256 * 1024;
    int status = 0;
    // Polled, not timed: kvmenu cannot finish while the pipe is full, so the
    // output reaches the size or the run has failed. The deadline only keeps
    // a broken build from hanging the suite.
    const std::time_t deadline = std::time(nullptr) + 60;
    bool ended = false;
    while (fileSize(dir.path / "OUT.kvh") < killAt && std::time(nullptr) < deadline) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (ended)
            break;
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(errorPipe[0]);
    ASSERT_FALSE(ended) << "kvmenu ended before it was stopped";
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string left = testfiles::readFile(dir.path / "OUT.kvh");
    EXPECT_GE(left.size(), static_cast<std::size_t>(killAt));
    EXPECT_LT(left.size(), whole.size());
    EXPECT_EQ(left, whole.substr(0, left.size())) << "the file holds bytes the run never wrote";
}

} // namespace
