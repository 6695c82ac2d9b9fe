// kvmenu run as a process where the author's work is what the case is
// about: the one way in which the output is opened, whoever else holds or
// changes the file meanwhile (a lease, a swapped link, a file that cannot be
// read, the console, a second node of the input's device), the refusal of
// a file that holds the author's text, and --update, which must leave the
// old file as it was whatever ends it.
#include "expected_topics.h"
#include "failing_disk.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using expected::goTopics;
using nebuild::Bytes;
using nebuild::goMenu;
using testfiles::crlf;
using toolrun::pollUntil;
using toolrun::WriteWatch;
namespace fs = std::filesystem;

const std::string program = "MZ and the rest of another program";
constexpr unsigned nobody = 65534;

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The whole error stream of a run refused before it reads its input.
std::string refusal(const std::string& outName, const std::string& why)
{
    return toolrun::expectedNotice() + crlf("Error: output file " + outName + " " + why + ", exiting . . .\n");
}

std::string authorsTextRefusal(const std::string& outName)
{
    return toolrun::expectedNotice() +
           crlf("Error: output file " + outName + " holds text that kvmenu did not write, exiting . . .\n"
                "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n");
}

bool endsWith(const std::string& whole, const std::string& end)
{
    return whole.size() >= end.size() && whole.compare(whole.size() - end.size(), end.size(), end) == 0;
}

// `helpSource` with a line of the author's after the first paragraph of
// every `every`th topic, from the first on; `lines` gets those lines.
std::string withAuthorsLines(const std::string& helpSource, std::size_t every, std::vector<std::string>& lines)
{
    const std::string paragraph = "    This topics tells about menu option \"";
    std::string edited;
    std::size_t from = 0;
    std::size_t count = 0;
    for (std::size_t at = helpSource.find(paragraph); at != std::string::npos;
         at = helpSource.find(paragraph, at + 1)) {
        if (count++ % every != 0)
            continue;
        const std::size_t lineEnd = helpSource.find("\r\n", at) + 2;
        const std::string line = "    The author's words, number " + std::to_string(lines.size()) + ".";
        edited += helpSource.substr(from, lineEnd - from) + line + "\r\n";
        lines.push_back(line);
        from = lineEnd;
    }
    return edited + helpSource.substr(from);
}

