#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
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
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif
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

OpenedOutput::OpenedOutput(const OutputDoorKey&, FileStream stream, FileStatus status, FileStream lockHolder)
    : stream_(std::move(stream)), status_(status), lockHolder_(std::move(lockHolder))
{
}

bool OpenedOutput::close()
{
    const bool closed = std::fclose(stream_.release()) == 0;
    lockHolder_.reset();
    return closed;
}

namespace {

// Whether an open that failed with `error` fails so again, whatever the
// run tries: nothing at the path moved, the system refuses it.
bool failsForGood(int error)
{
    return error == ENOENT || error == EACCES || error == ENOTDIR || error == EROFS || error == ELOOP;
}

// Each system's own, below.
FileStatus statusOf(int fd);
FileStream streamOn(int fd, const char* mode);

// What the door's open for writing of `found` gave, as `fd`: the output,
// which takes the found file's reader as the holder of its lock; or, with
// `fd` negative, the failure, and whether the system will give it again.
OpenForWriting openedOn(const OutputDoorKey& key, int fd, FoundOutput& found)
{
    if (fd < 0)
        return {std::nullopt, failsForGood(errno)};
    const FileStatus status = statusOf(fd);
    FileStream stream = streamOn(fd, "wb");
    if (!stream)
        return {};
    return {OpenedOutput(key, std::move(stream), status, std::move(found.reader)), false};
}

// The name of a file beside the output `forName`, less its folder and
// its random part: ".kvmenu-NAME-" and ".partial", hidden, and ending in
// neither ".kvh" nor anything a user would take for an output. It says
// whose it is, so that a later run on that output knows its leftovers; a
// long NAME is cut, so that the whole stays within the 255 bytes a name
// may have.
constexpr char besidePrefix[] = ".kvmenu-";
constexpr char besideEnd[] = ".partial";
constexpr std::size_t randomLetters = 12;
constexpr std::size_t mostNameKept = 200;
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string besideStart(const std::string& forName)
{
    return besidePrefix + forName.substr(0, mostNameKept) + "-";
}

// A new name for a file beside the output `forName` in `folder`.
std::string besideName(const std::string& folder, const std::string& forName)
{
    std::random_device entropy;
    std::string name = folder + besideStart(forName);
    for (std::size_t i = 0; i < randomLetters; ++i)
        name += letters[entropy() % (sizeof letters - 1)];
    return name + besideEnd;
}

// Whether `entry`, a name in a folder, is one that a run on the output
// `forName` gives its files beside it.
bool isBesideNameOf(const std::string& entry, const std::string& forName)
{
    const std::string start = besideStart(forName);
    const std::size_t end = sizeof besideEnd - 1;
    if (entry.size() != start.size() + randomLetters + end || entry.compare(0, start.size(), start) != 0 ||
        entry.compare(entry.size() - end, end, besideEnd) != 0)
        return false;
    const std::string random = entry.substr(start.size(), randomLetters);
    return random.find_first_not_of(letters) == std::string::npos;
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
    : stream(std::move(other.stream)), name(std::exchange(other.name, {})), folder(std::move(other.folder)),
      forName(std::move(other.forName))
{
}

BesideFile& BesideFile::operator=(BesideFile&& other) noexcept
{
    std::swap(stream, other.stream);
    std::swap(name, other.name);
    std::swap(folder, other.folder);
    std::swap(forName, other.forName);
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

// The identity and the count of names of the file open as `handle`.
void identifyFile(HANDLE handle, FileStatus& status)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
        return;
    status.identity.known = true;
    status.identity.volume = info.dwVolumeSerialNumber;
    status.identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    status.links = info.nNumberOfLinks;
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
    status.modifiedAt = status.changedAt;
    identifyFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), status);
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

// Whether `path` names a device or a pipe, which the C runtime's look at
// files does not see: NUL, COM1 and their kind, and under wine a Unix
// device such as /dev/full.
bool isDeviceAt(const std::string& path)
{
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

FoundOutput findOutput(const std::string& path)
{
    FoundOutput found;
    struct _stati64 info {};
    if (_stati64(path.c_str(), &info) != 0) {
        const bool nothing = errno == ENOENT;
        found.kind = nothing && isDeviceAt(path) ? FoundKind::special
                     : nothing                   ? FoundKind::missing
                                                 : FoundKind::unopenable;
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
    identifyFile(handle, status);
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

LockHolder lockHolder(std::FILE*)
{
    return {};
}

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

bool isDanglingLink(const std::string&)
{
    return false;
}

bool folderLetsReplace(const std::string&, const FileStatus&)
{
    return true;
}

PathHandle& PathHandle::operator=(PathHandle&& other) noexcept
{
    std::swap(fd_, other.fd_);
    return *this;
}

PathHandle::~PathHandle() {}

OpenForWriting openForWriting(const OutputDoorKey& key, const std::string& path, FoundOutput& found)
{
    // No other program may write the file while it is open here; a second
    // run is refused.
    const int create = found.kind == FoundKind::missing ? _O_CREAT | _O_EXCL : 0;
    int fd = _sopen(path.c_str(), _O_WRONLY | create | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    // A link to nothing yet is met by the exclusive create itself, which
    // sees nothing at the path: an open that follows the link makes the file
    // it leads to, as on POSIX. The run then checks what was opened as for
    // any file it made.
    struct _stati64 info {};
    if (fd < 0 && create != 0 && errno == EEXIST && _stati64(path.c_str(), &info) != 0 && errno == ENOENT)
        fd = _sopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    return openedOn(key, fd, found);
}

bool OpenedOutput::truncate() const
{
    if (!status_.regular || status_.regularSize == 0)
        return true;
    return _chsize_s(_fileno(stream_.get()), 0) == 0;
}

void removeLeftovers(const std::string& path)
{
    const std::string folder = folderOf(path);
    const std::string forName = path.substr(folder.size());
    WIN32_FIND_DATAA entry;
    const HANDLE found = FindFirstFileA((folder + besideStart(forName) + "*" + besideEnd).c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE)
        return;
    // A live run holds its file open without letting it be deleted, so
    // only a leftover goes.
    do {
        if (isBesideNameOf(entry.cFileName, forName) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            DeleteFileA((folder + entry.cFileName).c_str());
    } while (FindNextFileA(found, &entry) != 0);
    FindClose(found);
}

BesideFile makeBesideFile(const std::string& path, bool replacing)
{
    BesideFile file;
    file.folder = folderOf(path);
    file.forName = path.substr(file.folder.size());
    // A file that takes no place is deleted by the system when it is closed,
    // however the run ends.
    const int temporary = replacing ? 0 : _O_TEMPORARY;
    for (int attempt = 0; attempt < 16 && !file.stream; ++attempt) {
        file.name = besideName(file.folder, file.forName);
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
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    status.changedAt = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    status.modifiedAt = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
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

// Whether `path` is a symbolic link itself.
bool isLink(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// `fd`, opened without waiting, made to wait on its reads and writes again;
// -1, and closed, when it cannot be.
int waitingAgain(int fd)
{
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    found.reader = streamOn(waitingAgain(fd), "rb");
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

namespace {

// The name of the program of process `processId` ("self" for this one),
// as the system keeps it, which that process may set to anything: a
// control character in it is shown as ?. Empty when it cannot be read.
std::string programOf(const std::string& processId)
{
    std::FILE* comm = std::fopen(("/proc/" + processId + "/comm").c_str(), "rb");
    if (comm == nullptr)
        return {};
    char name[64] = {};
    const std::size_t got = std::fread(name, 1, sizeof name - 1, comm);
    std::fclose(comm);
    std::string program(name, got);
    if (!program.empty() && program.back() == '\n')
        program.pop_back();
    for (char& c : program)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return program;
}

} // namespace

LockHolder lockHolder(std::FILE* handle)
{
    LockHolder holder;
    struct stat info {};
    if (fstat(fileno(handle), &info) != 0)
        return holder;
    std::FILE* locks = std::fopen("/proc/locks", "rb");
    if (locks == nullptr)
        return holder;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF", the device's
    // numbers in hexadecimal; a process that waits has "->" after the
    // number. A line longer than the buffer is no lock of a file's.
    char line[256];
    while (!holder.known && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        long processId = 0;
        unsigned deviceMajor = 0;
        unsigned deviceMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &processId, &deviceMajor, &deviceMinor,
                        &inode) != 5)
            continue;
        if (std::string(kind) != "FLOCK" || processId <= 0 || processId == static_cast<long>(getpid()) ||
            deviceMajor != major(info.st_dev) || deviceMinor != minor(info.st_dev) || inode != info.st_ino)
            continue;
        holder.program = programOf(std::to_string(processId));
        holder.processId = processId;
        holder.known = !holder.program.empty();
    }
    std::fclose(locks);
    holder.isThisProgram = holder.known && holder.program == programOf("self");
    return holder;
}

bool mayWrite(const std::string& path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool folderLetsReplace(const std::string& place, const FileStatus& file)
{
    const std::string folder = folderOf(place).empty() ? "." : folderOf(place);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return false;
    const uid_t self = geteuid();
    return (info.st_mode & S_ISVTX) == 0 || self == 0 || info.st_uid == self || file.owner == self;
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
    return waitingAgain(fd);
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The names of the extended attributes of the file open as `fd`, each ended
// by a NUL; none where the file system keeps none. False when they cannot
// be read.
bool attributeNames(int fd, std::string& names)
{
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The value of the extended attribute `name` of the file open as `fd`.
std::optional<std::string> attributeValue(int fd, const char* name)
{
    for (;;) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// The POSIX ACL of a file, kept as this extended attribute.
constexpr char aclAttribute[] = "system.posix_acl_access";

// Takes from the new file `to` an ACL that it took of its folder's default
// ACL, where the old file `from` has none: it would give someone access the
// old file did not.
bool dropAclOldHasNot(int to, int from)
{
    if (fgetxattr(from, aclAttribute, nullptr, 0) >= 0 || errno != ENODATA)
        return true;
    return fremovexattr(to, aclAttribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// Gives the new file `to` every extended attribute of the old file `from`,
// its ACL included; one that `to` holds already as it is stays untouched,
// so that a label the system gave it needs no right to set it again.
bool copyAttributes(int from, int to)
{
    std::string names;
    if (!attributeNames(from, names))
        return false;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find('\0', at), names.size());
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        const std::optional<std::string> value = attributeValue(from, name.c_str());
        if (!value)
            return false;
        if (attributeValue(to, name.c_str()) != value &&
            fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return true;
}
#else
bool dropAclOldHasNot(int, int)
{
    return true;
}

bool copyAttributes(int, int)
{
    return true;
}
#endif

// Whether what `name` names is the file of `before`, with the same content:
// a rename changes its status, so only its content's time and size tell.
bool holdsAsItWas(const std::string& name, const FileStatus& before)
{
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0)
        return false;
    const FileStatus now = statusFrom(info);
    return isSameFile(now.identity, before.identity) && now.regular && now.regularSize == before.regularSize &&
           now.modifiedAt == before.modifiedAt;
}

// Swaps what `a` and `b` name, in one step; false with errno EINVAL or
// ENOSYS where the system or the file system cannot.
bool swapNames(const std::string& a, const std::string& b)
{
#if defined(__linux__) && defined(SYS_renameat2) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
    return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

// Puts the complete file `name` (the file `made`) in the place of the file
// at `path`, which must still be the file `old` as it was read (`oldStatus`);
// `name` is emptied once it names nothing of this run's. A save of another
// program's (a new file renamed there, or a write into the file) is never
// replaced: the two are swapped in one step, and what was swapped out is
// looked at, and swapped back when it is not the file read. Where the file
// system cannot swap, a plain rename follows the last look, and a save in
// between those two is lost.
Replacement takeOldPlace(std::string& name, const std::string& path, std::FILE* old, const FileStatus& oldStatus,
                         const FileIdentity& made)
{
    if (!pathStillNames(path, oldStatus) || !isUnchanged(oldStatus, fileStatus(old)))
        return Replacement::pathChanged;
    if (swapNames(name, path)) {
        if (holdsAsItWas(name, oldStatus)) {
            std::remove(name.c_str());
            name.clear();
            return Replacement::done;
        }
        const bool back = swapNames(name, path);
        // What `name` holds now is removed only if it is this run's file;
        // a save that came in between the two swaps stays there.
        struct stat info {};
        if (!back || lstat(name.c_str(), &info) != 0 || !isSameFile(statusFrom(info).identity, made))
            name.clear();
        return back ? Replacement::pathChanged : Replacement::failed;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return Replacement::failed;
    if (std::rename(name.c_str(), path.c_str()) != 0)
        return Replacement::failed;
    name.clear();
    return Replacement::done;
}

} // namespace

bool isDanglingLink(const std::string& path)
{
    struct stat info {};
    return isLink(path) && stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

std::string placeOfFile(const std::string& path)
{
    if (!isLink(path))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string place = resolved;
    std::free(resolved);
    return place;
}

OpenForWriting openForWriting(const OutputDoorKey& key, const std::string& path, FoundOutput& found)
{
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (found.kind == FoundKind::missing) {
        // Made only where nothing has taken the name: a file that came
        // meanwhile is looked at first, never opened here. A link that names
        // nothing yet has its file made where it points, by an open that
        // follows it as the system does, with the system's rules for links
        // in shared folders (fs.protected_symlinks); what it opened is then
        // checked as a file that came meanwhile would be: it must be empty.
        // Not waiting, in case what came is a FIFO.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST && isLink(path))
            fd = waitingAgain(::open(path.c_str(), flags | O_CREAT | O_NONBLOCK, 0666));
    } else {
        const int held = found.reader ? fileno(found.reader.get()) : found.held.fd();
        fd = openWritable(path, held, flags, found.kind == FoundKind::special);
    }
    return openedOn(key, fd, found);
}

bool OpenedOutput::truncate() const
{
    // An empty file is left as it is: truncating it too would cost a new
    // file the file system's work on a replaced one.
    if (!status_.regular || status_.regularSize == 0)
        return true;
    return ftruncate(fileno(stream_.get()), 0) == 0;
}

namespace {

// Locks the file beside the output open as `fd`, which says that a live run
// holds it; true where the file system keeps no locks, where no leftover is
// ever taken for one.
bool holdBesideFile(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return locksUnsupported(errno);
    }
}

} // namespace

void removeLeftovers(const std::string& path)
{
    const std::string folder = folderOf(path);
    const std::string forName = path.substr(folder.size());
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr)
        return;
    const int folderFd = dirfd(entries);
    while (const dirent* entry = readdir(entries)) {
        if (!isBesideNameOf(entry->d_name, forName))
            continue;
        // Only a regular file of this user's that no run holds: its lock is
        // taken without waiting, and kept until the name is gone.
        const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(entries);
}

BesideFile makeBesideFile(const std::string& path, bool)
{
    BesideFile file;
    file.folder = folderOf(path);
    file.forName = path.substr(file.folder.size());
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    // A file without a name: a killed run leaves nothing of it. It is given
    // a name through /proc when it is complete, so it is made only where
    // /proc is there to do that.
    const std::string folder = file.folder.empty() ? "." : file.folder;
    // Locked while it has no name yet, so that it is held once it has one.
    if (access("/proc/self/fd", X_OK) == 0)
        file.stream = streamOn(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), "w+b");
    if (file.stream && holdBesideFile(fileno(file.stream.get())))
        return file;
    file.stream.reset();
#endif
    for (int attempt = 0; attempt < 16 && !file.stream; ++attempt) {
        file.name = besideName(file.folder, file.forName);
        int fd = ::open(file.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        // Between its making and its lock, a run that removes leftovers
        // may have taken it for one: it is made again under a new name.
        struct stat named {};
        if (fd >= 0 && (!holdBesideFile(fd) || lstat(file.name.c_str(), &named) != 0 ||
                        !isSameFile(statusFrom(named).identity, statusOf(fd).identity))) {
            ::close(fd);
            fd = -1;
        }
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
    Replacement result = std::fflush(file.stream.get()) == 0 ? Replacement::done : Replacement::failed;
    if (result == Replacement::done && old) {
        // The old file's owner stays where this process may give it (root's
        // update of another's file); otherwise the file is the runner's, as
        // any file it makes. The owner comes before the mode: a change of
        // owner drops the set-user-ID and set-group-ID bits.
        if (fchown(fd, static_cast<uid_t>(oldStatus.owner), static_cast<gid_t>(oldStatus.group)) != 0)
            (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(oldStatus.group));
        // An ACL that the new file took of its folder's goes before the mode
        // is set; the old file's ACL is set after it, so that it keeps its
        // own group entry, where the mode's group bits would give the group
        // what the ACL's mask allows.
        if (!dropAclOldHasNot(fd, fileno(old.get())))
            result = Replacement::failed;
    }
    if (result == Replacement::done && fchmod(fd, static_cast<mode_t>(permissions)) != 0)
        result = Replacement::failed;
    if (result == Replacement::done && old && !copyAttributes(fileno(old.get()), fd))
        result = Replacement::attributesRefused;
    if (result == Replacement::done && fsync(fd) != 0)
        result = Replacement::failed;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    if (result == Replacement::done && file.name.empty()) {
        // The unnamed file gets a name beside the output only now, complete.
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 16 && file.name.empty(); ++attempt) {
            file.name = besideName(file.folder, file.forName);
            if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, file.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const bool taken = errno == EEXIST;
                file.name.clear();
                if (!taken)
                    break;
            }
        }
        if (file.name.empty())
            result = Replacement::failed;
    }
#endif
    // Still open, and so still held, while it is put in place: a run that
    // removes leftovers leaves it alone.
    const FileIdentity made = statusOf(fd).identity;
    if (result == Replacement::done && old) {
        result = takeOldPlace(file.name, path, old.get(), oldStatus, made);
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
    file.stream.reset();
    if (result == Replacement::done) {
        // The new name is on the disk once the folder is.
        const std::string folder = file.folder.empty() ? "." : file.folder;
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            fsync(folderFd);
            ::close(folderFd);
        }
    }
    // Linked, the name is a second one; otherwise it is this run's file,
    // left out of place.
    if (!file.name.empty())
        std::remove(file.name.c_str());
    file.name.clear();
    old.reset();
    return result;
}

#endif
