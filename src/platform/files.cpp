#include "platform/files.h"

#include <cerrno>
#include <random>
#include <utility>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <direct.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

bool isSameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (!a.known || !b.known)
        return false;
    if (a.device && b.device && a.deviceNumber == b.deviceNumber)
        return true;
    return a.volume == b.volume && a.index == b.index;
}

bool seekFile(std::FILE* file, std::int64_t position)
{
#if defined(_WIN32)
    return _fseeki64(file, position, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::int64_t tellFile(std::FILE* file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

std::string headOf(const FoundOutput& found, std::size_t count)
{
    std::string head(count, '\0');
    std::FILE* file = found.reader.get();
    if (file == nullptr || !seekFile(file, 0))
        return {};
    head.resize(std::fread(head.data(), 1, count, file));
    std::clearerr(file);
    seekFile(file, 0);
    return head;
}

namespace {

// A name for a file beside `path` that no help source has: hidden, and
// ending in neither ".kvh" nor anything a user would take for an output.
std::string besideName(const std::string& folder)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::string name = ".kvmenu-";
    for (int i = 0; i < 12; ++i)
        name += letters[entropy() % (sizeof letters - 1)];
    name += ".partial";
    return folder.empty() ? name : folder + name;
}

// The folder part of `path`, with its separator, or empty for the current folder.
std::string folderOf(const std::string& path)
{
#if defined(_WIN32)
    const std::size_t last = path.find_last_of("\\/:");
#else
    const std::size_t last = path.rfind('/');
#endif
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

} // namespace

BesideFile::BesideFile(BesideFile&& other) noexcept
    : stream(std::move(other.stream)), name(std::exchange(other.name, {})), folder(std::move(other.folder))
{
}

BesideFile::~BesideFile()
{
    stream.reset();
    if (!name.empty())
        std::remove(name.c_str());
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

FileStream adopt(int fd, const char* mode)
{
    std::FILE* stream = fd >= 0 ? _fdopen(fd, mode) : nullptr;
    if (stream == nullptr && fd >= 0)
        _close(fd);
    return FileStream(stream);
}

} // namespace

FileStatus fileStatus(std::FILE* file)
{
    return statusOf(_fileno(file));
}

FoundOutput findOutput(const std::string& path)
{
    FoundOutput found;
    struct _stati64 info {};
    if (_stati64(path.c_str(), &info) != 0) {
        found.kind = errno == ENOENT ? FoundKind::missing : FoundKind::unopenable;
        return found;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR)
        return found;
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        // NUL, CON and their kind: written as any program writes them.
        found.kind = FoundKind::special;
        return found;
    }
    // Read only, and letting every other program in: the file is opened
    // for writing later, by a second handle, once it has been checked.
    const int fd = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO);
    if (fd < 0) {
        found.kind = errno == EACCES ? FoundKind::unreadable : FoundKind::unopenable;
        return found;
    }
    found.status = statusOf(fd);
    found.reader = adopt(fd, "rb");
    found.kind = found.reader && found.status.regular ? FoundKind::regular : FoundKind::unopenable;
    return found;
}

FileStatus pathStatus(const std::string& path)
{
    FileStatus status;
    struct _stati64 info {};
    if (_stati64(path.c_str(), &info) != 0)
        return status;
    const unsigned type = info.st_mode & _S_IFMT;
    status.directory = type == _S_IFDIR;
    status.regular = type == _S_IFREG;
    if (status.regular)
        status.regularSize = info.st_size;
    // Opened for no access at all, which any file and folder allows.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION file;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &file) != 0) {
        status.identity.known = true;
        status.identity.volume = file.dwVolumeSerialNumber;
        status.identity.index = static_cast<std::uint64_t>(file.nFileIndexHigh) << 32 | file.nFileIndexLow;
    }
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return status;
}

bool makeFolder(const std::string& path)
{
    return _mkdir(path.c_str()) == 0;
}

bool tryLockOutput(std::FILE*)
{
    return true;
}

void waitForOutputLock(std::FILE*) {}