int openConsole(const fs::path& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The help source kvmenu writes for `input`, from a run of its own.
std::string freshOutput(const Bytes& input)
{
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", input);
    if (toolrun::runProcess({{"IN.EXE", "OUT.kvh"}, dir.path}).exitStatus != 0)
        throw std::runtime_error("a fresh run failed");
    return testfiles::readFile(dir.path / "OUT.kvh");
}

// A read lease on a file, as a file server holds one: the system tells the
// holder (with SIGIO) when another process opens the file for writing, and
// this holder then lets go at once, so that the opener goes on.
volatile std::sig_atomic_t leaseBreaks = 0;
volatile int leasedFile = -1;

void letGoOfTheLease(int)
{
    fcntl(leasedFile, F_SETLEASE, F_UNLCK);
    leaseBreaks = leaseBreaks + 1;
}

class ReadLease {
public:
    explicit ReadLease(const fs::path& path)
    {
        struct sigaction action {};
        action.sa_handler = letGoOfTheLease;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGIO, &action, &before_);
        leaseBreaks = 0;
        leasedFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (leasedFile < 0 || fcntl(leasedFile, F_SETLEASE, F_RDLCK) != 0)
            skipReason = std::string("no lease on ") + path.string() + ": " + std::strerror(errno);
    }
    ~ReadLease()
    {
        close(leasedFile);
        leasedFile = -1;
        sigaction(SIGIO, &before_, nullptr);
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    bool broken() const { return leaseBreaks != 0; }
    bool held() const { return fcntl(leasedFile, F_GETLEASE) == F_RDLCK; }

    std::string skipReason; // empty when the lease is held

private:
    struct sigaction before_ {};
};

TEST(OutputDoor, LeaseOnAProgramIsNeverBroken)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX leases";
    // `kvmenu A.EXE B.EXE` while a file server holds a lease on B.EXE: the
    // program is refused without a write open, which would break the lease.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "A.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "B.EXE", program);
    const ReadLease lease(dir.path / "B.EXE");
    if (!lease.skipReason.empty())
        GTEST_SKIP() << lease.skipReason;
    const WriteWatch writes(dir.path / "B.EXE");
    const toolrun::Outcome outcome = toolrun::runProcess({{"A.EXE", "B.EXE"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, refusal("B.EXE", "is an executable"));
    EXPECT_EQ(testfiles::readFile(dir.path / "B.EXE"), program);
    EXPECT_FALSE(writes.openedForWriting());
    EXPECT_FALSE(lease.broken());
    EXPECT_TRUE(lease.held());
}

TEST(OutputDoor, LeaseOnAnOutputStillLetsRunsTakeTurns)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX leases and locks";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "BIG.EXE", nebuild::warningMenus(200));
    testfiles::writeFile(dir.path / "SMALL.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "OUT.kvh", expected::olderOutput(1000));
    const ReadLease lease(dir.path / "OUT.kvh");
    if (!lease.skipReason.empty())
        GTEST_SKIP() << lease.skipReason;
    // The first run breaks the lease when it opens the file for writing and
    // stalls in the middle of its output; the second must wait for its lock.
    toolrun::StalledRun first({"BIG.EXE", "OUT.kvh"}, dir.path);
    EXPECT_TRUE(lease.broken());
    const int console = openConsole(dir.path / "console");
    const pid_t second = toolrun::startKvmenuProcess({{"SMALL.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
    int status = 0;
    bool secondEnded = false;
    pollUntil([&] {
        secondEnded = waitpid(second, &status, WNOHANG) == second;
        return secondEnded || toolrun::someoneWaitsForALockOn(info.st_ino);
    });
    ASSERT_FALSE(secondEnded) << "the second run wrote beside the first";
    first.stop();
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
    EXPECT_EQ(testfiles::readFile(dir.path / "console"), toolrun::goodRunConsole("SMALL.EXE", "OUT.kvh"));
}

// A process of another program, named `name`, that holds a lock on `path`
// as kvmenu takes it, until this ends.
class ForeignLock {
public:
    ForeignLock(const fs::path& path, const char* name)
    {
        int ready[2] = {-1, -1};
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_NAME, name);
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &byte, 1);
            close(release_[1]);
            (void)!read(release_[0], &byte, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 'n';
        if (read(ready[0], &byte, 1) != 1 || byte != 'y')
            throw std::runtime_error("the lock's holder could not take it");
        close(ready[0]);
    }
    ~ForeignLock() { letGo(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    void letGo()
    {
        if (release_[1] < 0)
            return;
        close(release_[1]);
        release_[1] = -1;
        waitpid(pid, nullptr, 0);
    }

    pid_t pid = -1;

private:
    int release_[2] = {-1, -1};
};

TEST(OutputDoor, RunThatWaitsForALockSaysWhoHoldsIt)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "reads the native run's POSIX locks";
    // Anyone who may read the file may lock it: a run that waits names the
    // process and its program where that is not kvmenu.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "BIG.EXE", nebuild::warningMenus(200));
    testfiles::writeFile(dir.path / "SMALL.EXE", nebuild::exeWithMenus({goMenu()}));
    const std::string notice = toolrun::expectedNotice();
    const std::string rest = toolrun::goodRunConsole("SMALL.EXE", "OUT.kvh").substr(notice.size());
    for (const bool byKvmenu : {false, true}) {
        SCOPED_TRACE(byKvmenu ? "another kvmenu run" : "another program");
        testfiles::writeFile(dir.path / "OUT.kvh", expected::olderOutput(1000));
        std::optional<ForeignLock> editor;
        std::optional<toolrun::StalledRun> first;
        std::string waiting = "Waiting for another kvmenu run on OUT.kvh ...\n";
        if (byKvmenu) {
            first.emplace(std::vector<std::string>{"BIG.EXE", "OUT.kvh"}, dir.path);
        } else {
            editor.emplace(dir.path / "OUT.kvh", "editor");
            waiting = "Waiting for process " + std::to_string(editor->pid) +
                      " (editor), which holds a lock on OUT.kvh ...\n";
        }
        const int console = openConsole(dir.path / "console");
        const pid_t second = toolrun::startKvmenuProcess({{"SMALL.EXE", "OUT.kvh"}, dir.path}, console, console);
        close(console);
        ASSERT_TRUE(pollUntil([&] {
            return testfiles::readFile(dir.path / "console").find("Waiting for") != std::string::npos ||
                   toolrun::hasEnded(second);
        }));
        if (first)
            first->stop();
        else
            editor->letGo();
        EXPECT_EQ(toolrun::waitForExit(second), 0);
        EXPECT_EQ(testfiles::readFile(dir.path / "console"), notice + crlf(waiting) + rest);
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
    }
}

TEST(OutputDoor, PathTurnedAtTheOpenForWritingIsNeverAFileWrittenUnchecked)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "holds the native run at its open with ptrace";
    // The output's path is a link; the run is held at the very system call
    // that opens it for writing, after every check, and the link is turned
    // to another file meanwhile. Whatever the run then does (write the file
    // it checked, or look again and refuse), the file the link names now is
    // neither changed nor opened for writing.
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    const std::string older = expected::olderOutput(1000);
    struct Case {
        const char* what;
        std::string firstFile; // what the link names while the run checks it
        std::string laterFile; // what it names once the run opens it
        std::string refusal;   // the error stream of a run that refuses it
    };
    const Case cases[] = {
        {"an older output, then a program", "OLD.kvh", "PROG.EXE", refusal("OUT.kvh", "is an executable")},
        {"the null device, then a program", "/dev/null", "PROG.EXE", refusal("OUT.kvh", "is an executable")},
        {"the null device, then the input", "/dev/null", "IN.EXE", refusal("OUT.kvh", "is the input file")},
        {"an older output, then the author's text", "OLD.kvh", "NOTES.TXT", authorsTextRefusal("OUT.kvh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        testfiles::writeFile(dir.path / "OLD.kvh", older);
        testfiles::writeFile(dir.path / "PROG.EXE", program);
        testfiles::writeFile(dir.path / "NOTES.TXT", "notes\n");
        fs::create_symlink(c.firstFile, dir.path / "OUT.kvh");
        const WriteWatch laterWrites(dir.path / c.laterFile);
        const int console = openConsole(dir.path / "console");
        toolrun::TracedRun run({{"IN.EXE", "OUT.kvh"}, dir.path}, console, console);
        close(console);
        if (!run.skipReason.empty())
            GTEST_SKIP() << run.skipReason;
        ASSERT_TRUE(run.holdAtOpenForWriting()) << "kvmenu ended without opening its output";
        fs::create_symlink(c.laterFile, dir.path / "NEW");
        fs::rename(dir.path / "NEW", dir.path / "OUT.kvh");
        const int status = run.finish();
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.EXE"), text(input));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.EXE"), program);
        EXPECT_EQ(testfiles::readFile(dir.path / "NOTES.TXT"), "notes\n");
        EXPECT_FALSE(laterWrites.openedForWriting()) << c.laterFile << " was opened for writing";
        const std::string consoleText = testfiles::readFile(dir.path / "console");
        if (status == 0) {
            // The checked file written, though the path has left it.
            EXPECT_EQ(consoleText, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
            if (c.firstFile == "OLD.kvh") {
                EXPECT_EQ(testfiles::readFile(dir.path / "OLD.kvh"), expected::banner() + goTopics());
            }
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(consoleText, c.refusal);
            EXPECT_EQ(testfiles::readFile(dir.path / "OLD.kvh"), older);
        }
    }
}

TEST(OutputDoor, ProgramThatCannotBeReadIsNotWrittenBlind)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX users and modes";
    if (geteuid() != 0)
        GTEST_SKIP() << "runs kvmenu as another user, which needs root";
    // A program of mode 0222, and kvmenu run by a user who may write it but
    // not read it, as root may not be shown.
    testfiles::TempDir dir;
    fs::permissions(dir.path, fs::perms(0755));
    testfiles::writeFile(dir.path / "A.EXE", nebuild::exeWithMenus({goMenu()}));
    fs::permissions(dir.path / "A.EXE", fs::perms(0644));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string console;
    };
    const std::string unreadable = refusal("B.EXE", "cannot be read to be checked");
    const Case cases[] = {
        {{"A.EXE", "B.EXE"}, 1, unreadable},
        {{"--update", "A.EXE", "B.EXE"}, 1, unreadable},
        // Asked for: written over, as it could not be looked at.
        {{"--force", "A.EXE", "B.EXE"}, 0, toolrun::goodRunConsole("A.EXE", "B.EXE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testfiles::writeFile(dir.path / "B.EXE", program);
        fs::permissions(dir.path / "B.EXE", fs::perms(0222));
        const WriteWatch writes(dir.path / "B.EXE");
        toolrun::Invocation asNobody{c.arguments, dir.path};
        asNobody.userId = nobody;
        const toolrun::Outcome outcome = toolrun::runProcess(asNobody);
        EXPECT_EQ(outcome.exitStatus, c.status);
        EXPECT_EQ(outcome.errorStream, c.console);
        if (c.status == 0) {
            EXPECT_EQ(testfiles::readFile(dir.path / "B.EXE"), expected::banner() + goTopics());
        } else {
            EXPECT_EQ(testfiles::readFile(dir.path / "B.EXE"), program);
            EXPECT_FALSE(writes.openedForWriting());
        }
        EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"A.EXE", "B.EXE"}));
    }
}

TEST(OutputDoor, ConsoleThroughAPipeIsNeverTheOutput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/stdout and /dev/stderr";
    // `kvmenu X.EXE /dev/stderr 2>&1 | cat`: the output would be the pipe
    // that the console goes to. The message goes to the console stream that
    // is not the output, and nowhere when both are.
    struct Case {
        const char* what;
        std::string output;
        bool standardOutputIsThePipe;
        bool errorStreamIsThePipe;
    };
    const Case cases[] = {
        {"both streams one pipe, the output the error stream", "/dev/stderr", true, true},
        {"both streams one pipe, the output the standard output", "/dev/stdout", true, true},
        {"the standard output a pipe and the output", "/dev/stdout", true, false},
        {"the error stream a pipe and the output", "/dev/stderr", false, true},
    };
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::warningMenus(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipeFds[2] = {-1, -1};
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const int file = openConsole(dir.path / "console");
        const pid_t child = toolrun::startKvmenuProcess({{"IN.EXE", c.output}, dir.path},
                                                        c.standardOutputIsThePipe ? pipeFds[1] : file,
                                                        c.errorStreamIsThePipe ? pipeFds[1] : file);
        close(pipeFds[1]);
        close(file);
        std::string piped;
        char buffer[4096];
        for (ssize_t n = 0; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            piped.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        EXPECT_EQ(toolrun::waitForExit(child), 1);
        const std::string line = crlf("Error: output file " + c.output + " is also the console, exiting . . .\n");
        const std::string notice = toolrun::expectedNotice();
        const std::string console = testfiles::readFile(dir.path / "console");
        if (c.standardOutputIsThePipe && c.errorStreamIsThePipe) {
            EXPECT_EQ(piped, notice);
            EXPECT_EQ(console, "");
        } else if (c.errorStreamIsThePipe) {
            EXPECT_EQ(piped, notice);
            EXPECT_EQ(console, line);
        } else {
            EXPECT_EQ(piped, "");
            EXPECT_EQ(console, notice + line);
        }
    }
}

TEST(OutputDoor, DeviceIsKnownByItsNumberThroughAnyNode)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX device nodes";
    if (geteuid() != 0)
        GTEST_SKIP() << "makes a device node, which needs root";
    testfiles::TempDir dir;
    struct stat zero {};
    ASSERT_EQ(stat("/dev/zero", &zero), 0);
    ASSERT_EQ(mknod((dir.path / "ALIAS").c_str(), S_IFCHR | 0666, zero.st_rdev), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"/dev/zero", "ALIAS"}, "ALIAS"},
        {{"ALIAS", "/dev/zero"}, "/dev/zero"},
        // The null device keeps nothing, yet it is still the input.
        {{"/dev/null", "/dev/null"}, "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const toolrun::Outcome outcome = toolrun::runProcess({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, refusal(c.output, "is the input file"));
    }
}

TEST(OutputDoor, TwoDevicesAreTwoFiles)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX device nodes";
    // Devices of one major number and of neighbouring minor ones: only the
    // whole number makes a device the input.
    testfiles::TempDir dir;
    const std::vector<std::string> pairs[] = {{"/dev/zero", "/dev/null"}, {"/dev/random", "/dev/urandom"}};
    for (const std::vector<std::string>& arguments : pairs) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const toolrun::Outcome outcome = toolrun::runProcess({arguments, dir.path});
        // The input is no program, which is said once it is read.
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.errorStream.find("is the input file"), std::string::npos) << outcome.errorStream;
        EXPECT_EQ(outcome.errorStream.rfind(toolrun::expectedNotice() + crlf("Processing file " + arguments[0] +
                                                                            " ...\n"),
                                            0),
                  0u)
            << outcome.errorStream;
    }
}

