// Builds small 32-bit (PE32) and 64-bit (PE32+) Windows images holding
// resources from a compact description, so that each test shows the input
// it is about.
//
// Layout: the 64-byte MZ header, "PE\0\0", the file header, the optional
// header with its data directories, the section table, then each section's
// raw data at a multiple of the file alignment: an optional .text at RVA
// 0x1000, then .rsrc. In .rsrc come the directory tables (root of types, a
// directory of names per type, a directory of languages per name, breadth
// first), the data entries, the name strings, then the data.
#pragma once

#include "ne_builder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebuild {

using Bytes = std::vector<std::uint8_t>;

// One entry of a menu template. The standard template writes `flags`, `id`
// (its low 16 bits) and `text`; the extended one writes all fields.
struct Item {
    bool popup = false;
    std::uint16_t flags = 0; // extra flag bits; the popup and end bits are added
    std::uint32_t type = 0;  // extended only: MFT_* bits
    std::uint32_t state = 0; // extended only: MFS_* bits
    std::uint32_t id = 0;
    std::uint32_t helpId = 0; // extended only, popups only
    std::u16string text;
    std::vector<Item> items; // a popup's entries
    // When set, the flag word written as it is, without the builder's bits:
    // for entries whose flags say otherwise than their shape.
    std::optional<std::uint16_t> rawFlags{};
};

Item command(std::u16string text, std::uint32_t id = 1);
// Standard: flags 0, id 0, empty text; extended: type MFT_SEPARATOR (0x800).
Item separator();
Item popup(std::u16string text, std::vector<Item> items, std::uint32_t helpId = 0);

// Version 0, the header size, that many zero bytes, then the entries: flags
// (popup 0x10, end 0x80 on the last of every list), the id unless a popup,
// the text with its NUL.
Bytes standardTemplate(const std::vector<Item>& items, std::uint16_t headerSize = 0);

// Version 1, the offset, the help id, then the entries from 4 + `offset` on
// (a larger offset leaves zero bytes before them, a smaller one cuts the
// help id short): type, state, id, flags (end 0x80, popup 0x01), the text
// with its NUL, zeros to a 4-byte boundary from the template's start, then
// for a popup its help id and its entries.
Bytes extendedTemplate(const std::vector<Item>& items, std::uint32_t helpId = 0, std::uint16_t offset = 4);

struct Language {
    std::uint16_t id = 0x0409;
    Bytes data;
};

// A name when `name` is set, the number `id` otherwise.
struct Resource {
    std::optional<std::u16string> name{};
    std::uint16_t id = 1;
    std::vector<Language> languages;
};

struct TypeDir {
    std::optional<std::u16string> name{};
    std::uint16_t id = 4; // RT_MENU
    std::vector<Resource> resources;
};

struct Pe {
    bool pe32plus = true;
    std::optional<std::uint16_t> machine{}; // default: 0x8664 for PE32+, 0x14C for PE32
    std::vector<TypeDir> types;
    // Every directory in the description's order, instead of named entries
    // first by their UTF-16 text, then ids ascending.
    bool keepOrder = false;
    std::size_t dataAlignment = 4; // of each datum, from the section's start
    // The count written in the optional header; at most 16 directories are
    // written, and none past the count.
    std::uint32_t numberOfRvaAndSizes = 16;
    std::optional<std::uint16_t> sizeOfOptionalHeader{}; // default: what is written
    std::uint32_t rsrcRva = 0x2000;
    // When not empty, a .text section of these bytes at RVA 0x1000 before
    // .rsrc, so that the two sections map RVAs to the file differently.
    Bytes text{};
    // The .rsrc section's bytes as they are, instead of a tree built from
    // `types`: the file holds exactly these bytes there.
    std::optional<Bytes> rsrcSection{};
    // Default: the tree's size, and the file holds the tree padded to the
    // file alignment, the SizeOfRawData written; a given rawSize is written
    // as it is, whatever the file holds.
    std::optional<std::uint32_t> rsrcVirtualSize{};
    std::optional<std::uint32_t> rsrcRawSize{};
    // Data directory 2; default: the .rsrc section's RVA and the tree's size.
    std::optional<std::uint32_t> resourceDirectoryRva{};
    std::optional<std::uint32_t> resourceDirectorySize{};
};

struct Built {
    Bytes bytes;
    std::size_t rsrcFileOffset = 0;
    std::uint32_t rsrcRva = 0;
    // In the description's order (types, their resources, their languages),
    // the file offsets of each datum and of the data entry that points at it;
    // empty for a section given as it is.
    std::vector<std::size_t> dataOffsets;
    std::vector<std::size_t> dataEntryOffsets;
};

Built buildPe(const Pe& pe);

// The common case: one menu resource per template, ids 1..n, language 0x0409.
Bytes peWithMenus(const std::vector<Bytes>& templates, bool pe32plus = true);

// An image whose .rsrc section, at `rsrcRva`, holds `section` as it is (a
// test writes the directory by hand), with SizeOfRawData `rawSize`
// (default: the bytes' size).
Bytes peWithResourceSection(const Bytes& section, std::uint32_t rsrcRva = 0x2000, bool pe32plus = true,
                            std::optional<std::uint32_t> rawSize = {});

// Little-endian writes into a byte vector: the 16-bit builder's.
using nebuild::putU16;
using nebuild::putU32;

// UTF-16 text of an ASCII string, for texts made at run time.
std::u16string u16(std::string_view ascii);

} // namespace pebuild
