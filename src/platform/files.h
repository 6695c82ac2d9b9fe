// What differs between POSIX and Windows in the program's files: which file
// an open file is, 64-bit seeks, and the pieces of the one way in which the
// output is opened: found and read without being opened for writing, locked
// against a second run, opened for writing only once it has been checked,
// and a file made beside it that takes its place when it is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

struct StreamCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open stream, closed when this ends.
using FileStream = std::unique_ptr<std::FILE, StreamCloser>;

// Which file an open file is: device and inode on POSIX, volume and file
// index on Windows. Not known for what has no such identity (a memory
// stream, a pipe on Windows). A device is also known by its device number,
// which every node of the device shares.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool device = false;
    std::uint64_t deviceNumber = 0;
};

// Whether both are known and name one file, or one device through any of
// its nodes.
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

// What the run needs to know of a file, read in one go.
struct FileStatus {
    // Some systems open a directory for reading like a file; it is still no input.
    bool directory = false;
    bool regular = false;
    std::int64_t regularSize = 0; // the size of a regular file, else 0
    // The null device, which keeps nothing of what it is given.
    bool discards = false;
    unsigned permissions = 0; // the mode's permission bits (POSIX)
    // When the file last changed, in content or status, in nanoseconds (POSIX)
    // or seconds (Windows): a write by another program changes it.
    std::int64_t changedAt = 0;
    // When its content last changed, as changedAt: a rename changes the
    // status of the file it moves, not this.
    std::int64_t modifiedAt = 0;
    unsigned owner = 0; // user and group (POSIX)
    unsigned group = 0;
    // How many names (hard links) the file has; 0 where that is not known.
    std::uint64_t links = 0;
    FileIdentity identity;
};

// Whether the file of `before` is, by all that its status tells, as it was.
bool isUnchanged(const FileStatus& before, const FileStatus& now);

// The status of the open `file`; all false and 0 when it cannot be read.
FileStatus fileStatus(std::FILE* file);

// The status of what `path` names, links followed; all false and 0 when
// nothing is there or it cannot be looked at. On Windows its identity is
// known only for a file or folder that can be opened to be looked at.
FileStatus pathStatus(const std::string& path);

// Makes the folder `path`, one level. False on failure, the system's error
// then recorded for the message.
bool makeFolder(const std::string& path);

// Positions `file` at the absolute 64-bit `position`.
bool seekFile(std::FILE* file, std::int64_t position);

// Where `file` stands, as a 64-bit position; -1 when that is not known.
std::int64_t tellFile(std::FILE* file);

// What is at the output's path, found without opening it for writing.
enum class FoundKind {
    missing,     // nothing yet: the run creates it
    regular,     // a regular file, opened for reading
    unreadable,  // a regular file that may not be read (mode 0222, say)
    special,     // a FIFO, a device or a socket: looked at by its path alone
    unopenable,  // a directory, or a path the system refuses
    moved,       // the path changed while it was looked at: look again
};