TEST(OutputDoor, BlockDeviceInputIsKnownThroughASecondNode)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX device nodes";
    if (geteuid() != 0)
        GTEST_SKIP() << "makes a device node, which needs root";
    // The input is a disk holding a program; a second node of the disk, in
    // another folder, is named as the output: written, it would destroy the
    // input.
    testfiles::TempDir images;
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    const testfiles::LoopDevice disk(images.path, input);
    if (!disk.skipReason.empty())
        GTEST_SKIP() << disk.skipReason;
    struct stat device {};
    ASSERT_EQ(stat(disk.path.c_str(), &device), 0);
    testfiles::TempDir dir;
    ASSERT_EQ(mknod((dir.path / "DISK").c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    const std::string before = testfiles::readFile(disk.path);
    const toolrun::Outcome outcome = toolrun::runProcess({{disk.path, "DISK"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, refusal("DISK", "is the input file"));
    EXPECT_EQ(testfiles::readFile(disk.path), before);
}

TEST(OutputDoor, ForceOverAFileThatCannotBeReadWaitsForTheLock)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX locks and modes";
    // A file of mode 0222 is checked by who it is alone, yet it is still
    // locked before it is written: the run waits for the lock's holder.
    const bool root = geteuid() == 0;
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    testfiles::writeFile(dir.path / "OUT.kvh", "The author's text.\r\n");
    if (root) {
        ASSERT_EQ(chown(dir.path.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown((dir.path / "OUT.kvh").c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod((dir.path / "IN.EXE").c_str(), 0644), 0);
    }
    ASSERT_EQ(chmod((dir.path / "OUT.kvh").c_str(), 0222), 0);
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
    const int held = open((dir.path / "OUT.kvh").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    toolrun::Invocation run{{"-q", "--force", "IN.EXE", "OUT.kvh"}, dir.path};
    if (root)
        run.userId = nobody;
    const int console = openConsole(dir.path / "console");
    const pid_t child = toolrun::startKvmenuProcess(run, console, console);
    close(console);
    int status = 0;
    bool ended = false;
    pollUntil([&] {
        ended = waitpid(child, &status, WNOHANG) == child;
        return ended || toolrun::someoneWaitsForALockOn(info.st_ino);
    });
    struct stat waiting {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &waiting), 0);
    EXPECT_EQ(waiting.st_size, info.st_size) << "the file was written while its lock was held";
    close(held);
    ASSERT_FALSE(ended) << "the run wrote the file without its lock";
    EXPECT_EQ(toolrun::waitForExit(child), 0);
    // Readable again, for a runner who is not root.
    ASSERT_EQ(chmod((dir.path / "OUT.kvh").c_str(), 0644), 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
}

TEST(OutputDoor, AuthorsTextIsNeitherWrittenOverNorOpenedForWriting)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "watches the file with inotify";
    // Files that hold the author's text: refused by a plain run before the
    // file is opened for writing, written over with --force.
    std::vector<std::string> lines;
    const std::string older = expected::olderOutput(2000);
    std::string lineFeedsOnly = older;
    for (std::size_t at = lineFeedsOnly.find("\r\n"); at != std::string::npos; at = lineFeedsOnly.find("\r\n", at))
        lineFeedsOnly.erase(at, 1);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"an older output with a line of the author's", withAuthorsLines(older, 3, lines)},
        {"an older output an editor turned to LF line ends", lineFeedsOnly},
        {"notes of the author's", "notes\n"},
        {"an older output with the author's last line, without its line end", older + "    More words"},
    };
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "OUT.kvh", c.file);
        {
            const WriteWatch writes(dir.path / "OUT.kvh");
            const toolrun::Outcome outcome = toolrun::runProcess({{"IN.EXE", "OUT.kvh"}, dir.path});
            EXPECT_EQ(outcome.exitStatus, 1);
            EXPECT_EQ(outcome.standardOutput, "");
            EXPECT_EQ(outcome.errorStream, authorsTextRefusal("OUT.kvh"));
            EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == c.file) << "the file was changed";
            EXPECT_FALSE(writes.openedForWriting());
        }
        const toolrun::Outcome forced = toolrun::runProcess({{"--force", "IN.EXE", "OUT.kvh"}, dir.path});
        EXPECT_EQ(forced.exitStatus, 0);
        EXPECT_EQ(forced.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
        EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
    }
}

