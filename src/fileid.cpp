#include "fileid.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>

namespace {

bool fileIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

} // namespace

bool isSameFile(std::FILE* input, const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION inputInfo;
    const auto inputHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (!fileIdentity(inputHandle, inputInfo))
        return false;
    // No access rights are asked for: only the identity is read.
    HANDLE outputHandle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION outputInfo;
    const bool known = fileIdentity(outputHandle, outputInfo);
    if (outputHandle != INVALID_HANDLE_VALUE)
        CloseHandle(outputHandle);
    return known && inputInfo.dwVolumeSerialNumber == outputInfo.dwVolumeSerialNumber &&
           inputInfo.nFileIndexHigh == outputInfo.nFileIndexHigh &&
           inputInfo.nFileIndexLow == outputInfo.nFileIndexLow;
}

#else

bool isSameFile(std::FILE* input, const std::string& path)
{
    struct stat inputInfo {};
    struct stat outputInfo {};
    if (fstat(fileno(input), &inputInfo) != 0 || stat(path.c_str(), &outputInfo) != 0)
        return false;
    return inputInfo.st_dev == outputInfo.st_dev && inputInfo.st_ino == outputInfo.st_ino;
}
#endif

namespace {

// The file's type bits, or 0 when they cannot be read.
unsigned fileType(std::FILE* file, std::int64_t& size)
{
#if defined(_WIN32)
    struct _stati64 info {};
    if (_fstati64(_fileno(file), &info) != 0)
        return 0;
    size = info.st_size;
    return info.st_mode & _S_IFMT;
#else
    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        return 0;
    size = static_cast<std::int64_t>(info.st_size);
    return info.st_mode & S_IFMT;
#endif
}

} // namespace

bool isDirectory(std::FILE* file)
{
    std::int64_t size = 0;
#if defined(_WIN32)
    return fileType(file, size) == _S_IFDIR;
#else
    return fileType(file, size) == S_IFDIR;
#endif
}

std::int64_t regularFileSize(std::FILE* file)
{
    std::int64_t size = 0;
#if defined(_WIN32)
    return fileType(file, size) == _S_IFREG ? size : 0;
#else
    return fileType(file, size) == S_IFREG ? size : 0;
#endif
}
