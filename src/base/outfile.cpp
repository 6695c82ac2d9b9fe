#include "base/outfile.h"

#include "base/failure.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A large buffer saves system calls on a big output, but every fresh memory
// page it touches costs a small run about as much as writing a page to the
// file. The help source grows with the input, so the input's size chooses:
// a small input gets one small buffer and no thread (starting one costs a
// small run more than its whole output); a large one two buffers, each
// written in one system call while the other fills. The file system's work
// per byte falls with the size of a write: on the largest benchmark input,
// buffers of 1 MiB instead of 512 KiB cut the run from 1.57 to 1.30 times
// the time of cat copying the same bytes.
constexpr std::int64_t largeInput = 64 << 10;
constexpr std::size_t smallBufferSize = 8 << 10;
constexpr std::size_t largeBufferSize = 1 << 20;

#if defined(_WIN32)

// Created or truncated; a file another program writes is refused, and no
// other program may write it while it is open here.
std::FILE* openForWriting(const std::string& path)
{
    const int fd = _sopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr)
        _close(fd);
    return stream;
}

#else

// Opened without truncating, locked, then truncated: a run that finds
// another one writing the file waits for its lock, so the file ends up the
// whole output of one run and never the head of one over the tail of the
// other. Where the file system keeps no locks, it goes on without. Devices
// and FIFOs are neither locked nor truncated: nothing of an older output
// stays in them, and runs that share the null device must not wait.
std::FILE* openForWriting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool ready = fstat(fd, &info) == 0;
    if (ready && S_ISREG(info.st_mode)) {
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The size is read under the lock, since a run that held it may
        // have written since. An empty file is left as it is: truncating it
        // too would cost a new file the file system's work on a replaced one.
        ready = fstat(fd, &info) == 0 && (info.st_size == 0 || ftruncate(fd, 0) == 0);
    }
    std::FILE* stream = ready ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr)
        ::close(fd);
    return stream;
}

#endif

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
    stream_ = openForWriting(path);
    if (stream_ == nullptr)
        return false;
    path_ = path;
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

// Waits until the writer thread is done with the buffer it was handed.
void OutFile::waitForWriter()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == nullptr; });
}

void OutFile::failWriting() const
{
    fail(ReportStream::errorStream, "Error: could not write output file " + path_ + "\n");
}

void OutFile::handOver()
{
    sendBuffer();
    if (failed_)
        failWriting();
}

void OutFile::sendBuffer()
{
    if (!writer_.joinable()) {
        put(buffer_, used_);
        used_ = 0;
        return;
    }
    // Once the writer is done with the last buffer, `failed_` tells of
    // every buffer before this one.
    waitForWriter();
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
    // A text longer than the room left is split: the buffer is filled to
    // the brim and handed over, and the rest goes on in the next.
    while (!bytes.empty()) {
        const std::size_t taken = std::min(capacity_ - used_, bytes.size());
        std::memcpy(buffer_ + used_, bytes.data(), taken);
        used_ += taken;
        bytes.remove_prefix(taken);
        if (used_ == capacity_)
            handOver();
    }
}

// Hands over what the buffer holds, not always brim-full, so that the next
// `count` bytes follow in one piece; a buffer too small for them is
// replaced by one as large, once the writer thread is done with the old.
void OutFile::makeRoom(std::size_t count)
{
    if (used_ > 0)
        handOver();
    if (count <= capacity_)
        return;
    if (writer_.joinable())
        waitForWriter();
    memory_.reset(new char[writer_.joinable() ? 2 * count : count]);
    capacity_ = count;
    buffer_ = memory_.get();
}

// Hands over what is left and waits until the writer thread has written
// everything and ended.
void OutFile::finish()
{
    if (used_ > 0)
        sendBuffer();
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
}

void OutFile::close()
{
    finish();
    const bool good = !failed_ && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!good || !closed)
        failWriting();
}
