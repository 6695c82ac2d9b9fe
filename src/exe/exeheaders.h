// The two headers of a 16-bit Windows executable: the DOS (MZ) header at the
// start of the file and the new executable (NE) header that it locates.
//
// The records that mirror the file's own structures keep the names that the
// executable format's documentation gives them, upper case and field
// prefixes included (EXEHDR's eh..., NEWHDR's nh...; in the
// resource table RESTYPEINFO's rt... and RESNAMEINFO's rn...), so that each
// field can be looked up there by its name. Types the reader adds over them
// (MenuResource, PeMenu) are named as the rest of the code is.
#pragma once

#include "base/byteinput.h"
#include "base/failure.h"

#include <array>
#include <cstdint>

constexpr std::size_t exeHeaderSize = 64;
constexpr std::size_t newHeaderSize = 64;

struct EXEHDR {
    std::uint16_t ehSignature;     // 0x5A4D, "MZ"
    std::uint16_t ehcbLP;          // bytes used on the last 512-byte page
    std::uint16_t ehcp;            // pages in the DOS image
    std::uint16_t ehcRelocation;   // relocation entries
    std::uint16_t ehcParagraphHdr; // header size in paragraphs
    std::uint16_t ehMinAlloc;
    std::uint16_t ehMaxAlloc;
    std::uint16_t ehSS;
    std::uint16_t ehSP;
    std::uint16_t ehChecksum;
    std::uint16_t ehIP;
    std::uint16_t ehCS;
    std::uint16_t ehlpRelocation;  // file offset of the relocation table
    std::uint16_t ehOverlayNo;
    std::array<std::uint16_t, 16> ehReserved;
    std::int32_t ehPosNewHdr;      // file offset of the NE header
};

struct NEWHDR {
    std::uint16_t nhSignature;     // 0x454E, "NE"
    std::int8_t nhVer;
    std::int8_t nhRev;
    std::uint16_t nhoffEntryTable;
    std::uint16_t nhcbEntryTable;
    std::int32_t nhCRC;
    std::uint16_t nhFlags;
    std::uint16_t nhAutoData;
    std::uint16_t nhHeap;
    std::uint16_t nhStack;
    std::int32_t nhCSIP;
    std::int32_t nhSSSP;
    std::uint16_t nhcSeg;
    std::uint16_t nhcMod;
    std::uint16_t nhcbNonResNameTable;
    // The 16-bit nhoff* offsets count from the start of this header.
    std::uint16_t nhoffSegTable;
    std::uint16_t nhoffResourceTable;
    std::uint16_t nhoffResNameTable;
    std::uint16_t nhoffModRefTable;
    std::uint16_t nhoffImpNameTable;
    std::int32_t nhoffNonResNameTable; // counts from the start of the file
    std::uint16_t nhcMovableEntries;
    std::uint16_t nhcAlign;
    std::uint16_t nhCRes;
    std::uint8_t nhExeType;        // 2 is Windows
    std::uint8_t nhFlagsOther;
    std::uint16_t nhGangStart;
    std::uint16_t nhGangLength;
    std::uint16_t nhSwapArea;
    std::uint16_t nhExpVer;        // expected Windows version, 0x0300 is 3.0
};

// A linker writes a program without resources as an empty resource table:
// the resident-name table starts where the resource table would. Any other
// offset is a table to be read. For a header that ReadNewHeader accepted.
bool resourceTableIsEmpty(const NEWHDR& newHeader);

// Read and check the headers; each returns the header only when it is good,
// and what is wrong with it otherwise.
Expected<EXEHDR> ReadExeHeader(ByteInput& exeFile);
Expected<NEWHDR> ReadNewHeader(ByteInput& exeFile, std::int32_t filePos);
