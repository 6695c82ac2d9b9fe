// What kind of file the input is, and whether the output path names the
// very file being read, so that opening it for writing would destroy the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// True when `path` exists and is the same file as the open `input` (same
// device and inode after links on POSIX, same volume and file index on
// Windows). A path that does not exist yet is never the input.
bool isSameFile(std::FILE* input, const std::string& path);

// What the run needs to know of the open input, read in one go.
struct InputFileStatus {
    // Some systems open a directory for reading like a file; it is still no input.
    bool directory = false;
    // The size when it is a regular file, else 0 (a pipe, say).
    std::int64_t regularSize = 0;
};

// The status of the open `file`; all false and 0 when it cannot be read.
InputFileStatus inputFileStatus(std::FILE* file);
