#include "tool_run.h"

#include "files.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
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

std::vector<std::string> commandFor(const Invocation& invocation)
{
    std::vector<std::string> command = commandPrefix();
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
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

} // namespace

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

// What wine prints, on the standard output, when it could not start the
// program at all; kvmenu never prints it.
bool wineCouldNotStart(const Outcome& outcome)
{
    return targetIsWindows() && outcome.errorStream.empty() &&
           outcome.standardOutput.starts_with("Application could not be started");
}

} // namespace

Outcome runProcess(const Invocation& invocation)
{
    // Now and then, with other tests starting wine beside it, wine fails to
    // load the program it was given. kvmenu did not run, so nothing changed:
    // start it again. A third failure in a row is left for the test.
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
