// The walk over the NE resource table that finds every menu resource.
//
// The table: a 16-bit alignment shift count, then type blocks, each a
// RESTYPEINFO followed by rtCount RESNAMEINFO entries, ended by a type of 0.
// Resource positions are in units of 2 to the power of the shift count.
#pragma once

#include "exe/exeinput.h"
#include "runstate.h"

#include <cstdint>
#include <cstdio>

struct RESTYPEINFO {
    std::uint16_t rtType;  // high bit set: an integer type; 0 ends the table
    std::uint16_t rtCount; // entries of this type
    std::int32_t rtProc;   // reserved
};

struct RESNAMEINFO {
    std::uint16_t rnOffset; // data position, in alignment units
    std::uint16_t rnLength; // data length, in alignment units
    std::uint16_t rnFlags;
    std::uint16_t rnID;
    std::uint16_t rnHandle; // reserved
    std::uint16_t rnUsage;  // reserved
};

constexpr std::size_t resTypeInfoSize = 8;
constexpr std::size_t resNameInfoSize = 12;
constexpr std::uint16_t menuResourceType = 0x8004; // integer type 4, RT_MENU
constexpr std::uint16_t maxShiftCount = 16;

RESTYPEINFO decodeResTypeInfo(const std::uint8_t* bytes);
RESNAMEINFO decodeResNameInfo(const std::uint8_t* bytes);

// Walks the table at absolute position `filePos`, numbering each menu in
// state.menuCount and writing its topics to state.durudeFile. Every menu
// block is read, whatever the identifiers; other types are skipped whole.
void ProcessResourceTable(ExeInput& exeFile, std::int64_t filePos, RunState& state);

// Reads the menu whose template starts at the input's position and writes its
// topics, after a warning when the template stops early.
void dumpMenuInfo(ExeInput& exeFile, RunState& state);