TEST(OutputDoor, ForceNeverWritesOverTheInputOrAProgram)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "watches the files with inotify";
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::string why;
    };
    const Case cases[] = {
        {{"--force", "IN.EXE", "IN.EXE"}, "IN.EXE", "is the input file"},
        {{"--force", "IN.EXE", "HARD"}, "HARD", "is the input file"},
        {{"--force", "IN.EXE", "PROG.EXE"}, "PROG.EXE", "is an executable"},
        {{"--force", "IN.EXE", "LINK"}, "LINK", "is an executable"},
    };
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", input);
    testfiles::writeFile(dir.path / "PROG.EXE", program);
    fs::create_hard_link(dir.path / "IN.EXE", dir.path / "HARD");
    fs::create_symlink("PROG.EXE", dir.path / "LINK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const WriteWatch inputWrites(dir.path / "IN.EXE");
        const WriteWatch programWrites(dir.path / "PROG.EXE");
        const toolrun::Outcome outcome = toolrun::runProcess({c.arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.errorStream, refusal(c.output, c.why));
        EXPECT_FALSE(inputWrites.openedForWriting());
        EXPECT_FALSE(programWrites.openedForWriting());
    }
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.EXE"), text(input));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.EXE"), program);
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"HARD", "IN.EXE", "LINK", "PROG.EXE"}));
}

