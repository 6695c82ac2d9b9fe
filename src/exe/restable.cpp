#include "exe/restable.h"

#include "base/failure.h"
#include "base/littleendian.h"

RESTYPEINFO decodeResTypeInfo(const std::uint8_t* b)
{
    return RESTYPEINFO{le16(b), le16(b + 2), le32Signed(b + 4)};
}

RESNAMEINFO decodeResNameInfo(const std::uint8_t* b)
{
    return RESNAMEINFO{le16(b), le16(b + 2), le16(b + 4), le16(b + 6), le16(b + 8), le16(b + 10)};
}

ResourceTable::ResourceTable(ByteInput& exeFile, std::int64_t filePos) : exeFile_(exeFile)
{
    if (!exeFile_.seekTo(filePos))
        failWithSystemError("ReadResourceTable: fseek: ");
    std::uint8_t shiftBytes[2];
    if (!exeFile_.readExact(shiftBytes, sizeof shiftBytes))
        fail(ReportStream::errorStream, "Error: could not read res table.\n");
    shiftCount_ = le16(shiftBytes);
    if (shiftCount_ > maxShiftCount)
        fail(ReportStream::errorStream, "Error: bad resouce table.\n");
    curFilePos_ = filePos + 2;
}

bool ResourceTable::nextMenu()
{
    if (awayFromTable_) {
        if (!exeFile_.seekTo(nextResFilePos_))
            failWithSystemError("ReadResourceTable: fseek: ");
        awayFromTable_ = false;
    }
    for (;;) {
        if (inBlock_ && inMenuBlock_ && entryIndex_ < blockCount_) {
            std::uint8_t nameBytes[resNameInfoSize];
            if (!exeFile_.readExact(nameBytes, sizeof nameBytes))
                fail(ReportStream::standardOutput, "Error reading resource \n");
            const RESNAMEINFO rn = decodeResNameInfo(nameBytes);
            ++entryIndex_;
            nextResFilePos_ = curFilePos_ + static_cast<std::int64_t>(resTypeInfoSize + resNameInfoSize * entryIndex_);
            // Up to 0xFFFF << 16: just below 4 GiB, so 64 bits never wrap.
            const std::int64_t dataPos = static_cast<std::int64_t>(rn.rnOffset) << shiftCount_;
            if (!exeFile_.seekTo(dataPos))
                failWithSystemError("ReadResourceTable: fseek: ");
            awayFromTable_ = true;
            return true;
        }
        if (inBlock_) {
            // Entries of another type are never read: the next block lies
            // behind all of them, 65,535 of 12 bytes at most.
            curFilePos_ += static_cast<std::int64_t>(resTypeInfoSize + resNameInfoSize * blockCount_);
            if (!exeFile_.seekTo(curFilePos_))
                failWithSystemError("Fseek 2 ");
        }
        std::uint8_t typeBytes[resTypeInfoSize];
        if (!exeFile_.readExact(typeBytes, sizeof typeBytes))
            failWithSystemError("ReadResourceTable: fread ");
        const RESTYPEINFO resType = decodeResTypeInfo(typeBytes);
        if (resType.rtType == 0)
            return false;
        inBlock_ = true;
        inMenuBlock_ = resType.rtType == menuResourceType;
        blockCount_ = resType.rtCount;
        entryIndex_ = 0;
    }
}
