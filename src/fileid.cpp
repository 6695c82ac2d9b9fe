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

InputFileStatus inputFileStatus(std::FILE* file)
{
    InputFileStatus status;
#if defined(_WIN32)
    struct _stati64 info {};
    if (_fstati64(_fileno(file), &info) != 0)
        return status;
    const unsigned type = info.st_mode & _S_IFMT;
    status.directory = type == _S_IFDIR;
    if (type == _S_IFREG)
        status.regularSize = info.st_size;
#else
    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        return status;
    status.directory = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        status.regularSize = static_cast<std::int64_t>(info.st_size);
#endif
    return status;
}