// How many bytes process `pid` has handed to write() so far; -1 once it is
// gone.
long long bytesWrittenBy(pid_t pid)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buffer[n] = '\0';
    const char* field = std::strstr(buffer, "wchar: ");
    return field == nullptr ? -1 : std::atoll(field + 7);
}

TEST(UpdatedHelpSource, KilledUpdateLeavesTheOldFileAndNothingBeside)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stops the run with a POSIX signal";
    // A large help source of the author's, updated for the next version of
    // its program (ten menus fewer) and killed at pseudo-random points of
    // the update's writing: every time, the old file is as it was and the
    // folder holds nothing else; a kill after the new file took its place
    // finds the whole new file.
    std::vector<std::string> lines;
    const std::string old = withAuthorsLines(freshOutput(nebuild::warningMenus(200)), 997, lines);
    ASSERT_GT(old.size(), 3'000'000u);
    const Bytes next = nebuild::warningMenus(190);
    const std::string fresh = freshOutput(next);

    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", next);
    testfiles::writeFile(dir.path / "OUT.kvh", old);
    const std::vector<std::string> files{"IN.EXE", "OUT.kvh"};

    // The whole update, to know its bytes.
    testfiles::TempDir whole;
    testfiles::writeFile(whole.path / "IN.EXE", next);
    testfiles::writeFile(whole.path / "OUT.kvh", old);
    const toolrun::Outcome done = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, whole.path});
    ASSERT_EQ(done.exitStatus, 0);
    ASSERT_TRUE(endsWith(done.errorStream, crlf("output written to file OUT.kvh\n")));
    const std::string updated = testfiles::readFile(whole.path / "OUT.kvh");
    for (const std::string& line : lines)
        EXPECT_NE(updated.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(filesIn(whole.path), files);

    std::mt19937 random(25);
    std::uniform_int_distribution<long long> killPoint(0, static_cast<long long>(fresh.size() + updated.size()));
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int keptOld = 0;
    for (int round = 0; round < 20; ++round) {
        const long long at = killPoint(random);
        SCOPED_TRACE("killed after " + std::to_string(at) + " bytes written");
        const pid_t child =
            toolrun::startKvmenuProcess({{"--update", "IN.EXE", "OUT.kvh"}, dir.path}, devNull, devNull);
        // Polled without a pause: the whole update takes milliseconds.
        int status = 0;
        bool ended = false;
        for (;;) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (ended || bytesWrittenBy(child) >= at)
                break;
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_EQ(filesIn(dir.path), files);
        const std::string left = testfiles::readFile(dir.path / "OUT.kvh");
        if (left == old) {
            ++keptOld;
            continue;
        }
        EXPECT_TRUE(left == updated) << "a killed update left " << left.size() << " bytes of neither file";
        testfiles::writeFile(dir.path / "OUT.kvh", old);
    }
    close(devNull);
    EXPECT_GE(keptOld, 10) << "too few kills came before the update was done";
}

