#include "base/outfile.h"

#include "base/failure.h"
#include "platform/system.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The file system's work per byte falls with the size of a write, so a large
// output is written in large pieces; a small one in a buffer no larger than
// its likely size.
constexpr std::int64_t largeInput = 64 << 10;
constexpr std::size_t smallBufferSize = 8 << 10;
constexpr std::size_t largeBufferSize = 1 << 20;

} // namespace

OutputBuffering bufferingFor(std::int64_t inputSize)
{
    return inputSize >= largeInput ? OutputBuffering::large : OutputBuffering::small;
}

// The thread that writes the full buffers of a large output, in order, while
// the run fills the other one. What it shares with the run is guarded by
// `mutex_`: the run hands a buffer over by setting `pending_`, and does not
// touch that buffer again until the thread has cleared it; while the thread
// lives, only it writes to the stream.
class OutFile::Writer {
public:
    explicit Writer(OutFile& file) : file_(file), thread_(&Writer::loop, this) {}
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Waits until the thread is done with the buffer handed to it last.
    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == nullptr; });
    }

    // Hands `count` bytes at `bytes` to the thread; it must be idle.
    void handOver(const char* bytes, std::size_t count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = bytes;
            pendingSize_ = count;
        }
        changed_.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
            if (pending_ == nullptr)
                return;
            const char* bytes = pending_;
            const std::size_t count = pendingSize_;
            lock.unlock();
            file_.put(bytes, count);
            lock.lock();
            pending_ = nullptr;
            changed_.notify_all();
        }
    }

    OutFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* pending_ = nullptr; // the buffer being written, or none
    std::size_t pendingSize_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once everything above is made
};

OutFile::OutFile() = default;

// A call in the wrong state of the file, or of one of its blocks, is a
// fault of the program: it stops at once, loudly, in every build, rather
// than write a file wrongly or wait for ever.
void OutFile::misused(const char* what)
{
    std::fprintf(stderr, "OutFile: %s\n", what);
    std::abort();
}

OutFile::~OutFile()
{
    if (writing_)
        finish();
}

void OutFile::adopt(OpenedOutput output, std::string name)
{
    if (adopted_ || memory_)
        misused("a file was taken over twice");
    adopted_ = true;
    opened_.emplace(std::move(output));
    path_ = std::move(name);
}

void OutFile::adopt(const BesideFile& file, std::string name)
{
    if (adopted_ || memory_)
        misused("a file was taken over twice");
    adopted_ = true;
    if (file.stream)
        beside_ = duplicateStream(file.stream.get(), "wb");
    path_ = std::move(name);
}

bool OutFile::beginWriting(OutputBuffering buffering)
{
    if (!adopted_ || memory_)
        misused("writing began without a file, or twice");
    std::FILE* const stream = opened_ ? opened_->stream() : beside_.get();
    if (stream == nullptr || (opened_ && !opened_->truncate()))
        return false;
    stream_ = stream;
    // These buffers are the only ones: the stream's own would copy every
    // byte twice.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    makeBuffers(buffering);
    return true;
}

void OutFile::beginWritingInMemory(std::string& bytes, std::string name, OutputBuffering buffering)
{
    if (adopted_ || memory_)
        misused("writing in memory began with a file, or twice");
    inMemory_ = &bytes;
    path_ = std::move(name);
    makeBuffers(buffering);
}

void OutFile::beginSealing(std::string name, OutputBuffering buffering)
{
    if (adopted_ || memory_)
        misused("sealing began with a file, or twice");
    sealing_ = true;
    checksumKept_ = true;
    path_ = std::move(name);
    makeBuffers(buffering);
}

// The buffers are left uninitialized, since clearing them would cost a
// small run more than its whole output.
void OutFile::makeBuffers(OutputBuffering buffering)
{
    writing_ = true;
    const bool large = buffering == OutputBuffering::large;
    capacity_ = large ? largeBufferSize : smallBufferSize;
    memory_.reset(new char[large ? 2 * capacity_ : capacity_]);
    buffer_ = memory_.get();
    writerWanted_ = large && threadsAvailable;
}

// A large input may still make a small output, which the run writes at
// its close faster than it could start a thread: the writer thread starts
// only once a first buffer is full.
void OutFile::startWriter()
{
    if (!writerWanted_)
        return;
    writerWanted_ = false;
    try {
        writer_ = std::make_unique<Writer>(*this);
    } catch (const std::system_error&) {
        // No thread to be had: the run writes its buffers itself.
    }
}

void OutFile::put(const char* bytes, std::size_t count)
{
    if (checksumKept_)
        checksum_.add(bytes, count);
    if (sealing_)
        return;
    if (inMemory_ == nullptr) {
        if (!failed_ && std::fwrite(bytes, 1, count, stream_) != count)
            failed_ = true;
        return;
    }
    if (failed_)
        return;
    // The writer thread may be the one here: what it cannot hold is handed
    // to the run as a flag.
    try {
        inMemory_->append(bytes, count);
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        failed_ = true;
    }
}

void OutFile::failWriting() const
{
    if (outOfMemory_)
        throw std::bad_alloc();
    failWritingOutput(path_);
}

void failWritingOutput(const std::string& path)
{
    fail(ReportStream::errorStream, "Error: could not write output file " + path + "\n");
}

void OutFile::handOver()
{
    startWriter();
    sendBuffer();
    if (failed_)
        failWriting();
}

void OutFile::sendBuffer()
{
    if (!writer_) {
        put(buffer_, used_);
        used_ = 0;
        return;
    }
    // Once the writer is done with the last buffer, `failed_` tells of
    // every buffer before this one, and that buffer is free.
    writer_->waitUntilIdle();
    writer_->handOver(buffer_, used_);
    buffer_ = buffer_ == memory_.get() ? memory_.get() + capacity_ : memory_.get();
    used_ = 0;
}

void OutFile::writeThrough(std::string_view bytes)
{
    // The buffer of a file not being written has no room: every misplaced
    // write comes this way.
    if (!writing_)
        misused("written before beginWriting or after close");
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

// Hands over what the buffer holds, not always brim-full, so that a block
// of `size` bytes follows in one piece; a buffer too small for it is
// replaced by one as large, once the writer thread is done with the old.
void OutFile::makeRoom(std::size_t size)
{
    if (!writing_)
        misused("a block before beginWriting or after close");
    if (used_ > 0)
        handOver();
    if (size <= capacity_)
        return;
    if (writer_)
        writer_->waitUntilIdle();
    memory_.reset(new char[writer_ || writerWanted_ ? 2 * size : size]);
    capacity_ = size;
    buffer_ = memory_.get();
}

// Hands over what is left and waits until the writer thread has written
// everything and ended.
void OutFile::finish()
{
    if (used_ > 0)
        sendBuffer();
    writer_.reset();
}

void OutFile::close()
{
    if (!writing_)
        misused("closed before beginWriting, or twice");
    finish();
    writing_ = false;
    capacity_ = 0;
    used_ = 0;
    if (inMemory_ != nullptr || sealing_) {
        if (failed_)
            failWriting();
        return;
    }
    const bool good = !failed_ && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // The lock goes with the reader that holds it, once every byte is in.
    const bool closed = opened_ ? opened_->close() : std::fclose(beside_.release()) == 0;
    stream_ = nullptr;
    if (!good || !closed)
        failWriting();
}
