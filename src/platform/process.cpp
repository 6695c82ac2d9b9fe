#include "platform/process.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

// cmd and PowerShell hand a native program its arguments as typed, `*.EXE`
// included, where a Unix shell expands them. Set, the C runtime's start-up
// code expands "*" and "?" in every argument before main, as a shell does,
// and leaves a pattern that matches nothing as typed.
extern "C" {
int _dowildcard = -1;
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