// An open descriptor that is neither read nor written (O_PATH): a hold on
// a FIFO or a device that says which one it is. Closed when this ends.
class PathHandle {
public:
    PathHandle() = default;
    explicit PathHandle(int fd) : fd_(fd) {}
    PathHandle(PathHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PathHandle& operator=(PathHandle&& other) noexcept;
    PathHandle(const PathHandle&) = delete;
    PathHandle& operator=(const PathHandle&) = delete;
    ~PathHandle();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct FoundOutput {
    FoundKind kind = FoundKind::unopenable;
    FileStatus status;  // of the file opened for reading, else of the path
    FileStream reader;  // the regular file, opened for reading only
    PathHandle held;    // a FIFO or a device, where the system can hold one unopened
};

// Looks at `path`. A regular file is opened for reading, never for writing;
// a FIFO or a device is not opened at all, since opening one can wait or
// change it.
FoundOutput findOutput(const std::string& path);

// The first `count` bytes of the regular file found, fewer when it is
// shorter; read without moving its stream.
std::string headOf(const FoundOutput& found, std::size_t count);

// Tries to lock the output against a second run of kvmenu, without waiting:
// true once it is locked, or where the file system keeps no locks (the run
// goes on without), false while another run holds it. `handle` is the found
// file's reader, or the stream opened for writing where there is none.
// Windows keeps a second run out by the sharing of the open file instead.
bool tryLockOutput(std::FILE* handle);
// The same, waiting as long as another run holds the lock.
void waitForOutputLock(std::FILE* handle);

// Who holds the lock on the file of `handle`, where the system tells
// (Linux, /proc/locks): a process and its program's name, and whether that
// program is this one; not known otherwise.
struct LockHolder {
    bool known = false;
    long processId = 0;
    std::string program;
    bool isThisProgram = false;
};
LockHolder lockHolder(std::FILE* handle);

// Whether this process may write the file at `path`, as an open for
// writing would find.
bool mayWrite(const std::string& path);

// Whether the folder of `place` lets this process put a new file in the
// place of the file there, found as `file`: a folder it may not write does
// not, nor does a sticky folder (/tmp) for a file neither it nor this
// process owns, unless this process is root.
bool folderLetsReplace(const std::string& place, const FileStatus& file);

// Whether `path` is a symbolic link that names nothing yet.
bool isDanglingLink(const std::string& path);

// The path of the file that `path` names: through a symbolic link, the
// file it leads to, for a file that is to take its place; `path` itself
// where the link leads to nothing.
std::string placeOfFile(const std::string& path);

// Whether `path` still names the file of `status`: a run that waited for a
// lock may find the path given to a new file meanwhile.
bool pathStillNames(const std::string& path, const FileStatus& status);

// The key of the one door to the output, program/openhelpsource.cpp, the
// only file that defines it (tools/check-layers holds it to that): what
// takes a key is reached through the door alone, so that no file is opened
// for writing, nor taken for one that was, without the door's checks.
class OutputDoorKey;

// The output opened for writing, made only through the door.
class OpenedOutput {
public:
    OpenedOutput(const OutputDoorKey&, FileStream stream, FileStatus status, FileStream lockHolder);
    OpenedOutput(OpenedOutput&&) noexcept = default;
    OpenedOutput& operator=(OpenedOutput&&) noexcept = default;

    std::FILE* stream() const { return stream_.get(); }
    const FileStatus& status() const { return status_; }
    // Empties the regular file that was opened, so that no byte of an older
    // output stays behind the new one; devices and FIFOs are left as they
    // are. False when the file cannot be emptied.
    bool truncate() const;
    // Closes the stream, then lets the lock go; false when the close fails.
    bool close();

private:
    FileStream stream_;
    FileStatus status_; // of the file opened, to be checked again
    // The reader of the found file, which holds the lock until the output
    // is closed.
    FileStream lockHolder_;
};

// What an open for writing gives: the output, or none and whether the
// system would refuse a second open as it refused this one (a folder of the
// path missing or not a folder, no right to make or open the file, a file
// system mounted read-only, a loop of links).
struct OpenForWriting {
    std::optional<OpenedOutput> output;
    bool refusedForGood = false;
};

// Opens for writing the output that was found and checked as `found`,
// without changing a byte of it: the very file found where the system can
// open it again by what the run holds of it (Linux), else the file at the
// path, which the caller then compares with the one found. A FIFO waits for
// its reader, as with any writer. A missing file is created, only where
// nothing has taken its name meanwhile (its status then says so: a regular
// file of 0 bytes); none is opened otherwise. The found file's reader goes
// with the output, which closes it once it is written.
OpenForWriting openForWriting(const OutputDoorKey& key, const std::string& path, FoundOutput& found);

// A new file in the folder of `path`, with no name where the file system
// allows it, so that a run killed while it writes leaves nothing behind.
// It is read and written; it goes when its stream is closed, unless it is
// put in `path`'s place. None when it cannot be made.
struct BesideFile {
    BesideFile() = default;
    BesideFile(BesideFile&& other) noexcept;
    BesideFile& operator=(BesideFile&& other) noexcept;
    ~BesideFile(); // removes the file unless it was put in place

    FileStream stream;
    std::string name; // the name it has while it is written, if it has one
    std::string folder;
    std::string forName; // the file name of the output, which its name carries
};
// `replacing` says whether it is to take `path`'s place; one that is not
// goes even when the run is killed, where the system allows it. Its name,
// once it has one, says whose file it is, and the run holds it (POSIX: a
// lock) as long as the file is open.
BesideFile makeBesideFile(const std::string& path, bool replacing);

// Removes the files that runs on the output `path` left beside it when
// they were killed: those of this user (POSIX) that no live run holds.
void removeLeftovers(const std::string& path);

// Writes `file` to the disk and puts it in `path`'s place, with the
// permission bits `permissions` (POSIX), the owner of the old file where
// this process may give it, and the old file's extended attributes and ACL
// (Linux): a new file that cannot be given them all does not replace it.
// `old` is the reader of the file it replaces, found as `oldStatus`, or none
// when nothing was at the path: if the path holds anything else by now (a
// file that another program saved meanwhile), nothing is replaced.
// Otherwise `path` is as it was on failure, and `file` is gone either way.
// The stream is closed, and so is `old`: on POSIX only once the new file is
// in place, since its lock keeps a second run out until then; before, on
// Windows, which replaces no file that is open.
enum class Replacement { done, pathChanged, attributesRefused, failed };
Replacement replaceWith(BesideFile& file, const std::string& path, unsigned permissions, FileStream& old,
                        const FileStatus& oldStatus);

// The permission bits that a file created now gets (POSIX: 0666 less the
// umask).
unsigned newFilePermissions();

// A second stream on the open file of `file`, at the same position, for a
// writer that closes its stream while the file must stay open.
FileStream duplicateStream(std::FILE* file, const char* mode);
