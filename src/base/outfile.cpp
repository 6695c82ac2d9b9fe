#include "base/outfile.h"

#include <algorithm>
#include <system_error>

namespace {

// A large buffer saves system calls on a big output, but every fresh memory
// page it touches costs a small run about as much as writing a page to the
// file. The help source grows with the input, so the input's size chooses:
// a small input gets one small buffer and no thread (starting one costs a
// small run more than its whole output); a large one two buffers, each
// written in one system call while the other fills.
constexpr std::int64_t largeInput = 64 << 10;
constexpr std::size_t smallBufferSize = 8 << 10;
constexpr std::size_t largeBufferSize = 512 << 10;

} // namespace

OutFile::~OutFile()
{
    if (stream_ != nullptr) {
        finish();
        std::fclose(stream_);
    }
}

bool OutFile::open(const std::string& path, std::int64_t inputSize)
{
    stream_ = std::fopen(path.c_str(), "wb");
    if (stream_ == nullptr)
        return false;
    // These buffers are the only ones: the stream's own would copy every
    // byte twice. Left uninitialized, since clearing them would cost a small
    // run more than its whole output.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    const bool large = inputSize >= largeInput;
    capacity_ = large ? largeBufferSize : smallBufferSize;
    memory_.reset(new char[large ? 2 * capacity_ : capacity_]);
    buffer_ = memory_.get();
    if (large) {
        try {
            writer_ = std::thread(&OutFile::writerLoop, this);
        } catch (const std::system_error&) {
            // No thread to be had: the run writes its buffers itself.
        }
    }
    return true;
}

void OutFile::put(const char* bytes, std::size_t count)
{
    if (!failed_ && std::fwrite(bytes, 1, count, stream_) != count)
        failed_ = true;
}

void OutFile::writerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
        if (pending_ == nullptr)
            return;
        const char* bytes = pending_;
        const std::size_t count = pendingSize_;
        lock.unlock();
        put(bytes, count);
        lock.lock();
        pending_ = nullptr;
        changed_.notify_all();
    }
}

void OutFile::handOver()
{
    if (!writer_.joinable()) {
        put(buffer_, used_);
        used_ = 0;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == nullptr; });
        pending_ = buffer_;
        pendingSize_ = used_;
    }
    changed_.notify_all();
    // The other buffer is free: the writer finished it before taking this one.
    buffer_ = buffer_ == memory_.get() ? memory_.get() + capacity_ : memory_.get();
    used_ = 0;
}

void OutFile::writeThrough(std::string_view bytes)
{
    // A buffer is filled to the brim before it is handed over, so that every
    // write but the last is one whole buffer at a multiple of its size: the
    // file system is handed whole pages.
    while (!bytes.empty()) {
        const std::size_t taken = std::min(capacity_ - used_, bytes.size());
        std::memcpy(buffer_ + used_, bytes.data(), taken);
        used_ += taken;
        bytes.remove_prefix(taken);
        if (used_ == capacity_)
            handOver();
    }
}

// Hands over what is left and waits until the writer thread has written
// everything and ended.
void OutFile::finish()
{
    if (used_ > 0)
        handOver();
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
}

bool OutFile::close()
{
    finish();
    const bool good = !failed_ && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return good && closed;
}
