// What one run of kvmenu works on, owned by the run sequence and passed down.
// A new RunState is a clean start: nothing else outlives a run.
#pragma once

#include "base/outfile.h"
#include "exe/exeheaders.h"

#include <cstdint>
#include <cstdio>

struct RunState {
    EXEHDR theExeHeader{};
    NEWHDR theNewHeader{};
    // Menus met so far; the first menu is number 1. 64 bits, so that the
    // numbers, and with them the topic identifiers, never repeat.
    std::int64_t menuCount = 0;
    OutFile durudeFile;               // the help source being written
    std::FILE* errorStream = nullptr; // console stream for progress and warnings
};
