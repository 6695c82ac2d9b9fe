// kvmenu: writes a DURUDE help source with one topic per menu entry of a
// 16-bit Windows executable.
#include "run.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Line ends are written as CR LF by the program itself; a text-mode
    // console stream would turn them into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return runKvmenu(argc, argv, stdout, stderr);
}
