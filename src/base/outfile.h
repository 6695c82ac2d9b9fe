// The help source being written: opening it, its buffers, closing it with
// the checks that tell whether every byte reached the file.
//
// The file is created, or truncated when it exists, as it is opened, before
// anything is written: whatever a run leaves behind, however it ends, is a
// prefix of what the run would have written in full, and never mixes in the
// tail of an older output. A second run on the same file waits until the
// first has closed it (POSIX), or is refused (Windows), so that two runs
// never write into one file at once.
//
// The first write that fails ends the run through the failure path, with
// "Error: could not write output file F": a full disk is not followed by
// minutes of work that cannot reach it.
//
// A large output is written by a thread of its own: while it hands one full
// buffer to the file system, the run fills the other, so that making the
// topics and copying them into the file run side by side on two processors
// instead of taking turns on one. The buffers reach the file one after the
// other, in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
            std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeThrough(bytes);
        }
    }

    // Room for the next `count` bytes of the file, to be filled before the
    // next call: a writer that knows a text's length builds it in place
    // instead of copying it in.
    char* extend(std::size_t count)
    {
        if (count > capacity_ - used_)
            makeRoom(count);
        char* room = buffer_ + used_;
        used_ += count;
        return room;
    }

    // Writes what is buffered and closes; a failure when any byte written
    // since the file was opened did not reach it.
    void close();

private:
    void writeThrough(std::string_view bytes);
    void makeRoom(std::size_t count);
    void waitForWriter();
    // Sends the full part of the current buffer on its way to the file, and
    // reports a failed write (this one, or one of the writer thread's).
    void handOver();
    // The same without the report, for the destructor too.
    void sendBuffer();
    void finish();
    [[noreturn]] void failWriting() const;
    void put(const char* bytes, std::size_t count);
    void writerLoop();

    std::FILE* stream_ = nullptr;
    std::string path_;
    std::unique_ptr<char[]> memory_; // one buffer, or two for the writer thread
    char* buffer_ = nullptr;         // the one being filled
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    // A write fell short; later writes are not tried. Set by whichever
    // thread wrote, read by the run.
    std::atomic<bool> failed_ = false;

    // The writer thread, for a large output. It owns `pending_` while it is
    // set; the run waits for it to be cleared before it hands over the next.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* pending_ = nullptr;
    std::size_t pendingSize_ = 0;
    bool stopping_ = false;
};
