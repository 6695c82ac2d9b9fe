// kvmenu: writes a DURUDE help source with one topic per menu entry of a
// 16-bit Windows executable.
#include "platform/process.h"
#include "program/run.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (!prepareProcess())
        return 1;
    return runKvmenu(argc, argv, stdout, stderr);
}
