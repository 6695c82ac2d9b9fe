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

// True when the open `file` is a directory. Some systems open a directory for
// reading like a file; it is still no input.
bool isDirectory(std::FILE* file);

// The size of the open `file` when it is a regular file, else 0 (a pipe, say).
std::int64_t regularFileSize(std::FILE* file);
