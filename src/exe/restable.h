// The NE resource table, read as a cursor over its menu resources.
//
// The table: a 16-bit alignment shift count, then type blocks, each a
// RESTYPEINFO followed by rtCount RESNAMEINFO entries, ended by a type of 0.
// Resource positions are in units of 2 to the power of the shift count.
#pragma once

#include "base/byteinput.h"
#include "base/failure.h"

#include <cstdint>
#include <optional>
#include <string>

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
constexpr std::uint16_t integerResourceId = 0x8000; // in rnID: an integer id, not a name's offset

// A menu resource of the table: where its data starts, and its rnID.
struct MenuResource {
    std::int64_t position;
    std::uint16_t rnID;
};

// The walk's place in the table. Every entry of every menu block is handed
// out, whatever its identifier; blocks of other types are skipped whole, by
// position, without reading their entries. A table that cannot be read
// ends the walk with what went wrong.
class ResourceTable {
public:
    // The table at absolute position `filePos`.
    ResourceTable(ByteInput& exeFile, std::int64_t filePos);

    // The next menu resource; none once the table's terminating type has
    // been read. The first call reads and checks the shift count. The input
    // may be read anywhere between two calls: the table reads through a
    // reader of its own, which stays on the next record of the table.
    Expected<std::optional<MenuResource>> nextMenu();

    // The name that an rnID without the integer bit points at: a length
    // byte and that many bytes, `rnID` bytes from the table's start, up to
    // a NUL among them. Empty where the name cannot be read whole; a
    // failure only where the system failed the read.
    Expected<std::string> resourceName(std::uint16_t rnID);

private:
    std::optional<ReadFailure> readShiftCount();

    ByteInput& exeFile_;
    ByteReader tableReader_;
    bool started_ = false;
    std::uint16_t shiftCount_ = 0;
    std::int64_t tableStart_ = 0; // the shift count's position
    std::uint32_t menusLeft_ = 0; // entries of the current menu block not yet read
};
