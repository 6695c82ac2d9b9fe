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

Bytes menuTemplate(const std::vector<Item>& items)
{
    Bytes bytes(4, 0);
    appendItems(bytes, items);
    return bytes;
}

Bytes rawTemplate(const std::vector<RawEntry>& entries, bool withHeader)
{
    Bytes bytes;
    if (withHeader)
        bytes.resize(4, 0);
    for (const RawEntry& entry : entries) {
        appendU16(bytes, entry.flags);
        if ((entry.flags & 0x0010) == 0)
            appendU16(bytes, entry.id);
        appendText(bytes, entry.text);
    }
    return bytes;
}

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
    Built built;
    Bytes& bytes = built.bytes;
    bytes.assign(64, 0);

    // Resource data first, each item at a multiple of the unit.
    std::vector<std::vector<std::uint16_t>> offsets;
    for (const TypeBlock& block : exe.types) {
        offsets.emplace_back();
        for (const Resource& resource : block.resources) {
            const std::size_t start = alignUp(bytes.size(), unit);
            bytes.resize(start, 0);
            bytes.insert(bytes.end(), resource.data.begin(), resource.data.end());
            offsets.back().push_back(
                resource.offsetUnits.value_or(static_cast<std::uint16_t>(start >> exe.shiftCount)));
        }
    }

    built.newHeaderStart = alignUp(bytes.size(), 16);
    bytes.resize(built.newHeaderStart + 64, 0);
    const std::size_t ne = built.newHeaderStart;
    putU16(bytes, 0, exe.mzSignature);
    putU32(bytes, 60, static_cast<std::uint32_t>(exe.newHeaderPos.value_or(static_cast<std::int32_t>(ne))));
    putU16(bytes, ne + 0, exe.neSignature);
    bytes[ne + 2] = 5; // linker version 5.1
    bytes[ne + 3] = 1;
    putU16(bytes, ne + 36, exe.resourceTableOffset.value_or(64));
    bytes[ne + 54] = exe.exeType;
    putU16(bytes, ne + 62, exe.expVer);

    built.tableStart = bytes.size();
    appendU16(bytes, exe.shiftCount);
    // Where each named type's name will go, relative to the table.
    std::size_t namesSize = 0;
    std::size_t tableSize = 2 + exe.terminatorBytes;
    for (const TypeBlock& block : exe.types)
        tableSize += 8 + 12 * block.resources.size();
    for (std::size_t b = 0; b < exe.types.size(); ++b) {
        const TypeBlock& block = exe.types[b];
        std::uint16_t type = block.type;
        if (!block.typeName.empty()) {
            type = static_cast<std::uint16_t>(tableSize + namesSize);
            namesSize += 1 + block.typeName.size();
        }
        appendU16(bytes, type);
        appendU16(bytes, static_cast<std::uint16_t>(block.resources.size()));
        appendU16(bytes, 0);
        appendU16(bytes, 0);
        for (std::size_t r = 0; r < block.resources.size(); ++r) {
            const std::size_t length = alignUp(block.resources[r].data.size(), unit) >> exe.shiftCount;
            appendU16(bytes, offsets[b][r]);
            appendU16(bytes, static_cast<std::uint16_t>(length));
            appendU16(bytes, 0x1030); // moveable, pure, discardable
            appendU16(bytes, static_cast<std::uint16_t>(0x8001 + r));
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
    built.trailerStart = alignUp(bytes.size(), unit);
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

} // namespace nebuild
