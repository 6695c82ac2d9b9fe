#include "exe/exeinput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool seekStream(std::FILE* file, std::int64_t position)
{
#if defined(_WIN32)
    return _fseeki64(file, position, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

} // namespace

ExeInput exeInputFor(std::FILE* file)
{
    // The window is the only buffer: the stream's own would copy every byte twice.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return ExeInput{file, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[exeInputWindowSize])};
}

bool seekTo(ExeInput& exeFile, std::int64_t position)
{
    errno = 0;
    const bool inWindow = exeFile.windowLength > 0 && position >= exeFile.windowStart &&
                          position <= exeFile.windowStart + static_cast<std::int64_t>(exeFile.windowLength);
    if (!inWindow) {
        if (!seekStream(exeFile.file, position))
            return false;
        exeFile.windowStart = position;
        exeFile.windowLength = 0;
    }
    exeFile.position = position;
    return true;
}

bool refillWindow(ExeInput& exeFile)
{
    const std::int64_t windowEnd = exeFile.windowStart + static_cast<std::int64_t>(exeFile.windowLength);
    if (exeFile.position != windowEnd && !seekStream(exeFile.file, exeFile.position))
        return false;
    exeFile.windowStart = exeFile.position;
    exeFile.windowLength = std::fread(exeFile.window.get(), 1, exeInputWindowSize, exeFile.file);
    return exeFile.windowLength > 0;
}

bool readExact(ExeInput& exeFile, std::uint8_t* bytes, std::size_t count)
{
    errno = 0;
    while (count > 0) {
        std::int64_t offset = exeFile.position - exeFile.windowStart;
        if (offset >= static_cast<std::int64_t>(exeFile.windowLength)) {
            if (!refillWindow(exeFile))
                return false;
            offset = 0;
        }
        const std::size_t available = exeFile.windowLength - static_cast<std::size_t>(offset);
        const std::size_t taken = std::min(available, count);
        std::memcpy(bytes, exeFile.window.get() + offset, taken);
        bytes += taken;
        count -= taken;
        exeFile.position += static_cast<std::int64_t>(taken);
    }
    return true;
}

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
