// Reading the input executable: bounded reads, 64-bit absolute seeks, and
// explicit little-endian decoding of the format's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Field decoding from raw bytes; never by overlaying a struct on a buffer.
inline std::uint16_t le16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t le32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::int32_t le32Signed(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(le32(bytes));
}

// Each returns false on failure. errno is cleared first, so a failure
// that records no error of its own (a read cut short by the end of the
// file) is described as "no error" rather than by some older error.
bool seekTo(std::FILE* exeFile, std::int64_t position);
bool readExact(std::FILE* exeFile, std::uint8_t* bytes, std::size_t count);

// The current position, or -1 when the stream cannot tell.
std::int64_t currentPosition(std::FILE* exeFile);

// One byte, or EOF. Texts in menu templates are read byte by byte.
inline int readByte(std::FILE* exeFile)
{
#if defined(_WIN32)
    return _getc_nolock(exeFile);
#else
    return getc_unlocked(exeFile);
#endif
}

// One little-endian word; false at the end of the data.
bool readWord(std::FILE* exeFile, std::uint16_t& word);
