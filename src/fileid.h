// What kind of file the input is, and whether the output path names the
// very file being read or another program, so that opening it for writing
// would destroy it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Which file an open file is: device and inode on POSIX, volume and file
// index on Windows. Not known for what has no such identity (a pipe on
// Windows, say).
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// What the run needs to know of the open input, read in one go.
struct InputFileStatus {
    // Some systems open a directory for reading like a file; it is still no input.
    bool directory = false;
    // The size when it is a regular file, else 0 (a pipe, say).
    std::int64_t regularSize = 0;
    FileIdentity identity;
};

// The status of the open `file`; all false and 0 when it cannot be read.
InputFileStatus inputFileStatus(std::FILE* file);

// True when `path` exists and is the file that `input` was read from (so
// also through a link or another spelling of the path). A path that does not
// exist yet is never the input.
bool isSameFile(const InputFileStatus& input, const std::string& path);

// True when `path` names a regular file (links followed) that begins with
// the letters "MZ" of every DOS and Windows program.
bool isExecutableFile(const std::string& path);
