// What the fuzz targets share: the check that stops the fuzzer on a broken
// invariant, and the folder that holds each run's files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

inline void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void removeScratchDirectory();

// The folder that holds each run's files; removed with them when the
// fuzzer ends. The removal is registered once the name is made, so that it
// runs before the name is destroyed.
inline const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/kvmenu-fuzz-XXXXXX");
        check(mkdtemp(pattern.data()) != nullptr, "scratch directory made");
        return pattern;
    }();
    static const bool removedAtExit = std::atexit(removeScratchDirectory) == 0;
    check(removedAtExit, "scratch directory removed at exit");
    return directory;
}

inline void removeScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
