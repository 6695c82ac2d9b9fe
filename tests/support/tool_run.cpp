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

Outcome runKvmenu(const Invocation& invocation)
{
    testfiles::TempDir captures;
    const auto outPath = captures.path / "stdout";
    const auto errPath = captures.path / "stderr";
    const auto inPath = captures.path / "stdin";
    if (invocation.standardInput)
        testfiles::writeFile(inPath, *invocation.standardInput);

    std::vector<std::string> command = commandPrefix();
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int feed[2] = {-1, -1};
    if (invocation.standardInput && pipe(feed) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        if (chdir(invocation.workingDirectory.c_str()) != 0)
            _exit(126);
        setenv("WINEDEBUG", "-all", 1); // no emulator chatter on the error stream
        if (invocation.standardInput) {
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
        } else {
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, 0);
        }
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (invocation.memoryLimitBytes) {
            const rlimit limit{*invocation.memoryLimitBytes, *invocation.memoryLimitBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (invocation.standardInput) {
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
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        throw std::runtime_error("waitpid failed");

    Outcome outcome;
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.standardOutput = testfiles::readFile(outPath);
    outcome.errorStream = testfiles::readFile(errPath);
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

} // namespace toolrun
