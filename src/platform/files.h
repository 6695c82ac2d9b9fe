// What differs between POSIX and Windows in the program's files: which file
// an open file is, 64-bit seeks, and opening the output, with its lock,
// without changing it until the run has checked what it opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Which file an open file is: device and inode on POSIX, volume and file
// index on Windows. Not known for what has no such identity (a memory
// stream, a pipe on Windows).
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// Whether both are known and name one file.
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

// What the run needs to know of an open file, read in one go.
struct FileStatus {
    // Some systems open a directory for reading like a file; it is still no input.
    bool directory = false;
    bool regular = false;
    std::int64_t regularSize = 0; // the size of a regular file, else 0
    FileIdentity identity;
};

// The status of the open `file`; all false and 0 when it cannot be read.
FileStatus fileStatus(std::FILE* file);

// Positions `file` at the absolute 64-bit `position`.
bool seekFile(std::FILE* file, std::int64_t position);

// The output as opened: created when it did not exist, and otherwise not
// changed in any byte until truncateOutput.
struct OpenedOutput {
    std::FILE* stream = nullptr; // none when the file cannot be opened
    FileStatus status;
    // The first two bytes of a regular file, fewer when it is shorter or
    // cannot be read.
    std::string head;
};

// Opens `path` for writing. A regular file is locked against a second run,
// which waits until the first has closed it (POSIX), or refused when
// another program writes it, with no other program let in to write it while
// it is open here (Windows). Devices and FIFOs are opened as they come
// (a FIFO waits for its reader), and never locked: runs that share the null
// device must not wait.
OpenedOutput openOutput(const std::string& path);

// Empties the regular file that openOutput opened, so that no byte of an
// older output stays behind the new one; devices and FIFOs are left as they
// are. False when the file cannot be emptied.
bool truncateOutput(const OpenedOutput& output);
