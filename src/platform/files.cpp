#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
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

bool isUnchanged(const FileStatus& before, const FileStatus& now)
{
    return isSameFile(before.identity, now.identity) && before.regularSize == now.regularSize &&
           before.changedAt == now.changedAt;
}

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

BesideFile& BesideFile::operator=(BesideFile&& other) noexcept
{
    std::swap(stream, other.stream);
    std::swap(name, other.name);
    std::swap(folder, other.folder);
    return *this;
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
    status.changedAt = static_cast<std::int64_t>(info.st_mtime);
    status.identity = identityOf(fd);
    return status;
}

FileStream streamOn(int fd, const char* mode)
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
    found.reader = streamOn(fd, "rb");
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
    return streamOn(_dup(_fileno(file)), mode);
}

bool pathStillNames(const std::string&, const FileStatus&)
{
    return true;
}

bool mayWrite(const std::string& path)
{
    return _access(path.c_str(), 2) == 0;
}

std::string placeOfFile(const std::string& path)
{
    return path;
}

PathHandle& PathHandle::operator=(PathHandle&& other) noexcept
{
    std::swap(fd_, other.fd_);
    return *this;
}

PathHandle::~PathHandle() {}

OpenedOutput openForWriting(const std::string& path, const FoundOutput& found)
{
    OpenedOutput output;
    // No other program may write the file while it is open here; a second
    // run is refused.
    const int create = found.kind == FoundKind::missing ? _O_CREAT | _O_EXCL : 0;
    const int fd = _sopen(path.c_str(), _O_WRONLY | create | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    output.status = statusOf(fd);
    output.stream = streamOn(fd, "wb");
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
        file.stream = streamOn(fd, "w+b");
    }
    if (!file.stream)
        file.name.clear();
    return file;
}

unsigned newFilePermissions()
{
    return 0;
}

Replacement replaceWith(BesideFile& file, const std::string& path, unsigned, FileStream& old,
                        const FileStatus& oldStatus)
{
    const bool written = std::fflush(file.stream.get()) == 0 &&
                         FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream.get())))) != 0;
    file.stream.reset();
    struct _stati64 info {};
    const bool nothingThere = _stati64(path.c_str(), &info) != 0 && errno == ENOENT;
    const bool changed = old ? !isUnchanged(oldStatus, fileStatus(old.get())) : !nothingThere;
    old.reset();
    Replacement result = changed ? Replacement::pathChanged : written ? Replacement::done : Replacement::failed;
    // Without MOVEFILE_REPLACE_EXISTING where nothing was, so that a file
    // made there meanwhile stays.
    const DWORD replacing = nothingThere ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (result == Replacement::done && MoveFileExA(file.name.c_str(), path.c_str(), replacing | MOVEFILE_WRITE_THROUGH) == 0)
        result = GetLastError() == ERROR_ALREADY_EXISTS ? Replacement::pathChanged : Replacement::failed;
    if (result != Replacement::done)
        std::remove(file.name.c_str());
    file.name.clear();
    return result;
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
    status.owner = static_cast<unsigned>(info.st_uid);
    status.group = static_cast<unsigned>(info.st_gid);
    status.changedAt = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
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

FileStream streamOn(int fd, const char* mode)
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
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
        // Held without being opened, which a FIFO or a device would notice,
        // so that the file written is the one looked at.
        found.held = PathHandle(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (found.held.fd() >= 0)
            found.status = statusOf(found.held.fd());
        if (found.held.fd() >= 0 && found.status.regular)
            found.kind = FoundKind::moved;
#endif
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
    found.reader = streamOn(fd, "rb");
    found.kind = found.reader ? FoundKind::regular : FoundKind::unopenable;
    return found;
}

FileStream duplicateStream(std::FILE* file, const char* mode)
{
    return streamOn(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0), mode);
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

bool mayWrite(const std::string& path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool pathStillNames(const std::string& path, const FileStatus& status)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && isSameFile(statusFrom(info).identity, status.identity);
}

PathHandle& PathHandle::operator=(PathHandle&& other) noexcept
{
    std::swap(fd_, other.fd_);
    return *this;
}

PathHandle::~PathHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// A second open of the file that `fd` holds, through /proc: the same file
// whatever its path names by now. -1 with errno ENOENT where there is no such
// way (no /proc, another system).
int reopen(int fd, int flags)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    return ::open(again.c_str(), flags);
#else
    (void)fd;
    (void)flags;
    errno = ENOENT;
    return -1;
