// Runs commands round-robin, several times each, and prints for each command
// one line: the median wall time in seconds and the largest peak resident
// memory in KiB over its runs. Taking the commands in turn, rather than one
// after the other, lets the noise of the machine fall on all of them alike.
// Usage: measure RUNS -- [--fresh FILE] [--restore FROM TO]... [--stdout FILE] COMMAND [ARGUMENTS...] [-- ...]...
// With --fresh, FILE (the command's output) is removed before each of its
// runs, outside the timing, so that every run writes a new file; a folder is
// emptied instead. With --restore, the file TO is made a copy of FROM before
// each run, outside the timing, for a command that changes its file (an
// update). Before each run, outside the timing, the file system is
// made to write out what earlier runs left in memory, so that no run pays
// for the one before it. The
// commands' standard output goes to /dev/null unless --stdout names a file,
// which is then made anew for each run, as a shell's ">" makes it; standard
// error always goes to /dev/null.
//
// measure --drop-cache FILE... writes out what the file system holds in
// memory and then drops the cached pages of each FILE, so that its next
// reader reads it from the disk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Command {
    const char* fresh = nullptr;  // removed before each run
    const char* output = nullptr; // standard output, made anew for each run
    std::vector<std::pair<const char*, const char*>> restores; // copied before each run
    std::vector<char*> argv;
    std::vector<double> seconds;
    long maxRss = 0;
};

bool runOnce(Command& command)
{
    if (command.fresh != nullptr) {
        const std::filesystem::path fresh = command.fresh;
        const bool folder = std::filesystem::is_directory(fresh);
        std::filesystem::remove_all(fresh);
        if (folder)
            std::filesystem::create_directory(fresh);
    }
    for (const auto& [from, to] : command.restores)
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        const int out = command.output != nullptr ? open(command.output, O_WRONLY | O_CREAT | O_TRUNC, 0666) : devNull;
        dup2(out, 1);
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

// A program that was just written (built, copied, installed) stays in
// memory as its writer left it there, and this machine's kernel starts it
// faster or slower from there than from the pages that a read from the disk
// leaves, as every installed program has after a restart: up to a tenth of
// a small run. Programs compared with each other are dropped alike first.
int dropCaches(int count, char** files)
{
    sync();
    for (int i = 0; i < count; ++i) {
        const int file = open(files[i], O_RDONLY);
        if (file < 0 || posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::fprintf(stderr, "measure: cannot drop the cached pages of %s\n", files[i]);
            return 1;
        }
        close(file);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--drop-cache") == 0)
        return dropCaches(argc - 2, argv + 2);
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fputs("usage: measure RUNS -- [--fresh FILE] [--restore FROM TO]... [--stdout FILE] COMMAND [ARGUMENTS...]"
                   " [-- ...]...\n"
                   "       measure --drop-cache FILE...\n",
                   stderr);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (!commands.empty())
                commands.back().argv.push_back(nullptr);
            commands.emplace_back();
        } else if (commands.back().argv.empty() && std::strcmp(argv[i], "--fresh") == 0 && i + 1 < argc) {
            commands.back().fresh = argv[++i];
        } else if (commands.back().argv.empty() && std::strcmp(argv[i], "--restore") == 0 && i + 2 < argc) {
            commands.back().restores.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (commands.back().argv.empty() && std::strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
            commands.back().output = argv[++i];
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
