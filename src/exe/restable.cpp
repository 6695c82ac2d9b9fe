/*
 * Walks the table forward, one record at a time. nextMenu has readShiftCount check the shift count
 * on its first call, then goes from type block to type block until one holds menus, and hands out
 * one entry per call. Between calls, menusLeft_ keeps the place within the block and tableReader_
 * the place in the file. resourceName depends on neither and counts from the table's start.
 */
#include "exe/restable.h"

#include "base/littleendian.h"

#include <cstring>
#include <span>

namespace {

RESTYPEINFO decodeResTypeInfo(std::span<const std::uint8_t, resTypeInfoSize> bytes)
{
    // Fields are taken at their offsets in the record, so the struct's padding in memory does not
    // matter.
    const std::uint8_t* b = bytes.data();
    return RESTYPEINFO{le16(b), le16(b + 2), le32Signed(b + 4)};
}

RESNAMEINFO decodeResNameInfo(std::span<const std::uint8_t, resNameInfoSize> bytes)
{
    const std::uint8_t* b = bytes.data();
    return RESNAMEINFO{le16(b), le16(b + 2), le16(b + 4), le16(b + 6), le16(b + 8), le16(b + 10)};
}

} // namespace

ResourceTable::ResourceTable(ByteInput& exeFile, std::int64_t filePos)
    : exeFile_(exeFile), tableReader_(exeFile), tableStart_(filePos)
{
}

std::optional<ReadFailure> ResourceTable::readShiftCount()
{
    if (!tableReader_.seekTo(tableStart_))
        return tableReader_.failure(ReadFailureKind::tableUnreachable);
    std::uint8_t shiftBytes[2];
    if (!tableReader_.readExact(shiftBytes, sizeof shiftBytes))
        return tableReader_.failure(ReadFailureKind::tableCut);
    shiftCount_ = le16(shiftBytes);
    // Checked before any entry is decoded: nextMenu shifts a 64-bit value by this count, and a
    // shift of 64 or more would be undefined.
    if (shiftCount_ > maxShiftCount)
        return ReadFailure{ReadFailureKind::shiftCountTooLarge, tableStart_};
    return std::nullopt;
}

Expected<std::optional<MenuResource>> ResourceTable::nextMenu()
{
    if (!started_) {
        started_ = true;
        if (const std::optional<ReadFailure> failed = readShiftCount())
            return *failed;
    }
    while (menusLeft_ == 0) {
        std::uint8_t typeBytes[resTypeInfoSize];
        if (!tableReader_.readExact(typeBytes, sizeof typeBytes))
            return tableReader_.failure(ReadFailureKind::typeInfoCut);
        const RESTYPEINFO resType = decodeResTypeInfo(typeBytes);
        if (resType.rtType == 0)
            return std::optional<MenuResource>();
        if (resType.rtType == menuResourceType) {
            // A menu block with a count of 0 leaves the loop's condition true, so the next type is
            // read at once.
            menusLeft_ = resType.rtCount;
            continue;
        }
        // Entries of another type are never read: the next block lies
        // behind all of them, 65,535 of 12 bytes at most.
        const std::int64_t nextBlock =
            tableReader_.position() + static_cast<std::int64_t>(resNameInfoSize) * resType.rtCount;
        if (!tableReader_.seekTo(nextBlock))
            return tableReader_.failure(ReadFailureKind::nextBlockUnreachable);
    }
    std::uint8_t nameBytes[resNameInfoSize];
    if (!tableReader_.readExact(nameBytes, sizeof nameBytes))
        return tableReader_.failure(ReadFailureKind::nameInfoCut);
    // With a shift count of 4, an rnOffset of 0x0123 gives position 0x1230.
    const RESNAMEINFO rn = decodeResNameInfo(nameBytes);
    --menusLeft_;
    // Up to 0xFFFF << 16: just below 4 GiB, so 64 bits never wrap.
    return std::optional<MenuResource>(MenuResource{static_cast<std::int64_t>(rn.rnOffset) << shiftCount_, rn.rnID});
}

Expected<std::string> ResourceTable::resourceName(std::uint16_t rnID)
{
    // A reader of its own, so that the table's stays on its next record.
    ByteReader nameReader(exeFile_);
    std::uint8_t length = 0;
    // Holds the most that a length byte can ask for.
    std::uint8_t bytes[255];
    if (!nameReader.seekTo(tableStart_ + rnID) || !nameReader.readExact(&length, 1) ||
        !nameReader.readExact(bytes, length)) {
        // Tells a failed read from a name that is merely cut short or out of reach, which gives an
        // empty string.
        if (const std::optional<ReadFailure> failed = exeFile_.failure())
            return *failed;
        return std::string();
    }
    // Only the first `length` bytes were filled, so the search stops there. Five bytes "AB", NUL,
    // "CD" give "AB".
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, length));
    const std::size_t kept = nul == nullptr ? length : static_cast<std::size_t>(nul - bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kept);
}
