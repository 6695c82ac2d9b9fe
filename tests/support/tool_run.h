// Runs kvmenu, as a separate process or in this one, and captures all it does.
#pragma once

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
};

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

// The notice every run writes first on the error stream, CR LF line ends.
std::string expectedNotice();

// The whole error stream of a good run on `input` that writes `output`,
// with `warnings` ("\n" line ends) between the announcement and the end.
std::string goodRunConsole(const std::string& input, const std::string& output, const std::string& warnings = "");

} // namespace toolrun
