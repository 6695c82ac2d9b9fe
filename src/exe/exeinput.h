// Reading the input executable: bounded reads, 64-bit absolute seeks, and
// explicit little-endian decoding of the format's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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

// The input stream with a window of the file's bytes in memory. Menus are
// read byte by byte, and the table walk jumps between the table and each
// menu; the window serves both without a system call while the bytes are
// near each other, which is the usual case (and every case for small files).
//
// The underlying stream always stands at the end of the window.
struct ExeInput {
    std::FILE* file;
    std::unique_ptr<std::uint8_t[]> window;
    std::int64_t windowStart = 0;
    std::size_t windowLength = 0;
    std::int64_t position = 0; // where the next read starts
};

constexpr std::size_t exeInputWindowSize = 1 << 16;

// Reads `file` (opened for binary reading, not closed here).
ExeInput exeInputFor(std::FILE* file);

// Each returns false on failure. errno is cleared first, so a failure that
// records no error of its own (a read cut short by the end of the file) is
// described as no error rather than by some older error.
bool seekTo(ExeInput& exeFile, std::int64_t position);
bool readExact(ExeInput& exeFile, std::uint8_t* bytes, std::size_t count);

// Moves the window to the current position; false when no byte is left.
bool refillWindow(ExeInput& exeFile);

// One byte, or EOF.
inline int readByte(ExeInput& exeFile)
{
    const std::int64_t offset = exeFile.position - exeFile.windowStart;
    if (offset >= static_cast<std::int64_t>(exeFile.windowLength) && !refillWindow(exeFile))
        return EOF;
    return exeFile.window[static_cast<std::size_t>(exeFile.position++ - exeFile.windowStart)];
}

// One little-endian word; false at the end of the data.
bool readWord(ExeInput& exeFile, std::uint16_t& word);
