#include "tool_run.h"

#include "files.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <sched.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace toolrun {

namespace {

// The program to run and, when the build is cross-compiled, the emulator in
// front of it (for example wine); both come from the build.
std::vector<std::string> commandPrefix()
{
    std::vector<std::string> prefix;
    const std::string emulator = KVMENU_EMULATOR;
    if (!emulator.empty())
        prefix.push_back(emulator);
    prefix.push_back(KVMENU_PATH);
    return prefix;
}

} // namespace

bool targetIsWindows()
{
    return KVMENU_TARGET_WINDOWS != 0;
}

bool targetIsEmulated()
{
    return std::string(KVMENU_EMULATOR).size() > 0;
}

namespace {

// A copy of the kvmenu under test in a folder of its own that every user
// may enter, for a run as another user: the build may lie in a checkout that
// only its owner can enter (root's home, a `mktemp -d` folder). Made once,
// removed when the tests end.
std::string programForAnyUser()
{
    static const testfiles::TempDir folder;
    static const std::string copy = [] {
        const std::filesystem::path program = folder.path / std::filesystem::path(KVMENU_PATH).filename();
        std::filesystem::permissions(folder.path, std::filesystem::perms(0755));
        std::filesystem::copy_file(KVMENU_PATH, program);
        std::filesystem::permissions(program, std::filesystem::perms(0755));
        return program.string();
    }();
    return copy;
}

std::vector<std::string> commandFor(const Invocation& invocation)
{
    std::vector<std::string> command = commandPrefix();
    if (invocation.userId)
        command.back() = programForAnyUser();
    if (invocation.programCopy) {
        const std::filesystem::path copy = invocation.workingDirectory / *invocation.programCopy;
        if (!std::filesystem::exists(copy))
            std::filesystem::copy_file(KVMENU_PATH, copy);
        command.back() = std::filesystem::absolute(copy).string();
    }
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());
    return command;
}

