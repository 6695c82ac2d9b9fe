/*
 * Asks the system what a file is, with the same three functions written once for Windows and once
 * for POSIX. inputFileStatus records the open input's identity, and isSameFile later compares it
 * with that of a path. isExecutableFile uses no identity: it checks the file's type and its first
 * two bytes.
 */
#include "fileid.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

namespace {

FileIdentity identityOf(HANDLE handle)
{
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    // A failed open may be passed in unchecked: it gives an identity that is not known.
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
        return identity;
    identity.known = true;
    identity.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002.
    identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return identity;
}

} // namespace

InputFileStatus inputFileStatus(std::FILE* file)
{
    InputFileStatus status;
    struct _stati64 info {};
    if (_fstati64(_fileno(file), &info) != 0)
        return status;
    const unsigned type = info.st_mode & _S_IFMT;
    status.directory = type == _S_IFDIR;
    if (type == _S_IFREG)
        status.regularSize = info.st_size;
    status.identity = identityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    return status;
}

bool isSameFile(const InputFileStatus& input, const std::string& path)
{
    // Without a known identity, volume and index are just their default zeros and must not be
    // compared.
    if (!input.identity.known)
        return false;
    // No access rights are asked for: only the identity is read.
    HANDLE outputHandle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity output = identityOf(outputHandle);
    if (outputHandle != INVALID_HANDLE_VALUE)
        CloseHandle(outputHandle);
    // An index is unique only within its volume, so both must match.
    return output.known && output.volume == input.identity.volume && output.index == input.identity.index;
}

bool isExecutableFile(const std::string& path)
{
    struct _stati64 info {};
    // The type is tested before the open, so that nothing but a regular file is opened.
    if (_stati64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char start[2] = {};
    // A file shorter than two bytes fails the count.
    const bool executable = std::fread(start, 1, 2, file) == 2 && start[0] == 'M' && start[1] == 'Z';
    std::fclose(file);
    return executable;
}

#else

InputFileStatus inputFileStatus(std::FILE* file)
{
    InputFileStatus status;
    struct stat info {};
    // Asks through the descriptor, so the answer is about the file that is open, whatever its path
    // names by now.
    if (fstat(fileno(file), &info) != 0)
        return status;
    status.directory = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        status.regularSize = static_cast<std::int64_t>(info.st_size);
    status.identity = {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

bool isSameFile(const InputFileStatus& input, const std::string& path)
{
    struct stat outputInfo {};
    // stat follows links, so a link to the input has the input's device and inode.
    if (!input.identity.known || stat(path.c_str(), &outputInfo) != 0)
        return false;
    return static_cast<std::uint64_t>(outputInfo.st_dev) == input.identity.volume &&
           static_cast<std::uint64_t>(outputInfo.st_ino) == input.identity.index;
}
bool isExecutableFile(const std::string& path)
{
    // Opened without waiting, so that a FIFO named as the output does not
    // block the run here; only a regular file is read.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    char start[2] = {};
    // Type and bytes both come from the one descriptor, hence from the same file. The order
    // matters: the read happens only once the file is known to be regular, and the letters are
    // compared only when both were read.
    const bool executable = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                            pread(descriptor, start, 2, 0) == 2 && start[0] == 'M' && start[1] == 'Z';
    close(descriptor);
    return executable;
}
#endif
