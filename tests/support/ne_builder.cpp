/*
 * Turns a description of menus and resources into the bytes of a 16-bit NE executable. Menu
 * templates are made first, as flat byte strings with nested entries written depth first; buildExe
 * then places them, writes the headers and appends the resource table. Resource offsets count
 * units of two to the power of the shift count, so data is aligned before its place is recorded.
 * Entries that point at the trailer are written as zero and patched once everything in front of it
 * has its final length.
 */
#include "ne_builder.h"

#include <stdexcept>

namespace nebuild {

namespace {

void appendU16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendText(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// A popup's entries follow its text directly, and the end bit on the last entry of a list sends a
// reader back to the parent. A popup holding one command, followed by a plain command, gets the
// flags 0x0010, 0x0080 and 0x0080. An empty list writes nothing, so no end bit marks it.
void appendItems(Bytes& bytes, const std::vector<Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        std::uint16_t flags = item.flags;
        if (item.popup)
            flags |= 0x0010;
        if (i + 1 == items.size())
            flags |= 0x0080;
        appendU16(bytes, flags);
        if (!item.popup)
            appendU16(bytes, item.id);
        appendText(bytes, item.text);
        if (item.popup)
            appendItems(bytes, item.items);
    }
}

// Rounds up to a multiple of `unit`, which must not be 0: 76 with unit 16 gives 80, and 80 stays
// 80.
std::size_t alignUp(std::size_t value, std::size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

} // namespace

Item command(std::string text, std::uint16_t id, std::uint16_t flags)
{
    return Item{false, flags, id, std::move(text), {}};
}

Item separator()
{
    return Item{false, 0, 0, "", {}};
}

Item popup(std::string text, std::vector<Item> items, std::uint16_t flags)
{
    return Item{true, flags, 0, std::move(text), std::move(items)};
}

Resource trailerResource(std::uint16_t unitsIntoTrailer)
{
    return Resource{Bytes{}, std::nullopt, true, unitsIntoTrailer};
}

Bytes menuTemplate(const std::vector<Item>& items)
{
    Bytes bytes(4, 0);
    appendItems(bytes, items);
    return bytes;
}

const Bytes& goMenu()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const Bytes menu = menuTemplate({command("&Go")});
    return menu;
}

Bytes rawTemplate(const std::vector<RawEntry>& entries, bool withHeader)
{
    Bytes bytes(withHeader ? 4 : 0, 0);
    for (const RawEntry& entry : entries) {
        appendU16(bytes, entry.flags);
        if ((entry.flags & 0x0010) == 0)
            appendU16(bytes, entry.id);
        appendText(bytes, entry.text);
    }
    return bytes;
}

// Overwrites bytes that must exist already: a position past the end throws std::out_of_range
// instead of growing the vector.
void putU16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    putU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

Built buildExe(const Exe& exe)
{
    if (exe.shiftCount > 16)
        throw std::invalid_argument("the builder places data with shift counts up to 16 only");
    const std::size_t unit = std::size_t{1} << exe.shiftCount;

    // The resource table's size, with the type names behind the terminator.
    std::size_t tableSize = 2 + exe.terminatorBytes;
    std::size_t namesSize = exe.linkerLayout ? 1 : 0; // with the names' terminating zero
    for (const TypeBlock& block : exe.types) {
        // A type record takes 8 bytes and each resource 12. With the shift count and an 8-byte
        // terminator, one block of one resource makes 2 + 8 + 8 + 12 = 30.
        tableSize += 8 + 12 * block.resources.size();
        if (!block.typeName.empty())
            namesSize += 1 + block.typeName.size();
    }
    // The module's name, as the resident-name table holds it: length, text,
    // ordinal 0, then the table's terminating zero.
    const std::string moduleName = "DORERE";
    const std::size_t residentNamesSize = 1 + moduleName.size() + 2 + 1;

    Built built;
    Bytes& bytes = built.bytes;
    bytes.assign(64, 0);
    std::size_t dataStart = 64;
    if (exe.linkerLayout) {
        built.newHeaderStart = 64;
        dataStart = 64 + 64 + tableSize + namesSize + residentNamesSize + 2;
    }

    // Resource data, each item at a multiple of the unit.
    std::vector<std::vector<std::uint16_t>> offsets;
    // Begins with the zeroed space in front of the data, so that its size is also the file
    // position of the next byte and can be aligned directly.
    Bytes data(dataStart, 0);
    for (const TypeBlock& block : exe.types) {
        offsets.emplace_back();
        for (const Resource& resource : block.resources) {
            if (resource.atTrailer) {
                offsets.back().push_back(0); // set once the trailer's place is known
                continue;
            }
            // In the default layout with shift count 4, the first item starts at 64 and is
            // recorded as 4 units. An explicit `offsetUnits` changes only the recorded number, not
            // where the bytes go.
            const std::size_t start = alignUp(data.size(), unit);
            data.resize(start, 0);
            data.insert(data.end(), resource.data.begin(), resource.data.end());
            offsets.back().push_back(
                resource.offsetUnits.value_or(static_cast<std::uint16_t>(start >> exe.shiftCount)));
        }
    }
    if (!exe.linkerLayout) {
        // The data becomes the start of the file, headers' space included. A 12-byte template at
        // 64 ends at 76, so the NE header goes to 80.
        bytes = data;
        built.newHeaderStart = alignUp(bytes.size(), 16);
    }

    bytes.resize(built.newHeaderStart + 64, 0);
    const std::size_t ne = built.newHeaderStart;
    putU16(bytes, 0, exe.mzSignature);
    putU32(bytes, 60, static_cast<std::uint32_t>(exe.newHeaderPos.value_or(static_cast<std::int32_t>(ne))));
    putU16(bytes, ne + 0, exe.neSignature);
    bytes[ne + 2] = 5; // linker version 5.1
    bytes[ne + 3] = 1;
    // The table offsets in the NE header count from that header's own start, hence the 64 for its
    // size. The non-resident names are the exception: their field holds a file position, so `ne`
    // is added there.
    const std::uint16_t afterTable = static_cast<std::uint16_t>(64 + tableSize + namesSize);
    const std::uint16_t afterNames = static_cast<std::uint16_t>(afterTable + residentNamesSize);
    putU16(bytes, ne + 4, static_cast<std::uint16_t>(afterNames + 1)); // entry table: one zero byte
    putU16(bytes, ne + 6, 1);
    putU16(bytes, ne + 34, 64);                                         // no segments
    putU16(bytes, ne + 36, exe.resourceTableOffset.value_or(64));
    putU16(bytes, ne + 38, exe.residentNameTableOffset.value_or(afterTable)); // resident names
    putU16(bytes, ne + 40, afterNames);                                 // no module references
    putU16(bytes, ne + 42, afterNames);                                 // imported names: one zero byte
    putU32(bytes, ne + 44, static_cast<std::uint32_t>(ne + afterNames + 2)); // empty non-resident names
    bytes[ne + 54] = exe.exeType;
    putU16(bytes, ne + 62, exe.expVer);

    built.tableStart = bytes.size();
    appendU16(bytes, exe.shiftCount);
    // A named type stores its name's offset from the start of the table instead of a number with
    // the high bit set. The first name stands right behind the terminator, at 30 for one block of
    // one resource.
    std::size_t nameAt = tableSize;
    struct TrailerEntry {
        std::size_t field; // where the entry keeps its rnOffset
        std::uint16_t unitsIntoTrailer;
    };
    std::vector<TrailerEntry> trailerEntries;
    for (std::size_t b = 0; b < exe.types.size(); ++b) {
        const TypeBlock& block = exe.types[b];
        std::uint16_t type = block.type;
        if (!block.typeName.empty()) {
            type = static_cast<std::uint16_t>(nameAt);
            nameAt += 1 + block.typeName.size();
        }
        appendU16(bytes, type);
        appendU16(bytes, static_cast<std::uint16_t>(block.resources.size()));
        appendU16(bytes, 0);
        appendU16(bytes, 0);
        for (std::size_t r = 0; r < block.resources.size(); ++r) {
            // Lengths count whole units: 12 bytes with unit 16 become 1. An entry from
            // trailerResource has no data of its own, so its length is 0.
            const std::size_t length = alignUp(block.resources[r].data.size(), unit) >> exe.shiftCount;
            if (block.resources[r].atTrailer)
                trailerEntries.push_back({bytes.size(), block.resources[r].unitsIntoTrailer});
            appendU16(bytes, offsets[b][r]);
            appendU16(bytes, static_cast<std::uint16_t>(length));
            appendU16(bytes, 0x1030); // moveable, pure, discardable
            appendU16(bytes, static_cast<std::uint16_t>(0x8000 | ((r + 1) & 0x7FFF))); // integer ids
            appendU16(bytes, 0);
            appendU16(bytes, 0);
        }
    }
    const Bytes terminator(8, 0);
    bytes.insert(bytes.end(), terminator.begin(),
                 terminator.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(exe.terminatorBytes, 8)));
    for (const TypeBlock& block : exe.types) {
        if (block.typeName.empty())
            continue;
        bytes.push_back(static_cast<std::uint8_t>(block.typeName.size()));
        bytes.insert(bytes.end(), block.typeName.begin(), block.typeName.end());
    }
    if (exe.linkerLayout) {
        bytes.push_back(0); // the end of the resource names
        bytes.push_back(static_cast<std::uint8_t>(moduleName.size()));
        bytes.insert(bytes.end(), moduleName.begin(), moduleName.end());
        // Two bytes of ordinal and the resident names' terminator, then one zero each for the
        // imported names and the entry table, in the order the header's offsets give.
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0});
        bytes.resize(std::max(bytes.size(), dataStart), 0);
        // Padded to whole units, as the lengths in the table count them.
        bytes.resize(alignUp(data.size(), unit), 0);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(dataStart), data.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(dataStart));
    }
    // One 12-byte menu in a default file ends the table at 174, so this is 176. An entry 2 units
    // into that trailer is patched to 11 + 2 = 13. Without a trailer the place is still reported,
    // but the file is not padded up to it.
    built.trailerStart = alignUp(bytes.size(), unit);
    for (const TrailerEntry& entry : trailerEntries)
        putU16(bytes, entry.field,
               static_cast<std::uint16_t>((built.trailerStart >> exe.shiftCount) + entry.unitsIntoTrailer));
    if (!exe.trailer.empty()) {
        bytes.resize(built.trailerStart, 0);
        bytes.insert(bytes.end(), exe.trailer.begin(), exe.trailer.end());
    }
    return built;
}

Bytes exeWithMenus(const std::vector<Bytes>& templates)
{
    Exe exe;
    TypeBlock menus;
    for (const Bytes& data : templates)
        menus.resources.push_back(Resource{data, std::nullopt});
    exe.types.push_back(menus);
    return buildExe(exe).bytes;
}

Bytes warningMenus(std::size_t count)
{
    // Each level's text of its own, so that the one warning is the depth's.
    std::vector<RawEntry> entries;
    // 0x0090 joins the popup and end bits: each popup is the last entry of its list and the next
    // raw entry is its first child, so the flat list nests 64 deep. The command after the loop
    // closes the innermost list.
    for (int level = 1; level <= 64; ++level)
        entries.push_back({0x0090, 0, "&Popup " + std::to_string(level) + " with a longer text"});
    entries.push_back({0x0080, 1, "x"});
    return exeWithMenus(std::vector<Bytes>(count, rawTemplate(entries)));
}

Bytes manyCommands(std::size_t count)
{
    std::vector<Item> commands;
    // The commands share the default id 1; only their texts differ.
    for (std::size_t i = 0; i < count; ++i)
        commands.push_back(command("&Command number " + std::to_string(i)));
    return exeWithMenus({menuTemplate(commands)});
}

} // namespace nebuild
