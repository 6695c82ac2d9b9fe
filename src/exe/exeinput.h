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

// The input stream with two windows of the file's bytes in memory. Menus are
// read byte by byte, and the table walk jumps between the table and each
// menu: one window stays on the table while the other follows the menus, so
// neither jump costs a system call while the bytes are near each other.
struct ExeWindow {
    std::uint8_t* bytes = nullptr; // in ExeInput::windowMemory
    std::int64_t start = 0;
    std::size_t length = 0;

    bool holds(std::int64_t position) const
    {
        return position >= start && position < start + static_cast<std::int64_t>(length);
    }
};

struct ExeInput {
    std::FILE* file;
    // One allocation for both windows, no larger than the file needs: a small
    // input then touches only the memory pages it fills.
    std::unique_ptr<std::uint8_t[]> windowMemory;
    std::size_t windowSize;
    ExeWindow windows[2];
    int current = 1;                 // the window read last; the first read fills window 0
    std::int64_t position = 0;       // where the next read starts
    std::int64_t streamPosition = 0; // where the stream itself stands
};

constexpr std::size_t exeInputWindowSize = 1 << 14; // at most

// The size of the open file when it is a regular file, else 0 (a pipe, say).
std::int64_t regularFileSize(std::FILE* file);

// Reads `file` (opened for binary reading, not closed here), whose size is
// `fileSize` as regularFileSize tells it.
ExeInput exeInputFor(std::FILE* file, std::int64_t fileSize);

// Each returns false on failure. errno is cleared first, so a failure that
// records no error of its own (a read cut short by the end of the file) is
// described as no error rather than by some older error.
bool seekTo(ExeInput& exeFile, std::int64_t position);
bool readExact(ExeInput& exeFile, std::uint8_t* bytes, std::size_t count);

// Makes the current window hold the current position, from the other window
// or by reading; false when no byte is left there.
bool refillWindow(ExeInput& exeFile);

// The bytes of the current window from the current position on, after a
// refill when needed; empty at the end of the data.
inline std::size_t availableBytes(ExeInput& exeFile, const std::uint8_t*& bytes)
{
    if (!exeFile.windows[exeFile.current].holds(exeFile.position) && !refillWindow(exeFile))
        return 0;
    const ExeWindow& window = exeFile.windows[exeFile.current];
    const auto offset = static_cast<std::size_t>(exeFile.position - window.start);
    bytes = window.bytes + offset;
    return window.length - offset;
}

// One byte, or EOF.
inline int readByte(ExeInput& exeFile)
{
    const std::uint8_t* bytes = nullptr;
    if (availableBytes(exeFile, bytes) == 0)
        return EOF;
    ++exeFile.position;
    return *bytes;
}

// One little-endian word; false at the end of the data.
bool readWord(ExeInput& exeFile, std::uint16_t& word);