#endif
}

// Opens for writing, without waiting first where `wait` is false, so that a
// FIFO is not waited for; a lease that another program holds on the file (a
// file server's) is then waited for, as the system lets it be broken.
int openWritable(const std::string& path, int heldFd, int flags, bool wait)
{
    const auto once = [&](int extra) {
        if (heldFd >= 0) {
            const int fd = reopen(heldFd, flags | extra);
            if (fd >= 0 || errno != ENOENT)
                return fd;
        }
        return ::open(path.c_str(), flags | extra, 0666);
    };
    if (wait)
        return once(0);
    int fd = once(O_NONBLOCK);
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = once(0);
    const int fdFlags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (fdFlags == -1 || fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) == -1)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Where a link that names nothing yet points, for a file to be made there.
std::string danglingTarget(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<std::size_t>(length));
    return target.front() == '/' ? target : folderOf(path) + target;
}

} // namespace

std::string placeOfFile(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return danglingTarget(path).empty() ? path : danglingTarget(path);
    std::string place = resolved;
    std::free(resolved);
    return place;
}

OpenedOutput openForWriting(const std::string& path, const FoundOutput& found)
{
    OpenedOutput output;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (found.kind == FoundKind::missing) {
        // Made only where nothing has taken the name: a file that came
        // meanwhile is looked at first, never opened here. A link that names
        // nothing yet has its file made where it points.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            const std::string target = danglingTarget(path);
            if (!target.empty())
                fd = ::open(target.c_str(), flags | O_CREAT | O_EXCL, 0666);
        }
    } else {
        const int held = found.reader ? fileno(found.reader.get()) : found.held.fd();
        fd = openWritable(path, held, flags, found.kind == FoundKind::special);
    }
    output.status = statusOf(fd);
    output.stream = streamOn(fd, "wb");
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
        file.stream = streamOn(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), "w+b");
    if (file.stream)
        return file;
#endif
    for (int attempt = 0; attempt < 16 && !file.stream; ++attempt) {
        file.name = besideName(file.folder);
        const int fd = ::open(file.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        file.stream = streamOn(fd, "w+b");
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

Replacement replaceWith(BesideFile& file, const std::string& path, unsigned permissions, FileStream& old,
                        const FileStatus& oldStatus)
{
    const int fd = fileno(file.stream.get());
    bool written = std::fflush(file.stream.get()) == 0 && fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    // The old file's owner stays where this process may give it (root's
    // update of another's file); otherwise the file is the runner's, as
    // any file it makes.
    if (written && old && fchown(fd, static_cast<uid_t>(oldStatus.owner), static_cast<gid_t>(oldStatus.group)) != 0)
        (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(oldStatus.group));
    written = written && fsync(fd) == 0;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    if (written && file.name.empty()) {
        // The unnamed file gets a name beside the output only now, complete.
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
        written = !file.name.empty();
    }
#endif
    file.stream.reset();
    Replacement result = written ? Replacement::done : Replacement::failed;
    if (result == Replacement::done && old) {
        // The file read is still the one at the path, as it was read.
        if (!pathStillNames(path, oldStatus) || !isUnchanged(oldStatus, fileStatus(old.get())))
            result = Replacement::pathChanged;
        else if (std::rename(file.name.c_str(), path.c_str()) != 0)
            result = Replacement::failed;
    } else if (result == Replacement::done) {
        // Where nothing was, a link, which takes no name that a file made
        // there meanwhile holds. Emscripten's in-memory file system has no
        // links; only the one run in it makes files there, so a rename is
        // as safe.
#ifdef __EMSCRIPTEN__
        if (std::rename(file.name.c_str(), path.c_str()) != 0)
            result = Replacement::failed;
        else
            file.name.clear();
#else
        if (link(file.name.c_str(), path.c_str()) != 0)
            result = errno == EEXIST ? Replacement::pathChanged : Replacement::failed;
#endif
    }
    if (result == Replacement::done) {
        // The new name is on the disk once the folder is.
        const std::string folder = file.folder.empty() ? "." : file.folder;
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            fsync(folderFd);
            ::close(folderFd);
        }
    }
    // Renamed, the name is gone already; linked, it is a second name.
    if (!file.name.empty() && (result != Replacement::done || !old))
        std::remove(file.name.c_str());
    file.name.clear();
    old.reset();
    return result;
}

#endif
