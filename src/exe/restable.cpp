#include "exe/restable.h"

#include "exe/exeinput.h"
#include "failure.h"
#include "helpsrc/topics.h"
#include "menu/menutree.h"
#include "textout.h"

#include <string>

RESTYPEINFO decodeResTypeInfo(const std::uint8_t* b)
{
    return RESTYPEINFO{le16(b), le16(b + 2), le32Signed(b + 4)};
}

RESNAMEINFO decodeResNameInfo(const std::uint8_t* b)
{
    return RESNAMEINFO{le16(b), le16(b + 2), le16(b + 4), le16(b + 6), le16(b + 8), le16(b + 10)};
}

void dumpMenuInfo(ExeInput& exeFile, RunState& state)
{
    MenuTree tree;
    const MenuEnd end = readMenu(exeFile, tree);
    if (end != MenuEnd::complete) {
        const std::string number = std::to_string(state.menuCount);
        writeText(state.errorStream,
                  end == MenuEnd::endOfData
                      ? "Warning: menu " + number + " is cut short by the end of the file\n"
                      : "Warning: menu " + number + " is nested too deeply; the rest of it is dropped\n");
    }
    printDURUDE(tree.menuRoot, state.durudeFile, state.menuCount);
}

void ProcessResourceTable(ExeInput& exeFile, std::int64_t filePos, RunState& state)
{
    if (!seekTo(exeFile, filePos))
        failWithSystemError("ReadResourceTable: fseek: ");
    std::uint8_t shiftBytes[2];
    if (!readExact(exeFile, shiftBytes, sizeof shiftBytes))
        fail(ReportStream::errorStream, "Error: could not read res table.\n");
    const std::uint16_t shiftCount = le16(shiftBytes);
    if (shiftCount > maxShiftCount)
        fail(ReportStream::errorStream, "Error: bad resouce table.\n");

    std::int64_t curFilePos = filePos + 2;
    for (;;) {
        std::uint8_t typeBytes[resTypeInfoSize];
        if (!readExact(exeFile, typeBytes, sizeof typeBytes))
            failWithSystemError("ReadResourceTable: fread ");
        const RESTYPEINFO resType = decodeResTypeInfo(typeBytes);
        if (resType.rtType == 0)
            return;
        if (resType.rtType == menuResourceType) {
            for (std::uint32_t i = 0; i < resType.rtCount; ++i) {
                std::uint8_t nameBytes[resNameInfoSize];
                if (!readExact(exeFile, nameBytes, sizeof nameBytes))
                    fail(ReportStream::standardOutput, "Error reading resource \n");
                const RESNAMEINFO rn = decodeResNameInfo(nameBytes);
                const std::int64_t nextResFilePos =
                    curFilePos + static_cast<std::int64_t>(resTypeInfoSize + resNameInfoSize * (i + 1));
                // Up to 0xFFFF << 16: just below 4 GiB, so 64 bits never wrap.
                const std::int64_t dataPos = static_cast<std::int64_t>(rn.rnOffset) << shiftCount;
                if (!seekTo(exeFile, dataPos))
                    failWithSystemError("ReadResourceTable: fseek: ");
                ++state.menuCount;
                dumpMenuInfo(exeFile, state);
                if (!seekTo(exeFile, nextResFilePos))
                    failWithSystemError("ReadResourceTable: fseek: ");
            }
        }
        curFilePos += static_cast<std::int64_t>(resTypeInfoSize + resNameInfoSize * resType.rtCount);
        if (!seekTo(exeFile, curFilePos))
            failWithSystemError("Fseek 2 ");
    }
}
