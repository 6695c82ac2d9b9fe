/*
 * Serves reads of the input executable from two windows of its bytes, going to the stream when
 * neither window has what is wanted. A read takes what the current window still holds, and
 * refillWindow switches to the other window or fills it. The caller's position and the stream's
 * own are tracked apart, so a jump within the windows leaves the stream where it is until a refill
 * needs it elsewhere.
 */
#include "exe/exeinput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#endif

namespace {

bool seekStream(std::FILE* file, std::int64_t position)
{
#if defined(_WIN32)
    // The offset of plain fseek is a long, which has 32 bits on Windows.
    return _fseeki64(file, position, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

bool inAWindow(const ExeInput& exeFile, std::int64_t position)
{
    for (const ExeWindow& window : exeFile.windows) {
        // The end of a window counts: reading on from there is sequential.
        if (window.length > 0 && position >= window.start &&
            position <= window.start + static_cast<std::int64_t>(window.length))
            return true;
    }
    return false;
}

} // namespace

std::int64_t regularFileSize(std::FILE* file)
{
#if defined(_WIN32)
    struct _stati64 info {};
    return _fstati64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFREG) != 0 ? info.st_size : 0;
#else
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
#endif
}

ExeInput exeInputFor(std::FILE* file, std::int64_t fileSize)
{
    // The windows are the only buffers: the stream's own would copy every byte twice.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // A file of 1,000 bytes gets two windows of 1,000. Size 0, as for a pipe, says nothing about
    // the length, so the full window size stays.
    std::size_t windowSize = exeInputWindowSize;
    if (fileSize > 0 && fileSize < static_cast<std::int64_t>(windowSize))
        windowSize = static_cast<std::size_t>(fileSize);
    // Plain new leaves the bytes unset; make_unique would zero them and so touch every page.
    ExeInput input{file, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[2 * windowSize]), windowSize, {}};
    input.windows[0].bytes = input.windowMemory.get();
    input.windows[1].bytes = input.windowMemory.get() + windowSize;
    return input;
}

// When the stream refuses the jump, position keeps its old value.
bool seekTo(ExeInput& exeFile, std::int64_t position)
{
    errno = 0;
    // A jump outside both windows goes to the stream at once, so that a
    // stream that cannot seek (a pipe) is reported here.
    if (!inAWindow(exeFile, position)) {
        if (!seekStream(exeFile.file, position))
            return false;
        exeFile.streamPosition = position;
    }
    exeFile.position = position;
    return true;
}

// Expects that the current window does not hold the position, since it looks at the other one and
// may overwrite it.
bool refillWindow(ExeInput& exeFile)
{
    const int other = 1 - exeFile.current;
    if (exeFile.windows[other].holds(exeFile.position)) {
        exeFile.current = other;
        return true;
    }
    // Read into the window used less recently, keeping the other one.
    if (exeFile.streamPosition != exeFile.position) {
        if (!seekStream(exeFile.file, exeFile.position))
            return false;
        exeFile.streamPosition = exeFile.position;
    }
    ExeWindow& window = exeFile.windows[other];
    window.start = exeFile.position;
    // A short read is fine: length records what arrived, and zero bytes means failure to the
    // caller.
    window.length = std::fread(window.bytes, 1, exeFile.windowSize, exeFile.file);
    exeFile.streamPosition += static_cast<std::int64_t>(window.length);
    exeFile.current = other;
    return window.length > 0;
}

bool readExact(ExeInput& exeFile, std::uint8_t* bytes, std::size_t count)
{
    errno = 0;
    // A request may span windows: with 10 bytes left of 64, the first pass copies 10 and the next
    // refills. On failure the bytes already copied stay consumed.
    while (count > 0) {
        const std::uint8_t* available = nullptr;
        const std::size_t length = availableBytes(exeFile, available);
        if (length == 0)
            return false;
        const std::size_t taken = std::min(length, count);
        std::memcpy(bytes, available, taken);
        bytes += taken;
        count -= taken;
        exeFile.position += static_cast<std::int64_t>(taken);
    }
    return true;
}

// On failure word is unchanged, though a lone low byte has been consumed.
bool readWord(ExeInput& exeFile, std::uint16_t& word)
{
    const int low = readByte(exeFile);
    if (low == EOF)
        return false;
    const int high = readByte(exeFile);
    if (high == EOF)
        return false;
    word = static_cast<std::uint16_t>(low | high << 8);
    return true;
}
