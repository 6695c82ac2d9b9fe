#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

bool isSameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

#if defined(_WIN32)

namespace {

FileIdentity identityOf(int fd)
{
    FileIdentity identity;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
        return identity;
    identity.known = true;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return identity;
}

FileStatus statusOf(int fd)
{
    FileStatus status;
    struct _stati64 info {};
    if (fd < 0 || _fstati64(fd, &info) != 0)
        return status;
    const unsigned type = info.st_mode & _S_IFMT;
    status.directory = type == _S_IFDIR;
    status.regular = type == _S_IFREG;
    if (status.regular)
        status.regularSize = info.st_size;
    status.identity = identityOf(fd);
    return status;
}

} // namespace

FileStatus fileStatus(std::FILE* file)
{
    return statusOf(_fileno(file));
}

bool seekFile(std::FILE* file, std::int64_t position)
{
    return _fseeki64(file, position, SEEK_SET) == 0;
}

OpenedOutput openOutput(const std::string& path)
{
    OpenedOutput output;
    // Read too where the file allows it, for its first bytes; no other
    // program may write it while it is open here.
    int fd = _sopen(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    const bool readable = fd >= 0;
    if (!readable)
        fd = _sopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return output;
    output.status = statusOf(fd);
    if (readable && output.status.regular) {
        char head[2];
        const int got = _read(fd, head, sizeof head);
        if (got > 0)
            output.head.assign(head, static_cast<std::size_t>(got));
        if (_lseeki64(fd, 0, SEEK_SET) != 0) {
            _close(fd);
            return output;
        }
    }
    output.stream = _fdopen(fd, "wb");
    if (output.stream == nullptr)
        _close(fd);
    return output;
}

bool truncateOutput(const OpenedOutput& output)
{
    if (!output.status.regular || output.status.regularSize == 0)
        return true;
    return _chsize(_fileno(output.stream), 0) == 0;
}

#else

namespace {

FileStatus statusOf(int fd)
{
    FileStatus status;
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return status;
    status.directory = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    if (status.regular)
        status.regularSize = static_cast<std::int64_t>(info.st_size);
    status.identity = {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

// Whether `path` names a regular file, or nothing yet.
bool namesRegularFileOrNothing(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Opened without waiting, so that a FIFO put in the path's place after the
// look does not block before its kind is known; read too where the file
// allows it, for its first bytes.
int openWithoutWaiting(const std::string& path, bool& readable)
{
    readable = true;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EACCES)
        return fd;
    readable = false;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

} // namespace

FileStatus fileStatus(std::FILE* file)
{
    return statusOf(fileno(file));
}

bool seekFile(std::FILE* file, std::int64_t position)
{
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

OpenedOutput openOutput(const std::string& path)
{
    OpenedOutput output;
    bool readable = false;
    // A FIFO or a device is opened only as any program opens it for writing.
    // Opened first to be looked at and closed again, a FIFO would have had a
    // writer come and go: a reader that already waits would take that for
    // the end of the data and go, and the run would wait for ever.
    int fd = namesRegularFileOrNothing(path) ? openWithoutWaiting(path, readable) : -1;
    const FileStatus first = statusOf(fd);
    if (fd < 0 || !first.regular) {
        if (fd >= 0)
            ::close(fd);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return output;
        output.status = statusOf(fd);
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            ::close(fd);
            return output;
        }
        // A run that finds another one writing the file waits for its lock,
        // so the file ends up the whole output of one run and never the head
        // of one over the tail of the other. Where the file system keeps no
        // locks, it goes on without.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The size and the first bytes are read under the lock, since a run
        // that held it may have written since.
        output.status = statusOf(fd);
        char head[2];
        const ssize_t got = readable ? pread(fd, head, sizeof head, 0) : -1;
        if (got > 0)
            output.head.assign(head, static_cast<std::size_t>(got));
    }
    output.stream = fdopen(fd, "wb");
    if (output.stream == nullptr)
        ::close(fd);
    return output;
}

bool truncateOutput(const OpenedOutput& output)
{
    // An empty file is left as it is: truncating it too would cost a new
    // file the file system's work on a replaced one.
    if (!output.status.regular || output.status.regularSize == 0)
        return true;
    return ftruncate(fileno(output.stream), 0) == 0;
}

#endif
