// The NE resource table, read as a cursor over its menu resources.
//
// The table: a 16-bit alignment shift count, then type blocks, each a
// RESTYPEINFO followed by rtCount RESNAMEINFO entries, ended by a type of 0.
// Resource positions are in units of 2 to the power of the shift count.
#pragma once

#include "base/byteinput.h"

#include <cstdint>
#include <optional>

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

// The walk's place in the table. Every entry of every menu block is handed
// out, whatever its identifier; blocks of other types are skipped whole, by
// position, without reading their entries. A failure to read the table ends
// the run through the failure path.
class ResourceTable {
public:
    // Starts at the table at absolute position `filePos`: reads and checks
    // the shift count.
    ResourceTable(ByteInput& exeFile, std::int64_t filePos);

    // The file position of the next menu resource's data; none once the
    // table's terminating type has been read. The input may be read
    // anywhere between two calls: the table reads through a reader of its
    // own, which stays on the next record of the table.
    std::optional<std::int64_t> nextMenu();

private:
    ByteReader tableReader_;
    std::uint16_t shiftCount_ = 0;
    std::uint32_t menusLeft_ = 0; // entries of the current menu block not yet read
};