// A small file system of `size` bytes, mounted on a new folder of `dir`
// where the machine allows it; unmounted when this ends.
class SmallDisk {
public:
    SmallDisk(const fs::path& dir, const std::string& size) : path(dir / "disk")
    {
        fs::create_directory(path);
        if (mount("kvmenu-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            skipReason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (skipReason.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    fs::path path;
    std::string skipReason; // empty when it is mounted
};

// An older help source of about 40 KB whose every topic holds a line of the
// author's: all of them are kept, at the end, by an update for a program
// with other menus, which makes the update some 60 KB longer than the
// fresh topics.
std::string oldNotesOfManyTopics()
{
    std::vector<std::string> lines;
    return withAuthorsLines(expected::olderOutput(40'000), 1, lines);
}

// Runs `invocation` (an update of OUT.kvh in its folder, which holds
// IN.EXE and `old`) and expects it failed as a write, with `old` as it was
// and nothing beside it.
void expectFailedUpdate(const toolrun::Invocation& invocation, const std::string& old)
{
    const toolrun::Outcome outcome = toolrun::runProcess(invocation);
    EXPECT_EQ(outcome.exitStatus, 1) << "killed by a signal when it is 128 and more";
    EXPECT_TRUE(endsWith(outcome.errorStream, crlf("Error: could not write output file OUT.kvh\n")))
        << outcome.errorStream.substr(outcome.errorStream.size() - std::min<std::size_t>(200, outcome.errorStream.size()));
    EXPECT_TRUE(testfiles::readFile(invocation.workingDirectory / "OUT.kvh") == old) << "the old file was changed";
    EXPECT_EQ(filesIn(invocation.workingDirectory), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
}

TEST(UpdatedHelpSource, WithoutProcTheFilesBesideHaveNamesAndGo)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "a Linux system without /proc";
    if (geteuid() != 0)
        GTEST_SKIP() << "hides /proc in a mount namespace, which needs root";
    if (toolrun::targetIsSanitized())
        GTEST_SKIP() << "the leak check at the end of a sanitized run needs /proc";
    // Without /proc a file beside the output cannot be made without a name
    // and named later: it is made under a name of its own, one file at a
    // time, and it goes however the run ends.
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    const std::string old = expected::banner() + goTopics() + "// The author's own line.\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Bytes input;
        int status;
        std::string file; // OUT.kvh after the run
    };
    const Case cases[] = {
        {"an update", {"--update", "IN.EXE", "OUT.kvh"}, input, 0, old},
        {"an update of a file that is no program", {"--update", "IN.EXE", "OUT.kvh"}, Bytes{'M', 'Z'}, 1, old},
        {"an update with a context map", {"--map", "--update", "IN.EXE", "OUT.kvh"}, input, 0, old},
        {"a plain run", {"--force", "IN.EXE", "OUT.kvh"}, input, 0, expected::banner() + goTopics()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        testfiles::writeFile(dir.path / "OUT.kvh", old);
        toolrun::Invocation run{c.arguments, dir.path};
        run.withoutProc = true;
        const toolrun::Outcome outcome = toolrun::runProcess(run);
        if (outcome.exitStatus == toolrun::notPrepared && outcome.errorStream.empty())
            GTEST_SKIP() << "cannot hide /proc in a mount namespace here";
        EXPECT_EQ(outcome.exitStatus, c.status) << outcome.errorStream;
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), c.file);
        std::vector<std::string> files{"IN.EXE", "OUT.kvh"};
        if (c.arguments.front() == "--map")
            files.insert(files.begin() + 1, "OUT.hm");
        EXPECT_EQ(filesIn(dir.path), files);
    }
}

TEST(UpdatedHelpSource, UpdateOverAFullDiskLeavesTheOldFile)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "mounts a Linux file system";
    if (geteuid() != 0)
        GTEST_SKIP() << "mounts a tmpfs, which needs root";
    const std::string old = oldNotesOfManyTopics();
    // 256 KiB, less the program and the old file: the fresh topics of 600
    // commands (some 250 KB) do not fit; those of 300 fit, but the update
    // does not fit beside them.
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"the fresh topics do not fit", nebuild::manyCommands(600)},
        {"the fresh topics fit, the update does not", nebuild::manyCommands(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        const SmallDisk disk(dir.path, "256k");
        if (!disk.skipReason.empty())
            GTEST_SKIP() << disk.skipReason;
        testfiles::writeFile(disk.path / "IN.EXE", c.input);
        testfiles::writeFile(disk.path / "OUT.kvh", old);
        expectFailedUpdate({{"--update", "IN.EXE", "OUT.kvh"}, disk.path}, old);
    }
}

TEST(UpdatedHelpSource, UpdatePastTheFileSizeLimitLeavesTheOldFile)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX file size limits";
    const std::string old = oldNotesOfManyTopics();
    const Bytes input = nebuild::manyCommands(600);
    const std::size_t freshSize = freshOutput(input).size();
    struct Case {
        const char* what;
        unsigned long long limit;
    };
    // The limit holds for the child's console files too, so it leaves room
    // for what the console gets.
    const Case cases[] = {
        {"the fresh topics past the limit", 100'000},
        {"the fresh topics within it, the update past it", freshSize + 10'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        testfiles::writeFile(dir.path / "OUT.kvh", old);
        toolrun::Invocation limited{{"--update", "IN.EXE", "OUT.kvh"}, dir.path};
        limited.fileSizeLimitBytes = c.limit;
        expectFailedUpdate(limited, old);
    }
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(UpdatedHelpSource, LinesOfAnyLengthAreTheAuthorsToWrite)
{
    // Lines of the author's far longer than what a line reader keeps of a
    // line, some of them of the look of kvmenu's: the process ends well and
    // gives them back.
    const Bytes input = nebuild::exeWithMenus(
        {nebuild::menuTemplate({nebuild::popup("&File", {nebuild::command("&Open"), nebuild::command("E&xit")})})});
    const std::string fresh = freshOutput(input);
    const std::string longText(5000, 'x');
    const std::size_t firstGroup = fresh.find("    /para\r\n    /link 1_File_Open,Open\r\n");
    ASSERT_NE(firstGroup, std::string::npos);
    struct Case {
        const char* what;
        std::string lines; // put before File's first link group
    };
    const Case cases[] = {
        {"a link to a topic below", "    /link 1_File_" + longText + ",Long\r\n"},
        {"a link to a topic below, in a paragraph of its own",
         "    /para\r\n    /link 1_File_" + longText + ",Long\r\n    /endpara\r\n\r\n"},
        {"a link to a topic elsewhere", "    /link 1_" + longText + ",Long\r\n"},
        {"a title", "    /title " + longText + "\r\n"},
        {"words", "    " + longText + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        std::string old = fresh;
        old.insert(firstGroup, c.lines);
        testfiles::writeFile(dir.path / "OUT.kvh", old);
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0) << "killed by a signal when it is 128 and more";
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == old) << "the author's lines did not come back";
    }
}

TEST(UpdatedHelpSource, UpdateKeepsTheOldModeAndGivesANewFileTheUmasks)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX file modes";
    std::vector<std::string> lines;
    const std::string old = withAuthorsLines(freshOutput(nebuild::exeWithMenus({goMenu()})), 1, lines);
    struct Case {
        const char* what;
        bool oldThere;
        mode_t umask;
        mode_t mode; // of the old file, and of the new one
    };
    const Case cases[] = {
        {"an old file of 0640", true, 022, 0640},
        {"an old file of 0600", true, 022, 0600},
        {"an old file of 0666", true, 077, 0666},
        {"no old file, umask 022", false, 022, 0644},
        {"no old file, umask 077", false, 077, 0600},
        {"no old file, umask 027", false, 027, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
        if (c.oldThere) {
            testfiles::writeFile(dir.path / "OUT.kvh", old);
            ASSERT_EQ(chmod((dir.path / "OUT.kvh").c_str(), c.mode), 0);
        }
        const mode_t before = umask(c.umask); // the child inherits it
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, dir.path});
        umask(before);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), c.oldThere ? old : expected::banner() + goTopics());
        EXPECT_EQ(modeOf(dir.path / "OUT.kvh"), c.mode);
        EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
    }
}

