#include "exe/exeinput.h"

#include <cerrno>

bool seekTo(std::FILE* exeFile, std::int64_t position)
{
    errno = 0;
#if defined(_WIN32)
    return _fseeki64(exeFile, position, SEEK_SET) == 0;
#else
    return fseeko(exeFile, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::int64_t currentPosition(std::FILE* exeFile)
{
#if defined(_WIN32)
    return _ftelli64(exeFile);
#else
    return static_cast<std::int64_t>(ftello(exeFile));
#endif
}

bool readExact(std::FILE* exeFile, std::uint8_t* bytes, std::size_t count)
{
    errno = 0;
    return std::fread(bytes, 1, count, exeFile) == count;
}

bool readWord(std::FILE* exeFile, std::uint16_t& word)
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