// Forks and runs kvmenu with the given descriptors as its standard streams.
pid_t spawn(const Invocation& invocation, int inputFd, int outputFd, int errorFd, int feedToClose)
{
    std::vector<std::string> command = commandFor(invocation);
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        if (invocation.userId) {
            const gid_t group = static_cast<gid_t>(*invocation.userId);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*invocation.userId) != 0)
                _exit(126);
        }
        // Private to the child, so that nothing it mounts is seen outside it.
        if (invocation.withoutProc &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("kvmenu-test", "/proc", "tmpfs", 0, "size=16k") != 0))
            _exit(notPrepared);
        if (chdir(invocation.workingDirectory.c_str()) != 0)
            _exit(126);
        setenv("WINEDEBUG", "-all", 1); // no emulator chatter on the error stream
        // As a shell starts a program: a signal this test ignores would
        // otherwise stay ignored across exec, and kvmenu must ignore it itself.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(inputFd, 0);
        dup2(outputFd, 1);
        dup2(errorFd, 2);
        for (const int fd : invocation.closedDescriptors)
            close(fd);
        if (feedToClose >= 0)
            close(feedToClose);
        if (invocation.memoryLimitBytes) {
            const rlimit limit{*invocation.memoryLimitBytes, *invocation.memoryLimitBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (invocation.fileSizeLimitBytes) {
            const rlimit limit{*invocation.fileSizeLimitBytes, *invocation.fileSizeLimitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (invocation.cpuSecondsLimit) {
            const rlimit limit{*invocation.cpuSecondsLimit, *invocation.cpuSecondsLimit};
            setrlimit(RLIMIT_CPU, &limit);
        }
        if (invocation.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

} // namespace

bool targetIsSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

int waitForExit(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        throw std::runtime_error("waitpid failed");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool hasEnded(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int startKvmenuProcess(const Invocation& invocation, int standardOutputFd, int errorStreamFd)
{
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = spawn(invocation, devNull, standardOutputFd, errorStreamFd, -1);
    close(devNull);
    return child;
}

namespace {

Outcome runOnce(const Invocation& invocation)
{
    testfiles::TempDir captures;
    const auto outPath = captures.path / "stdout";
    const auto errPath = captures.path / "stderr";
    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("cannot capture the console");

    pid_t child = -1;
    if (invocation.standardInput) {
        int feed[2] = {-1, -1};
        if (pipe(feed) != 0)
            throw std::runtime_error("pipe failed");
        child = spawn(invocation, feed[0], outFd, errFd, feed[1]);
        // A program that stops reading must not take the test run down.
        std::signal(SIGPIPE, SIG_IGN);
        close(feed[0]);
        const std::string& data = *invocation.standardInput;
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = write(feed[1], data.data() + written, data.size() - written);
            if (n <= 0)
                break; // the program stopped reading
            written += static_cast<std::size_t>(n);
        }
        close(feed[1]);
    } else if (invocation.standardInputFile) {
        const int inFd = open(invocation.standardInputFile->c_str(), O_RDONLY | O_CLOEXEC);
        if (inFd < 0)
            throw std::runtime_error("cannot open the standard input");
        child = spawn(invocation, inFd, outFd, errFd, -1);
        close(inFd);
    } else {
        child = startKvmenuProcess(invocation, outFd, errFd);
    }
    close(outFd);
    close(errFd);

    Outcome outcome;
    outcome.exitStatus = waitForExit(child);
    outcome.standardOutput = testfiles::readFile(outPath);
    outcome.errorStream = testfiles::readFile(errPath);
    return outcome;
}

// What wine prints when it could not start the program at all: on the
// standard output, that it could not; or, on the error stream and nothing
// else, that it lost its own server ("wine client error:0: recvmsg:
// Connection reset by peer"). kvmenu prints neither, and says its notice
// before it does anything.
bool wineCouldNotStart(const Outcome& outcome)
{
    if (!targetIsWindows())
        return false;
    if (outcome.errorStream.empty())
        return outcome.standardOutput.starts_with("Application could not be started");
    if (!outcome.standardOutput.empty())
        return false;
    for (std::size_t at = 0; at < outcome.errorStream.size();) {
        if (outcome.errorStream.compare(at, 18, "wine client error:") != 0)
            return false;
        const std::size_t end = outcome.errorStream.find('\n', at);
        at = end == std::string::npos ? outcome.errorStream.size() : end + 1;
    }
    return true;
}

} // namespace

bool someoneWaitsForALockOn(std::uint64_t inode)
{
    const std::string locks = testfiles::readFile("/proc/locks");
    std::string suffix = ":";
    suffix += std::to_string(inode);
    suffix += ' ';
    std::size_t start = 0;
    while (start < locks.size()) {
        std::size_t end = locks.find('\n', start);
        if (end == std::string::npos)
            end = locks.size();
        const std::string line = locks.substr(start, end - start);
        if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

WriteWatch::WriteWatch(const std::filesystem::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE) < 0)
        throw std::runtime_error("cannot watch " + path.string());
}

WriteWatch::~WriteWatch()
{
    close(fd_);
}

bool WriteWatch::openedForWriting() const
{
    alignas(inotify_event) char events[4096];
    return read(fd_, events, sizeof events) > 0;
}

StalledRun::StalledRun(const std::vector<std::string>& arguments, const std::filesystem::path& dir)
{
    int errorPipe[2] = {-1, -1};
    if (pipe(errorPipe) != 0 || fcntl(errorPipe[1], F_SETPIPE_SZ, 4096) != 4096)
        throw std::runtime_error("cannot make a pipe of one page");
    const int devNull = open("/dev/null", O_WRONLY);
    pid = startKvmenuProcess({arguments, dir}, devNull, errorPipe[1]);
    close(devNull);
    close(errorPipe[1]);
    errorStream_ = errorPipe[0];
    std::size_t input = 0;
    while (input + 1 < arguments.size() && arguments[input].starts_with("--"))
        ++input;
    const std::string announcement = "Processing file " + arguments.at(input) + " ...\r\n";
    std::string console;
    char buffer[512];
    while (console.find(announcement) == std::string::npos) {
        const ssize_t n = read(errorStream_, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("kvmenu ended before it announced its input");
        console.append(buffer, static_cast<std::size_t>(n));
    }
}

StalledRun::~StalledRun()
{
    if (!ended_)
        stop();
    close(errorStream_);
}

int StalledRun::stop()
{
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ended_ = true;
    return status;
}

bool StalledRun::ended(int& status)
{
    ended_ = ended_ || waitpid(pid, &status, WNOHANG) == pid;
    return ended_;
}

std::string StalledRun::readToTheEnd()
{
    std::string console;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(errorStream_, buffer, sizeof buffer)) > 0;)
        console.append(buffer, static_cast<std::size_t>(n));
    return console;
}

TracedRun::TracedRun(Invocation invocation, int standardOutputFd, int errorStreamFd)
{
    invocation.traced = true;
    pid = startKvmenuProcess(invocation, standardOutputFd, errorStreamFd);
    // The stop at its exec, where tracing starts; it dies with this process.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ended_ = true;
        skipReason = "this machine does not let a test trace its child (ptrace)";
    }
}

TracedRun::~TracedRun()
{
    if (!ended_) {
        kill(pid, SIGKILL);
        finish();
    }
}

namespace {

// Whether the system call `call` enters is an open with write access, in the
// calls of a 64-bit x86 program or of a 32-bit one (the i686 build), whose
// numbers are their own.
bool opensForWriting(const __ptrace_syscall_info& call)
{
    std::uint64_t flags = O_RDONLY;
    if (call.arch == AUDIT_ARCH_X86_64 && call.entry.nr == SYS_openat)
        flags = call.entry.args[2];
    else if (call.arch == AUDIT_ARCH_X86_64 && call.entry.nr == SYS_open)
        flags = call.entry.args[1];
    else if (call.arch == AUDIT_ARCH_I386 && call.entry.nr == 295) // openat
        flags = call.entry.args[2];
    else if (call.arch == AUDIT_ARCH_I386 && call.entry.nr == 5) // open
        flags = call.entry.args[1];
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Whether the system call `call` enters renames a file, by any of the calls
// that do, as `opensForWriting` tells.
bool renames(const __ptrace_syscall_info& call)
{
    const std::uint64_t nr = call.entry.nr;
    if (call.arch == AUDIT_ARCH_X86_64)
        return nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2;
    return call.arch == AUDIT_ARCH_I386 && (nr == 38 || nr == 302 || nr == 353); // rename, renameat, renameat2
}

} // namespace

bool TracedRun::holdAtOpenForWriting()
{
    return holdAt(Call::openForWriting);
}

bool TracedRun::holdAtRename()
{
    return holdAt(Call::rename);
}

bool TracedRun::holdAt(Call held)
{
    const auto isTheCall = held == Call::rename ? renames : opensForWriting;
    int signal = 0;
    for (;;) {
        int status = 0;
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0 || waitpid(pid, &status, 0) != pid)
            throw std::runtime_error("lost the traced kvmenu");
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the run itself, handed on.
            signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call) <= 0 ||
            call.op != PTRACE_SYSCALL_INFO_ENTRY || !isTheCall(call))
            continue;
        return true;
    }
}

int TracedRun::finish()
{
    if (ended_)
        return status_;
    ptrace(PTRACE_DETACH, pid, nullptr, 0);
    ended_ = true;
    status_ = waitForExit(pid);
    return status_;
}

Outcome runProcess(const Invocation& invocation)
{
    // Now and then, with other tests starting wine beside it, wine fails to
    // load the program it was given, or loses its server before the program
    // begins. kvmenu did not run, so nothing changed: start it again. A
    // third failure in a row is left for the test.
    Outcome outcome = runOnce(invocation);
    for (int attempt = 1; attempt < 3 && wineCouldNotStart(outcome); ++attempt) {
        usleep(200 * 1000);
        outcome = runOnce(invocation);
    }
    return outcome;
}

std::string expectedNotice()
{
    return testfiles::crlf("RUVADOV1 1.0: The DURUDE quick start help generator.\n"
                           "Written by the DORERE developers, 2026.\n"
                           "\n"
                           "\n"
                           "Please send bugs and comments to:\n"
                           "The DORERE developers\n"
                           "1 Example Road\n"
                           "Exampleton\n"
                           "\n"
                           "Or Electronically at:\n"
                           "\n"
                           "Example Mail: dorere@example.org\n"
                           "Example Post: dorere@example.com\n"
                           "Example Net: dorere@example.net\n"
                           "\n");
}

std::string goodRunConsole(const std::string& input, const std::string& output, const std::string& warnings)
{
    return expectedNotice() + testfiles::crlf("Processing file " + input + " ...\n" + warnings +
                                              "output written to file " + output + "\n");
}

} // namespace toolrun
