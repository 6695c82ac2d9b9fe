#include "base/outfile.h"

#include <algorithm>

namespace {

// A large buffer saves system calls on a big output, but every fresh memory
// page it touches costs a small run about as much as writing a page to the
// file. The help source grows with the input, so the input's size chooses.
std::size_t bufferSizeFor(std::int64_t inputSize)
{
    return inputSize < (64 << 10) ? 8 << 10 : 64 << 10;
}

} // namespace

OutFile::~OutFile()
{
    if (stream_ != nullptr) {
        flushBuffer();
        std::fclose(stream_);
    }
}

bool OutFile::open(const std::string& path, std::int64_t inputSize)
{
    stream_ = std::fopen(path.c_str(), "wb");
    if (stream_ == nullptr)
        return false;
    // This buffer is the only one: the stream's own would copy every byte
    // twice. Left uninitialized, since clearing it would cost a small run
    // more than its whole output.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    capacity_ = bufferSizeFor(inputSize);
    buffer_.reset(new char[capacity_]);
    return true;
}

void OutFile::put(const char* bytes, std::size_t count)
{
    if (!failed_ && std::fwrite(bytes, 1, count, stream_) != count)
        failed_ = true;
}

void OutFile::flushBuffer()
{
    put(buffer_.get(), used_);
    used_ = 0;
}

void OutFile::writeThrough(std::string_view bytes)
{
    // The buffer is filled to the brim before each write, so that every write
    // but the last is one whole buffer at a multiple of its size: the file
    // system is handed whole pages.
    while (!bytes.empty()) {
        const std::size_t taken = std::min(capacity_ - used_, bytes.size());
        std::memcpy(buffer_.get() + used_, bytes.data(), taken);
        used_ += taken;
        bytes.remove_prefix(taken);
        if (used_ == capacity_)
            flushBuffer();
    }
}

bool OutFile::close()
{
    flushBuffer();
    const bool good = !failed_ && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return good && closed;
}