TEST(UpdatedHelpSource, UpdateThroughALinkUpdatesTheFileItNames)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX symbolic links";
    // The help source is kept in another folder and named through a link,
    // which a plain run writes through: the update puts the new file in the
    // place of the file the link names, and the link stays.
    std::vector<std::string> lines;
    const std::string old = withAuthorsLines(expected::olderOutput(2000), 2, lines);
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    fs::create_directory(dir.path / "docs");
    testfiles::writeFile(dir.path / "docs" / "EDIT.kvh", old);
    ASSERT_EQ(chmod((dir.path / "docs" / "EDIT.kvh").c_str(), 0640), 0);
    fs::create_symlink("docs/EDIT.kvh", dir.path / "OUT.kvh");
    const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path / "OUT.kvh")) << "the link was put out of its place";
    const std::string updated = testfiles::readFile(dir.path / "docs" / "EDIT.kvh");
    EXPECT_NE(updated.find("/topic 1_INDEX_Go\r\n"), std::string::npos) << "the file the link names was not updated";
    for (const std::string& line : lines)
        EXPECT_NE(updated.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(modeOf(dir.path / "docs" / "EDIT.kvh"), 0640u);
    EXPECT_EQ(filesIn(dir.path / "docs"), std::vector<std::string>{"EDIT.kvh"});
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh", "docs"}));
}

TEST(UpdatedHelpSource, UpdateRefusesWhatIsNoRegularFile)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX FIFOs and devices";
    // No new file can take the place of a FIFO or a device: the update is
    // refused before anything is opened for writing.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    ASSERT_EQ(mkfifo((dir.path / "OUT.fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.path / "NULL.kvh");
    // A reader waits on the FIFO, so that an open for writing would not
    // block and what is written would show.
    const int fifo = open((dir.path / "OUT.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    for (const std::string output : {"OUT.fifo", "/dev/null", "NULL.kvh"}) {
        SCOPED_TRACE(output);
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", output}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  refusal(output, "is no regular file, which --update needs to put a new one in its place"));
        char byte = 0;
        EXPECT_LE(read(fifo, &byte, 1), 0) << "the FIFO was written";
    }
    close(fifo);
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "NULL.kvh", "OUT.fifo"}));
}

