// Scratch directories and whole-file reads and writes for tests.
#pragma once

#include "base/outfile.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// A new empty directory, removed with everything in it when this ends.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// The names of the entries of `dir`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

// An anonymous file holding `bytes`, positioned at its start; closed when
// this ends. For feeding readers and catching writers in process.
struct ScratchStream {
    explicit ScratchStream(const std::string& bytes = "");
    ~ScratchStream();
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;
    std::string contents() const; // everything in it, whatever the position
    std::FILE* file;
};

// Has `file` take over a new file at `path`, opened as the run opens a
// help source that is not there yet; false when it cannot be made.
bool openOutFile(OutFile& file, const std::filesystem::path& path);

// Text with every "\n" turned into CR LF, as the program writes it.
std::string crlf(const std::string& text);

// `size` bytes of a pattern that differs from place to place, as it stands
// from position `start` on: a byte read or written at a wrong place shows.
std::string patternBytes(std::size_t start, std::size_t size);

// A stream over `bytes` whose reads fail with an I/O error from `failAt` on,
// as a disk that has lost the file's blocks behind that place.
struct FailingSource {
    std::string bytes;
    std::size_t failAt;
    std::size_t position = 0;
};

// Opens a stream for binary reading over `source`, which must outlive it.
std::FILE* openFailingStream(FailingSource& source);

} // namespace testfiles
