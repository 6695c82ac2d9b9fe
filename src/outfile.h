// Opening and closing the help source.
//
// On POSIX systems an existing file is written over in place and, when it is
// closed, cut to the new length if it is longer, instead of being truncated
// when it is opened: truncating a file that holds data and closing it makes
// some file systems (ext4 among them) write it out at once, which costs more
// than the whole run of a small input. Every close cuts a longer file, on
// success and after a failure alike, so no byte of an earlier output survives
// behind the new one. On Windows the file is truncated when it is opened.
#pragma once

#include <cstdio>
#include <string>

// The stream, or none when the file cannot be opened or created.
std::FILE* openOutput(const std::string& path);

// Flushes, cuts an older tail behind what was written, closes. False when
// any byte did not reach the file.
bool closeOutput(std::FILE* durudeFile);