FileStream duplicateStream(std::FILE* file, const char* mode)
{
    return adopt(_dup(_fileno(file)), mode);
}

bool pathStillNames(const std::string&, const FileStatus&)
{
    return true;
}

OpenedOutput openForWriting(const std::string& path, FoundKind kind)
{
    OpenedOutput output;
    // No other program may write the file while it is open here; a second
    // run is refused.
    const int create = kind == FoundKind::missing ? _O_CREAT : 0;
    const int fd = _sopen(path.c_str(), _O_WRONLY | create | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    output.status = statusOf(fd);
    output.stream = adopt(fd, "wb");
    output.emptyFirst = output.status.regular && output.status.regularSize > 0;
    return output;
}

bool truncateOutput(const OpenedOutput& output)
{
    if (!output.emptyFirst)
        return true;
    return _chsize_s(_fileno(output.stream.get()), 0) == 0;
}

BesideFile makeBesideFile(const std::string& path, bool replacing)
{
    BesideFile file;
    file.folder = folderOf(path);
    // A file that takes no place is deleted by the system when it is closed,
    // however the run ends.
    const int temporary = replacing ? 0 : _O_TEMPORARY;
    for (int attempt = 0; attempt < 16 && !file.stream; ++attempt) {
        file.name = besideName(file.folder);
        const int fd = _sopen(file.name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | temporary, _SH_DENYWR,
                              _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            break;
        file.stream = adopt(fd, "w+b");
    }
    if (!file.stream)
        file.name.clear();
    return file;
}

unsigned newFilePermissions()
{
    return 0;
}

bool replaceWith(BesideFile& file, const std::string& path, unsigned, FileStream& old)
{
    const bool written = std::fflush(file.stream.get()) == 0 &&
                         FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream.get())))) != 0;
    file.stream.reset();
    old.reset();
    const bool replaced =
        written && MoveFileExA(file.name.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced)
        std::remove(file.name.c_str());
    file.name.clear();
    return replaced;
}

#else

namespace {

FileStatus statusFrom(const struct stat& info)
{
    FileStatus status;
    status.directory = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    if (status.regular)
        status.regularSize = static_cast<std::int64_t>(info.st_size);
    status.permissions = static_cast<unsigned>(info.st_mode & 07777);
    status.identity = {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), false,
                       0};
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        status.identity.device = true;
        // Block and character devices have numbers of their own.
        status.identity.deviceNumber = static_cast<std::uint64_t>(info.st_rdev) << 1 | (S_ISBLK(info.st_mode) ? 1 : 0);
        struct stat null {};
        status.discards = S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
                          null.st_rdev == info.st_rdev;
    }
    return status;
}

FileStatus statusOf(int fd)
{
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return {};
    return statusFrom(info);
}

FileStream adopt(int fd, const char* mode)
{
    std::FILE* stream = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (stream == nullptr && fd >= 0)
        ::close(fd);
    return FileStream(stream);
}

// Where the file system keeps no locks, runs go on without them.
bool locksUnsupported(int error)
{
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

FileStatus fileStatus(std::FILE* file)
{
    return statusOf(fileno(file));
}

FileStatus pathStatus(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return statusFrom(info);
}

bool makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

FoundOutput findOutput(const std::string& path)
{
    FoundOutput found;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        found.kind = errno == ENOENT ? FoundKind::missing : FoundKind::unopenable;
        return found;
    }
    found.status = statusFrom(info);
    if (S_ISDIR(info.st_mode))
        return found;
    if (!S_ISREG(info.st_mode)) {
        found.kind = FoundKind::special;
        return found;
    }
    // Without waiting, in case a FIFO has taken the path since the look.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        found.kind = errno == EACCES ? FoundKind::unreadable : FoundKind::unopenable;
        return found;
    }
    found.status = statusOf(fd);
    if (!found.status.regular) {
        // Swapped for something else since the look.
        ::close(fd);
        found.kind = FoundKind::moved;
        return found;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return found;
    }
    found.reader = adopt(fd, "rb");
    found.kind = found.reader ? FoundKind::regular : FoundKind::unopenable;
    return found;
}

