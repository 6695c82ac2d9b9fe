// Runs kvmenu, as a separate process or in this one, and captures all it does.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace toolrun {

struct Outcome {
    int exitStatus = -1;
    std::string standardOutput;
    std::string errorStream;
};

struct Invocation {
    std::vector<std::string> arguments;       // after the program name
    std::filesystem::path workingDirectory;
    std::optional<std::string> standardInput{}; // fed through a pipe when set
    // Address-space limit for the child, for out-of-memory runs.
    std::optional<unsigned long long> memoryLimitBytes{};
    // Limit on the size of the files the child writes (ulimit -f).
    std::optional<unsigned long long> fileSizeLimitBytes{};
    // Limit on the processor time of the child, in seconds (ulimit -t): a
    // bound on how a run's work grows, far above what it needs.
    std::optional<unsigned long long> cpuSecondsLimit{};
    // Standard descriptors (0, 1, 2) the child starts with closed, as
    // `<&- >&- 2>&-` leave them; what it writes there is lost.
    std::vector<int> closedDescriptors{};
    // The user (and group of the same number) the child runs as, which
    // needs root; its working directory must let that user in. The child is
    // a copy of kvmenu in a folder that user may enter.
    std::optional<unsigned> userId{};
    // Stops the child at its start for this process to trace (TracedRun).
    bool traced = false;
    // A file given as the standard input itself, as `< file` gives it.
    std::optional<std::filesystem::path> standardInputFile{};
    // A name in the working directory under which a copy of kvmenu is run,
    // as a program that stands among its own inputs.
    std::optional<std::string> programCopy{};
    // Runs the child in a mount namespace of its own whose /proc is an
    // empty folder, as on a system without /proc; needs root. The child
    // ends with status 125 before kvmenu starts where that cannot be made.
    bool withoutProc = false;
};

// The status of a child that could not be given what its Invocation asks
// for (withoutProc), before kvmenu started.
constexpr int notPrepared = 125;

// Runs the kvmenu under test as a separate process.
Outcome runProcess(const Invocation& invocation);

// Runs kvmenu where a process is not what the case is about: in this process,
// through the run sequence with memory streams for the console, when the
// kvmenu under test is this build's own; as a process of the build under
// test otherwise (a Windows or cross-compiled build, through its emulator).
// `invocation` feeds no standard input and sets no memory limit.
Outcome runCase(const Invocation& invocation);

// Starts kvmenu without waiting for it, its standard output and error stream
// on the open descriptors given (which the caller still owns), its standard
// input empty. Returns the process id.
int startKvmenuProcess(const Invocation& invocation, int standardOutputFd, int errorStreamFd);

// Waits for process `pid` to end; its exit status as a shell gives it (128
// and the signal's number for a process a signal ended).
int waitForExit(int pid);

// Whether process `pid` has ended, without waiting and without collecting
// it: waitForExit still reads its status.
bool hasEnded(int pid);

// Whether the kvmenu under test is a Windows build (run through an emulator),
// where Unix-only devices such as /dev/full and /dev/stdin do not exist.
bool targetIsWindows();

// Whether the kvmenu under test runs through an emulator (wine, qemu), which
// cannot start inside a small address-space limit.
bool targetIsEmulated();

// Whether the kvmenu under test is built with the address sanitizer, as
// this test is, whose leak check at the exit needs /proc and no tracer.
bool targetIsSanitized();

// Polls `done` every millisecond until it holds, for a minute at most: the
// deadline only keeps a broken build from hanging the suite. Whether it holds.
template <typename Condition>
bool pollUntil(Condition done)
{
    const std::time_t deadline = std::time(nullptr) + 60;
    while (!done()) {
        if (std::time(nullptr) >= deadline)
            return false;
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// Whether /proc/locks shows a process waiting for a lock on the file `inode`.
bool someoneWaitsForALockOn(std::uint64_t inode);

// Counts the closes of `path` after writing, from the moment this is made:
// a file that kvmenu refuses must never be opened for writing.
class WriteWatch {
public:
    explicit WriteWatch(const std::filesystem::path& path);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    bool openedForWriting() const;

private:
    int fd_;
};

// A run of kvmenu stalled in the middle of its output: its error stream is a
// pipe of one page that is read no further than the announcement of the
// input, which comes after the output has been opened. Once the warnings of
// some sixty menus of nebuild::warningMenus() fill the pipe, kvmenu blocks
// with about a megabyte of topics written and the rest not. Killed when
// this ends.
class StalledRun {
public:
    // `arguments` as for Invocation: options first, then the input.
    StalledRun(const std::vector<std::string>& arguments, const std::filesystem::path& dir);
    ~StalledRun();
    StalledRun(const StalledRun&) = delete;
    StalledRun& operator=(const StalledRun&) = delete;

    // Kills the run; its exit status as waitpid gives it.
    int stop();
    // Whether the run ended by itself; `status` then holds its exit status.
    bool ended(int& status);
    // Reads the error stream on to its end, so that the run goes on; what
    // it said after the announcement.
    std::string readToTheEnd();

    int pid = -1;

private:
    int errorStream_ = -1;
    bool ended_ = false;
};

// A run of kvmenu traced from its start, so that a test can hold it at the
// very system call a check is about and change the files around it
// meanwhile. Ended when this ends, if it has not been waited for.
class TracedRun {
public:
    TracedRun(Invocation invocation, int standardOutputFd, int errorStreamFd);
    ~TracedRun();
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;

    // Runs it until it is about to open a file with write access for the
    // first time (by its path or by what it holds of it: the output, in a
    // run whose console streams it was given); true with it held there,
    // false when it ended first.
    bool holdAtOpenForWriting();
    // The same, at its first rename of a file: an update's rename into
    // place.
    bool holdAtRename();
    // Lets it go on untraced; its exit status as waitForExit gives it.
    int finish();

    int pid = -1;
    std::string skipReason; // empty when the run is traced

private:
    enum class Call { openForWriting, rename };
    // Runs it until it enters a system call of the kind `call`.
    bool holdAt(Call call);

    bool ended_ = false;
    int status_ = -1;
};

// The notice every run writes first on the error stream, CR LF line ends.
std::string expectedNotice();

// The whole error stream of a good run on `input` that writes `output`,
// with `warnings` ("\n" line ends) between the announcement and the end.
std::string goodRunConsole(const std::string& input, const std::string& output, const std::string& warnings = "");

} // namespace toolrun
