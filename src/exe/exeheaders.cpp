/*
 * Reads the two headers at the front of a 16-bit Windows executable and turns away files that are
 * not of that kind. Each reader seeks, reads the whole header into a local buffer, decodes it
 * field by field and then checks the values. The DOS header comes first, because its ehPosNewHdr
 * is the filePos that ReadNewHeader needs. A value that fails a check is reported with the file
 * offset of its field.
 */
#include "exe/exeheaders.h"

#include "base/littleendian.h"

#include <span>

namespace {

using ExeHeaderBytes = std::span<const std::uint8_t, exeHeaderSize>;
using NewHeaderBytes = std::span<const std::uint8_t, newHeaderSize>;

// Fields are put together from single bytes at fixed offsets, so neither struct padding nor the
// byte order of the host matters.
EXEHDR decodeExeHeader(ExeHeaderBytes bytes)
{
    const std::uint8_t* b = bytes.data();
    EXEHDR h{};
    h.ehSignature = le16(b + 0);
    h.ehcbLP = le16(b + 2);
    h.ehcp = le16(b + 4);
    h.ehcRelocation = le16(b + 6);
    h.ehcParagraphHdr = le16(b + 8);
    h.ehMinAlloc = le16(b + 10);
    h.ehMaxAlloc = le16(b + 12);
    h.ehSS = le16(b + 14);
    h.ehSP = le16(b + 16);
    h.ehChecksum = le16(b + 18);
    h.ehIP = le16(b + 20);
    h.ehCS = le16(b + 22);
    h.ehlpRelocation = le16(b + 24);
    h.ehOverlayNo = le16(b + 26);
    // Sixteen words from offset 28 end at byte 59, right before the position field at 60.
    for (std::size_t i = 0; i < h.ehReserved.size(); ++i)
        h.ehReserved[i] = le16(b + 28 + 2 * i);
    h.ehPosNewHdr = le32Signed(b + 60);
    return h;
}

NEWHDR decodeNewHeader(NewHeaderBytes bytes)
{
    const std::uint8_t* b = bytes.data();
    NEWHDR h{};
    h.nhSignature = le16(b + 0);
    h.nhVer = static_cast<std::int8_t>(b[2]);
    h.nhRev = static_cast<std::int8_t>(b[3]);
    h.nhoffEntryTable = le16(b + 4);
    h.nhcbEntryTable = le16(b + 6);
    h.nhCRC = le32Signed(b + 8);
    h.nhFlags = le16(b + 12);
    h.nhAutoData = le16(b + 14);
    h.nhHeap = le16(b + 16);
    h.nhStack = le16(b + 18);
    h.nhCSIP = le32Signed(b + 20);
    h.nhSSSP = le32Signed(b + 24);
    h.nhcSeg = le16(b + 28);
    h.nhcMod = le16(b + 30);
    h.nhcbNonResNameTable = le16(b + 32);
    h.nhoffSegTable = le16(b + 34);
    h.nhoffResourceTable = le16(b + 36);
    h.nhoffResNameTable = le16(b + 38);
    h.nhoffModRefTable = le16(b + 40);
    h.nhoffImpNameTable = le16(b + 42);
    h.nhoffNonResNameTable = le32Signed(b + 44);
    h.nhcMovableEntries = le16(b + 48);
    h.nhcAlign = le16(b + 50);
    h.nhCRes = le16(b + 52);
    h.nhExeType = b[54];
    h.nhFlagsOther = b[55];
    h.nhGangStart = le16(b + 56);
    h.nhGangLength = le16(b + 58);
    h.nhSwapArea = le16(b + 60);
    h.nhExpVer = le16(b + 62);
    return h;
}

} // namespace

bool resourceTableIsEmpty(const NEWHDR& newHeader)
{
    return newHeader.nhoffResourceTable == newHeader.nhoffResNameTable;
}

Expected<EXEHDR> ReadExeHeader(ByteInput& exeFile)
{
    using Kind = ReadFailureKind;
    ByteReader reader(exeFile);
    if (!reader.seekTo(0))
        return reader.failure(Kind::exeHeaderUnreachable);
    std::uint8_t bytes[exeHeaderSize];
    if (!reader.readExact(bytes, sizeof bytes))
        return reader.failure(Kind::exeHeaderCut);
    const EXEHDR exeHeader = decodeExeHeader(bytes);
    if (exeHeader.ehSignature != 0x5A4D)
        return ReadFailure{Kind::exeHeaderSignature, 0};
    // The new header may not start inside the 64 bytes of this one. The field is signed, so a
    // stored 0xFFFFFFF0 reads as -16 and is refused here too.
    if (exeHeader.ehPosNewHdr < 0x40)
        return ReadFailure{Kind::newHeaderPosition, 60};
    return exeHeader;
}

Expected<NEWHDR> ReadNewHeader(ByteInput& exeFile, std::int32_t filePos)
{
    using Kind = ReadFailureKind;
    ByteReader reader(exeFile);
    if (!reader.seekTo(filePos))
        return reader.failure(Kind::newHeaderUnreachable);
    std::uint8_t bytes[newHeaderSize];
    if (!reader.readExact(bytes, sizeof bytes))
        return reader.failure(Kind::newHeaderCut);
    const NEWHDR newHeader = decodeNewHeader(bytes);
    // The signature is tested before the other fields, which mean nothing in a header of another
    // format.
    if (newHeader.nhSignature != 0x454E)
        return ReadFailure{Kind::newHeaderSignature, filePos};
    if (newHeader.nhExeType != 2)
        return ReadFailure{Kind::notWindows, filePos + 54};
    // The major version is in the high byte: 0x030A passes, 0x0203 does not.
    if (newHeader.nhExpVer < 0x0300)
        return ReadFailure{Kind::windowsVersion, filePos + 62};
    // Zero would place the table on the header itself. An empty table has a nonzero offset and
    // passes; resourceTableIsEmpty tells it apart.
    if (newHeader.nhoffResourceTable == 0)
        return ReadFailure{Kind::noResourceTable, filePos + 36};
    return newHeader;
}