FileStream duplicateStream(std::FILE* file, const char* mode)
{
    return adopt(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0), mode);
}

bool tryLockOutput(std::FILE* handle)
{
    for (;;) {
        if (flock(fileno(handle), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return locksUnsupported(errno);
    }
}

void waitForOutputLock(std::FILE* handle)
{
    while (flock(fileno(handle), LOCK_EX) != 0 && errno == EINTR) {
    }
}

bool pathStillNames(const std::string& path, const FileStatus& status)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && isSameFile(statusFrom(info).identity, status.identity);
}

OpenedOutput openForWriting(const std::string& path, FoundKind kind)
{
    OpenedOutput output;
    // A missing file is created; nothing else is: a file that is gone since
    // it was checked is not made again behind the run's back.
    const int create = kind == FoundKind::missing ? O_CREAT : 0;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | create;
    int fd = -1;
    if (kind == FoundKind::special) {
        // A FIFO waits for its reader here, as with any program that writes it.
        fd = ::open(path.c_str(), flags, 0666);
    } else {
        // Without waiting first, so that a FIFO swapped into the path is not
        // waited for; a lease that another program holds on the file (a file
        // server's) is then waited for, as the system lets it be broken.
        fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
        if (fd < 0 && errno == EWOULDBLOCK)
            fd = ::open(path.c_str(), flags, 0666);
        const int fdFlags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
        if (fd >= 0 && (fdFlags == -1 || fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) == -1)) {
            ::close(fd);
            fd = -1;
        }
    }
    output.status = statusOf(fd);
    output.stream = adopt(fd, "wb");
    output.emptyFirst = output.status.regular && output.status.regularSize > 0;
    return output;
}

bool truncateOutput(const OpenedOutput& output)
{
    // An empty file is left as it is: truncating it too would cost a new
    // file the file system's work on a replaced one.
    if (!output.emptyFirst)
        return true;
    return ftruncate(fileno(output.stream.get()), 0) == 0;
}

BesideFile makeBesideFile(const std::string& path, bool)
{
    BesideFile file;
    file.folder = folderOf(path);
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    // A file without a name: a killed run leaves nothing of it. It is given
    // a name through /proc when it is complete, so it is made only where
    // /proc is there to do that.
    const std::string folder = file.folder.empty() ? "." : file.folder;
    if (access("/proc/self/fd", X_OK) == 0)
        file.stream = adopt(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), "w+b");
    if (file.stream)
        return file;
#endif
    for (int attempt = 0; attempt < 16 && !file.stream; ++attempt) {
        file.name = besideName(file.folder);
        const int fd = ::open(file.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        file.stream = adopt(fd, "w+b");
    }
    if (!file.stream)
        file.name.clear();
    return file;
}

unsigned newFilePermissions()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~static_cast<unsigned>(mask);
}

bool replaceWith(BesideFile& file, const std::string& path, unsigned permissions, FileStream& old)
{
    const int fd = fileno(file.stream.get());
    bool done = std::fflush(file.stream.get()) == 0 && fchmod(fd, static_cast<mode_t>(permissions)) == 0 &&
                fsync(fd) == 0;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    if (done && file.name.empty()) {
        // The unnamed file gets a name beside the output only now, complete,
        // and at once takes the output's place.
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 16 && file.name.empty(); ++attempt) {
            file.name = besideName(file.folder);
            if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, file.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const bool taken = errno == EEXIST;
                file.name.clear();
                if (!taken)
                    break;
            }
        }
        done = !file.name.empty();
    }
#endif
    file.stream.reset();
    done = done && std::rename(file.name.c_str(), path.c_str()) == 0;
    if (done) {
        // The rename is on the disk once the folder is.
        const std::string folder = file.folder.empty() ? "." : file.folder;
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            fsync(folderFd);
            ::close(folderFd);
        }
    } else if (!file.name.empty()) {
        std::remove(file.name.c_str());
    }
    file.name.clear();
    old.reset();
    return done;
}

#endif
