// Builds small 16-bit Windows executables from a compact description, so
// that each test shows the input it is about.
//
// Layout: the MZ header, the resource data (aligned to the table's unit), the
// NE header, then the resource table with its terminator and type names. Data
// before the table lets a test cut the table short without losing the data.
// The linker layout instead puts the NE header and its tables first, the
// resident-name table just behind the resource table, and the data last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nebuild {

using Bytes = std::vector<std::uint8_t>;

// One entry of a menu template.
struct Item {
    bool popup = false;
    std::uint16_t flags = 0; // extra flag bits; popup and end bits are added
    std::uint16_t id = 0;
    std::string text;
    std::vector<Item> items; // a popup's entries
};

Item command(std::string text, std::uint16_t id = 1, std::uint16_t flags = 0);
Item separator();
Item popup(std::string text, std::vector<Item> items, std::uint16_t flags = 0);

// A template: the 4-byte header, then the entries, with the end bit on the
// last entry of every list.
Bytes menuTemplate(const std::vector<Item>& items);

// The smallest menu most tests need: one command, "&Go".
const Bytes& goMenu();

// Entries with explicit flags, for templates that break the rules: each
// entry is flags, then the id unless `flags` has the popup bit, then text.
struct RawEntry {
    std::uint16_t flags;
    std::uint16_t id;
    std::string text;
};
Bytes rawTemplate(const std::vector<RawEntry>& entries, bool withHeader = true);

struct Resource {
    Bytes data;
    std::optional<std::uint16_t> offsetUnits; // default: where the data is placed
    bool atTrailer = false; // points into the Exe's trailer instead (data and offsetUnits unused)
    std::uint16_t unitsIntoTrailer = 0;
};

// A resource entry that points at the trailer, or `unitsIntoTrailer` units
// behind its start: several may share it.
Resource trailerResource(std::uint16_t unitsIntoTrailer = 0);

struct TypeBlock {
    std::uint16_t type = 0x8004;   // RT_MENU
    std::string typeName;          // when set, a named type (rtType points at the name)
    std::vector<Resource> resources;
};

struct Exe {
    std::uint16_t mzSignature = 0x5A4D;
    std::optional<std::int32_t> newHeaderPos; // default: the NE header's real place
    std::uint16_t neSignature = 0x454E;
    std::uint8_t exeType = 2;
    std::uint16_t expVer = 0x030A;
    std::optional<std::uint16_t> resourceTableOffset; // default: 64, right behind the NE header
    std::optional<std::uint16_t> residentNameTableOffset; // default: right behind the resource table
    std::uint16_t shiftCount = 4;
    std::vector<TypeBlock> types;
    // Bytes of the terminating type record that are written: the zero type
    // word and the rest of the 8-byte record.
    std::size_t terminatorBytes = 8;
    // Bytes placed last in the file, at a multiple of the table's unit.
    Bytes trailer;
    bool linkerLayout = false;
};

struct Built {
    Bytes bytes;
    std::size_t newHeaderStart = 0;
    std::size_t tableStart = 0; // absolute position of the shift count
    std::size_t trailerStart = 0;
};

Built buildExe(const Exe& exe);

// The common case: one menu resource per template, in one menu block.
Bytes exeWithMenus(const std::vector<Bytes>& templates);

// An executable of `count` menus, each a template of 64 nested popups of its
// own: each menu writes 63 topics, about 20 KB, after a warning line on the
// error stream.
Bytes warningMenus(std::size_t count);

// An executable of one menu of `count` commands: 600 of them write some
// 250 KB, many times the small output buffer.
Bytes manyCommands(std::size_t count = 600);

// Little-endian writes into a byte vector.
void putU16(Bytes& bytes, std::size_t at, std::uint16_t value);
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value);

} // namespace nebuild
