#include "exe/restable.h"

#include "base/failure.h"
#include "base/littleendian.h"

#include <span>

namespace {

RESTYPEINFO decodeResTypeInfo(std::span<const std::uint8_t, resTypeInfoSize> bytes)
{
    const std::uint8_t* b = bytes.data();
    return RESTYPEINFO{le16(b), le16(b + 2), le32Signed(b + 4)};
}

RESNAMEINFO decodeResNameInfo(std::span<const std::uint8_t, resNameInfoSize> bytes)
{
    const std::uint8_t* b = bytes.data();
    return RESNAMEINFO{le16(b), le16(b + 2), le16(b + 4), le16(b + 6), le16(b + 8), le16(b + 10)};
}

} // namespace

ResourceTable::ResourceTable(ByteInput& exeFile, std::int64_t filePos) : tableReader_(exeFile)
{
    if (!tableReader_.seekTo(filePos))
        failWithSystemError("ReadResourceTable: fseek: ");
    std::uint8_t shiftBytes[2];
    if (!tableReader_.readExact(shiftBytes, sizeof shiftBytes))
        fail(ReportStream::errorStream, "Error: could not read res table.\n");
    shiftCount_ = le16(shiftBytes);
    if (shiftCount_ > maxShiftCount)
        fail(ReportStream::errorStream, "Error: bad resouce table.\n");
}

std::optional<std::int64_t> ResourceTable::nextMenu()
{
    while (menusLeft_ == 0) {
        std::uint8_t typeBytes[resTypeInfoSize];
        if (!tableReader_.readExact(typeBytes, sizeof typeBytes))
            failWithSystemError("ReadResourceTable: fread ");
        const RESTYPEINFO resType = decodeResTypeInfo(typeBytes);
        if (resType.rtType == 0)
            return std::nullopt;
        if (resType.rtType == menuResourceType) {
            menusLeft_ = resType.rtCount;
            continue;
        }
        // Entries of another type are never read: the next block lies
        // behind all of them, 65,535 of 12 bytes at most.
        const std::int64_t nextBlock =
            tableReader_.position() + static_cast<std::int64_t>(resNameInfoSize) * resType.rtCount;
        if (!tableReader_.seekTo(nextBlock))
            failWithSystemError("Fseek 2 ");
    }
    std::uint8_t nameBytes[resNameInfoSize];
    if (!tableReader_.readExact(nameBytes, sizeof nameBytes))
        fail(ReportStream::standardOutput, "Error reading resource \n");
    const RESNAMEINFO rn = decodeResNameInfo(nameBytes);
    --menusLeft_;
    // Up to 0xFFFF << 16: just below 4 GiB, so 64 bits never wrap.
    return static_cast<std::int64_t>(rn.rnOffset) << shiftCount_;
}
