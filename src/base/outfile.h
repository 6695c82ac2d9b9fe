// The help source being written: opening it, its buffer, closing it with
// the checks that tell whether every byte reached the file.
//
// The file is created, or truncated when it exists, as it is opened, before
// anything is written: whatever a run leaves behind, however it ends, is a
// prefix of what the run would have written in full, and never mixes in the
// tail of an older output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    // A file still open here was left by a failure: what was written so far
    // goes to it, and it is closed without a report.
    ~OutFile();

    // Opens `path` for the help source of an input of `inputSize` bytes (0
    // when unknown); false when the file cannot be created or opened.
    bool open(const std::string& path, std::int64_t inputSize);

    void write(std::string_view bytes)
    {
        if (bytes.size() <= capacity_ - used_) {
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeThrough(bytes);
        }
    }

    // Writes what is buffered and closes; false when any byte written since
    // the file was opened did not reach it.
    bool close();

private:
    void writeThrough(std::string_view bytes);
    void flushBuffer();
    void put(const char* bytes, std::size_t count);

    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false; // a write fell short; later writes are not tried
};
