// Runs commands round-robin, several times each, and prints for each command
// one line: the median wall time in seconds and the largest peak resident
// memory in KiB over its runs. Taking the commands in turn, rather than one
// after the other, lets the noise of the machine fall on all of them alike.
// Usage: measure RUNS -- COMMAND [ARGUMENTS...] [-- COMMAND [ARGUMENTS...]]...
// The commands' standard output and error go to /dev/null.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::vector<char*> argv;
    std::vector<double> seconds;
    long maxRss = 0;
};

bool runOnce(Command& command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(command.argv[0], command.argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure: %s failed\n", command.argv[0]);
        return false;
    }
    command.seconds.push_back(std::chrono::duration<double>(end - start).count());
    command.maxRss = std::max(command.maxRss, usage.ru_maxrss);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fputs("usage: measure RUNS -- COMMAND [ARGUMENTS...] [-- COMMAND [ARGUMENTS...]]...\n", stderr);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (!commands.empty())
                commands.back().argv.push_back(nullptr);
            commands.emplace_back();
        } else {
            commands.back().argv.push_back(argv[i]);
        }
    }
    commands.back().argv.push_back(nullptr);
    for (int run = 0; run < runs; ++run) {
        for (Command& command : commands) {
            if (!runOnce(command))
                return 1;
        }
    }
    for (Command& command : commands) {
        std::sort(command.seconds.begin(), command.seconds.end());
        std::printf("%.6f %ld\n", command.seconds[command.seconds.size() / 2], command.maxRss);
    }
    return 0;
}