TEST(UpdatedHelpSource, RunThatMeetsAnUpdateWaitsAndSeesWhatItWrote)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stalls a run on a POSIX pipe and reads its POSIX locks";
    // An update of an edited help source stalls in the middle of its topics,
    // holding the lock; a second run on the file waits for it, then meets
    // the file the update put in the old one's place: an update with the
    // same program, so the same bytes each time.
    const Bytes input = nebuild::warningMenus(200);
    std::vector<std::string> lines;
    const std::string old = withAuthorsLines(freshOutput(input), 997, lines);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string console; // with the waiting line, if any, taken out
    };
    const Case cases[] = {
        {"a second update", {"--update", "IN.EXE", "OUT.kvh"}, 0, ""},
        {"a plain run", {"IN.EXE", "OUT.kvh"}, 1, authorsTextRefusal("OUT.kvh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        testfiles::writeFile(dir.path / "OUT.kvh", old);
        struct stat info {};
        ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
        toolrun::StalledRun first({"--update", "IN.EXE", "OUT.kvh"}, dir.path);
        const int console = openConsole(dir.path / "console");
        const pid_t second = toolrun::startKvmenuProcess({c.arguments, dir.path}, console, console);
        close(console);
        int status = 0;
        bool secondEnded = false;
        pollUntil([&] {
            secondEnded = waitpid(second, &status, WNOHANG) == second;
            return secondEnded || toolrun::someoneWaitsForALockOn(info.st_ino);
        });
        ASSERT_FALSE(secondEnded) << "the second run did not wait for the update";
        first.readToTheEnd();
        ASSERT_TRUE(pollUntil([&] { return first.ended(status); }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(toolrun::waitForExit(second), c.status);
        EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == old) << "the author's file came back changed";
        EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh", "console"}));
        if (c.status != 0) {
            std::string said = testfiles::readFile(dir.path / "console");
            const std::string waiting = crlf("Waiting for another kvmenu run on OUT.kvh ...\n");
            if (const std::size_t at = said.find(waiting); at != std::string::npos)
                said.erase(at, waiting.size());
            EXPECT_EQ(said, c.console);
        }
    }
}

TEST(UpdatedHelpSource, UpdateThatMeetsAPlainRunWaitsAndUpdatesWhatItWrote)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stalls a run on a POSIX pipe and reads its POSIX locks";
    // A plain run over kvmenu's own older output stalls in the middle of its
    // topics, holding the lock; an update waits for it, then updates the
    // file as the plain run left it, which it read again under the lock:
    // no other program changed it meanwhile.
    const Bytes input = nebuild::warningMenus(200);
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", input);
    testfiles::writeFile(dir.path / "OUT.kvh", expected::olderOutput(1000));
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "OUT.kvh").c_str(), &info), 0);
    toolrun::StalledRun first({"IN.EXE", "OUT.kvh"}, dir.path);
    const int console = openConsole(dir.path / "console");
    const pid_t second = toolrun::startKvmenuProcess({{"-q", "--update", "IN.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    int status = 0;
    bool secondEnded = false;
    pollUntil([&] {
        secondEnded = waitpid(second, &status, WNOHANG) == second;
        return secondEnded || toolrun::someoneWaitsForALockOn(info.st_ino);
    });
    ASSERT_FALSE(secondEnded) << "the update did not wait for the plain run";
    first.readToTheEnd();
    ASSERT_TRUE(pollUntil([&] { return first.ended(status); }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(toolrun::waitForExit(second), 0);
    std::string said = testfiles::readFile(dir.path / "console");
    const std::string waiting = crlf("Waiting for another kvmenu run on OUT.kvh ...\n");
    if (const std::size_t at = said.find(waiting); at != std::string::npos)
        said.erase(at, waiting.size());
    // Quiet, it says only the warnings of the input's menus.
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    EXPECT_EQ(said.rfind(crlf("Warning: menu 200 is nested too deeply; the rest of it is dropped\n")),
              said.size() - crlf("Warning: menu 200 is nested too deeply; the rest of it is dropped\n").size());
    EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == freshOutput(input));
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh", "console"}));
}

TEST(UpdatedHelpSource, FileWrittenByAnotherProgramWhileAnUpdateWaitsIsKept)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stalls a run on a POSIX pipe";
    // The update stalls in the middle of its topics; another program,
    // which takes no lock, writes the old file in place meanwhile.
    const Bytes input = nebuild::warningMenus(200);
    std::vector<std::string> lines;
    const std::string old = withAuthorsLines(freshOutput(input), 997, lines);
    const std::string anothers = old + "// Written while the update waited.\r\n";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", input);
    testfiles::writeFile(dir.path / "OUT.kvh", old);
    toolrun::StalledRun update({"--update", "IN.EXE", "OUT.kvh"}, dir.path);
    testfiles::writeFile(dir.path / "OUT.kvh", anothers);
    const std::string said = update.readToTheEnd();
    int status = 0;
    ASSERT_TRUE(pollUntil([&] { return update.ended(status); }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(endsWith(said, crlf("Error: output file OUT.kvh was changed by another program during the update, "
                                    "which leaves it as it is now, exiting . . .\n")))
        << said.substr(said.size() - std::min<std::size_t>(300, said.size()));
    EXPECT_TRUE(testfiles::readFile(dir.path / "OUT.kvh") == anothers) << "the other program's write is gone";
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
}

TEST(UpdatedHelpSource, FileTheAuthorSavesDuringAnUpdateIsNotLost)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "stalls a run on a POSIX pipe";
    // The update stalls in the middle of its topics; meanwhile the author's
    // editor saves the help source as editors do, a new file renamed into
    // its place, or makes it where there was none. The update must not put
    // its file, made from what it read before, over that save.
    const Bytes input = nebuild::warningMenus(200);
    std::vector<std::string> oldLines;
    const std::string old = withAuthorsLines(expected::olderOutput(2000), 2, oldLines);
    const std::string savedLine = "    Words the author saved while the update ran.";
    const std::string saved = old + savedLine + "\r\n";
    struct Case {
        const char* what;
        bool oldThere;
    };
    for (const Case& c : {Case{"the old file saved again", true}, Case{"a file made where there was none", false}}) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", input);
        if (c.oldThere)
            testfiles::writeFile(dir.path / "OUT.kvh", old);
        toolrun::StalledRun run({"--update", "IN.EXE", "OUT.kvh"}, dir.path);
        testfiles::writeFile(dir.path / "SAVED.tmp", saved);
        fs::rename(dir.path / "SAVED.tmp", dir.path / "OUT.kvh");
        const std::string console = run.readToTheEnd();
        int status = 0;
        ASSERT_TRUE(pollUntil([&] { return run.ended(status); }));
        const std::string left = testfiles::readFile(dir.path / "OUT.kvh");
        EXPECT_NE(left.find("\r\n" + savedLine + "\r\n"), std::string::npos)
            << "the author's save is gone; the update ended with status " << WEXITSTATUS(status) << " and said: "
            << console.substr(console.size() - std::min<std::size_t>(200, console.size()));
    }
}

} // namespace
