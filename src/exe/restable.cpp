#include "exe/restable.h"

#include "base/failure.h"
#include "base/littleendian.h"

#include <cstring>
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

ResourceTable::ResourceTable(ByteInput& exeFile, std::int64_t filePos) : exeFile_(exeFile)
{
    if (!exeFile_.seekTo(filePos))
        failWithSystemError("ReadResourceTable: fseek: ");
    std::uint8_t shiftBytes[2];
    if (!exeFile_.readExact(shiftBytes, sizeof shiftBytes)) {
        exeFile_.failIfReadFailed();
        fail(ReportStream::errorStream, "Error: could not read res table.\n");
    }
    shiftCount_ = le16(shiftBytes);
    if (shiftCount_ > maxShiftCount)
        fail(ReportStream::errorStream, "Error: bad resouce table.\n");
    tableStart_ = filePos;
    tablePos_ = filePos + 2;
}

std::optional<MenuResource> ResourceTable::nextMenu()
{
    // The input may have been read elsewhere since the last call; where it
    // stands already, the seek costs nothing.
    if (!exeFile_.seekTo(tablePos_))
        failWithSystemError("ReadResourceTable: fseek: ");
    while (menusLeft_ == 0) {
        std::uint8_t typeBytes[resTypeInfoSize];
        if (!exeFile_.readExact(typeBytes, sizeof typeBytes)) {
            exeFile_.failIfReadFailed();
            failWithSystemError("ReadResourceTable: fread ");
        }
        const RESTYPEINFO resType = decodeResTypeInfo(typeBytes);
        if (resType.rtType == 0)
            return std::nullopt;
        tablePos_ += resTypeInfoSize;
        if (resType.rtType == menuResourceType) {
            menusLeft_ = resType.rtCount;
            continue;
        }
        // Entries of another type are never read: the next block lies
        // behind all of them, 65,535 of 12 bytes at most.
        tablePos_ += static_cast<std::int64_t>(resNameInfoSize) * resType.rtCount;
        if (!exeFile_.seekTo(tablePos_))
            failWithSystemError("Fseek 2 ");
    }
    std::uint8_t nameBytes[resNameInfoSize];
    if (!exeFile_.readExact(nameBytes, sizeof nameBytes)) {
        exeFile_.failIfReadFailed();
        fail(ReportStream::standardOutput, "Error reading resource \n");
    }
    const RESNAMEINFO rn = decodeResNameInfo(nameBytes);
    tablePos_ += resNameInfoSize;
    --menusLeft_;
    // Up to 0xFFFF << 16: just below 4 GiB, so 64 bits never wrap.
    return MenuResource{static_cast<std::int64_t>(rn.rnOffset) << shiftCount_, rn.rnID};
}

std::string ResourceTable::resourceName(std::uint16_t rnID)
{
    std::uint8_t length = 0;
    std::uint8_t bytes[255];
    if (!exeFile_.seekTo(tableStart_ + rnID) || !exeFile_.readExact(&length, 1) || !exeFile_.readExact(bytes, length))
        return "";
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, length));
    const std::size_t kept = nul == nullptr ? length : static_cast<std::size_t>(nul - bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kept);
}
