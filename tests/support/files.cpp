/*
 * Gives tests their scratch files, byte patterns and a stream that fails on demand. The directory
 * and the scratch stream clean up after themselves when they go out of scope, and a failure to
 * make them is thrown, so a test need not check for it. openOutFile instead goes through the
 * program's own openHelpSource and turns a RunFailure into false.
 */
#include "files.h"

#include "base/failure.h"
#include "program/openhelpsource.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testfiles {

TempDir::TempDir()
{
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = base / ("dorere-test-" + std::to_string(random()));
        // False means the name is taken, so another number is tried.
        if (std::filesystem::create_directory(path))
            return;
    }
    throw std::runtime_error("cannot make a scratch directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    // An empty file sets the fail bit of `content` here, but str() still gives the empty string.
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

ScratchStream::ScratchStream(const std::string& bytes) : file(std::tmpfile())
{
    if (file == nullptr)
        throw std::runtime_error("cannot make a scratch stream");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
}

ScratchStream::~ScratchStream()
{
    std::fclose(file);
}

std::string ScratchStream::contents() const
{
    std::fflush(file);
    // The place is put back at the end, so whoever shares `file` goes on where they were.
    const long position = std::ftell(file);
    std::rewind(file);
    std::string all;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        all.append(buffer, n);
    std::fseek(file, position, SEEK_SET);
    return all;
}

// Takes bare LF only: a "\r\n" already in `text` would come out as "\r\r\n".
std::string crlf(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

std::string patternBytes(std::size_t start, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = start + i;
        // Depends on the offset alone, so pieces made separately fit together; the at / 251 part
        // keeps the pattern from repeating every 256 bytes: offset 0 gives 0, offset 256 gives 1.
        bytes[i] = static_cast<char>((at * 131 + at / 251) & 0xFF);
    }
    return bytes;
}

std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The stream keeps a pointer to `source`, which must outlive it; closing the stream leaves
// `source` alone.
std::FILE* openFailingStream(FailingSource& source)
{
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto& s = *static_cast<FailingSource*>(cookie);
        if (s.position >= s.failAt && s.position < s.bytes.size()) {
            errno = EIO;
            return -1;
        }
        // A read that starts before `failAt` stops there: with 100 bytes and `failAt` 10, a read
        // of 64 from 0 gives 10 bytes and the next one fails with EIO.
        const std::size_t end = s.position < s.failAt ? s.failAt : s.bytes.size();
        const std::size_t count = std::min(size, end - std::min(end, s.position));
        s.bytes.copy(buffer, count, s.position);
        s.position += count;
        return static_cast<ssize_t>(count);
    };
    functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto& s = *static_cast<FailingSource*>(cookie);
        if (whence != SEEK_SET)
            return -1;
        s.position = static_cast<std::size_t>(*offset);
        return 0;
    };
    return fopencookie(&source, "rb", functions);
}

} // namespace testfiles

bool testfiles::openOutFile(OutFile& file, const std::filesystem::path& path)
{
    std::filesystem::remove(path);
    // Through the door, as the run opens a help source: there is no other way.
    try {
        CheckedOutput checked = openHelpSource(path.string(), FileStatus{}, OutputRules{}, stdout, stderr);
        file.adopt(std::move(*checked.opened), path.string());
        return true;
    } catch (const RunFailure&) {
        return false;
    }
}
