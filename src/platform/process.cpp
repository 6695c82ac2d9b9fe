#include "platform/process.h"

#include <cstdio>

#if defined(_WIN32)
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The C runtime's start-up code hands main the arguments as typed; they are
// expanded by programArguments, which knows the running program.
extern "C" {
int _dowildcard = 0;
}
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

bool prepareProcess()
{
#if defined(_WIN32)
    // Line ends are written as CR LF by the program itself; a text-mode
    // console stream would turn them into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    // A launcher may start the program with a standard stream closed. The
    // next file opened would then take its descriptor, and the console
    // messages would be written into the help source. Each closed one gets
    // the null device first; open takes the lowest free descriptor.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            return false;
    }
    // A limit on the size of files written (ulimit -f), or a pipe whose
    // reader has gone, would end the process without a word; ignored, the
    // write fails and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return true;
}

#if defined(_WIN32)

namespace {

// Which file the running program is; not known when its path cannot be had.
FileIdentity runningProgram()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return pathStatus(path).identity;
        }
        path.resize(path.size() * 2);
    }
}

// Appends to `arguments` the names that `pattern` matches, with its folder,
// less `program`; false when there is none.
bool appendMatches(const std::string& pattern, const FileIdentity& program, std::vector<std::string>& arguments)
{
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    const std::string folder = pattern.substr(0, pattern.find_last_of("\\/:") + 1);
    bool any = false;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string match = folder + name;
        if (isSameFile(pathStatus(match).identity, program))
            continue;
        arguments.push_back(std::move(match));
        any = true;
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    return any;
}

} // namespace

std::vector<std::string> programArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    const FileIdentity program = runningProgram();
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool pattern = i > 0 && argument.find_first_of("*?") != std::string::npos;
        if (!pattern || !appendMatches(argument, program, arguments))
            arguments.push_back(argument);
    }
    return arguments;
}

#else

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

#endif
