// The input executable as bytes: bounded reads at absolute 64-bit positions.
//
// A `ByteInput` is the file; each reader of it (the headers, the table walk,
// one menu) reads through a `ByteReader` of its own, with its own position
// and its own limit, so that no reader depends on where another left off.
//
// Two windows of the file are kept in memory, shared by all readers. Menus
// are read byte by byte, and the table walk jumps between the table and each
// menu: one window stays on the table while the other follows the menus, so
// neither jump costs a system call while the bytes are near each other. The
// windows also bound the memory: an input of any size, or one without an
// end (a device), holds only them, and only the parts of it that the
// readers reach are read, where a file read whole would be held whole and
// read to its last byte. No user sees the windows.
#pragma once

#include "base/failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class ByteInput {
public:
    // The largest window; a file smaller than that gets windows of its size.
    static constexpr std::size_t maxWindowSize = 1 << 14;

    // Reads `file` (opened for binary reading, not closed here) whose size is
    // `fileSize`, or 0 when it is not a regular file.
    ByteInput(std::FILE* file, std::int64_t fileSize);
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    // The first read that the system failed (a failing disk, say), as an
    // inputUnreadable failure with its position and error; none while every
    // read has worked. From then on the input gives no byte that its
    // windows do not hold already, as a stream keeps its error state.
    std::optional<ReadFailure> failure() const { return failure_; }

private:
    friend class ByteReader;

    struct Window {
        std::uint8_t* bytes = nullptr; // in memory_
        std::int64_t start = 0;
        std::size_t length = 0;

        bool holds(std::int64_t at) const { return at >= start && at < start + static_cast<std::int64_t>(length); }
    };

    // A window that holds `position`, the other one or one refilled by
    // reading; one that holds nothing when no byte is left there, or when
    // the system failed a read, which is kept as the input's failure.
    const Window& windowHolding(std::int64_t position);
    bool nearAWindow(std::int64_t at) const;
    bool bringStreamTo(std::int64_t position);
    const Window& failReading(std::int64_t position);

    std::FILE* file_;
    bool regularFile_; // of a known size, so every position can be sought
    std::size_t windowSize_;
    // One allocation for both windows, no larger than the file needs: a small
    // input then touches only the memory pages it fills.
    std::unique_ptr<std::uint8_t[]> memory_;
    Window windows_[2];
    int lastUsed_ = 1;                // the window read last; the first read fills window 0
    std::int64_t streamPosition_ = 0; // where the stream itself stands
    std::optional<ReadFailure> failure_;
    const Window noBytes_{};
};

// One reader's place in the input: where its next read starts and where its
// reads must stop.
//
// A read that returns false, or EOF, means that the data ended there, or
// the reader's limit, or that the system failed the read (a failing disk,
// say), which the input keeps: failure() tells which, for the reader that
// met it to return.
class ByteReader {
public:
    // Starts at position 0 with no limit.
    explicit ByteReader(ByteInput& input) : input_(input), window_(&input.windows_[0]) {}
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // False when the stream cannot be brought to `position` (a pipe, a device
    // past its end). errno is cleared first, so a failure that records no
    // error of its own is described as no error rather than by some older one.
    bool seekTo(std::int64_t position);
    bool readExact(std::uint8_t* bytes, std::size_t count);

    // One byte, or EOF.
    int readByte()
    {
        const std::uint8_t* bytes = nullptr;
        if (availableBytes(bytes) == 0)
            return EOF;
        ++position_;
        return *bytes;
    }

    // One little-endian word; false at the end of the data.
    bool readWord(std::uint16_t& word)
    {
        const std::uint8_t* bytes = nullptr;
        if (availableBytes(bytes) >= 2) {
            word = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
            position_ += 2;
            return true;
        }
        // Across the end of a window, or at the end of the data.
        const int low = readByte();
        if (low == EOF)
            return false;
        const int high = readByte();
        if (high == EOF)
            return false;
        word = static_cast<std::uint16_t>(low | high << 8);
        return true;
    }

    // Reads a text up to and including its NUL, which is consumed and not
    // stored. `text` keeps the first `maxKept` bytes of it; the rest is read
    // and dropped. False when the data ends before the NUL.
    bool readText(std::string& text, std::size_t maxKept);

    // Where the next read starts.
    std::int64_t position() const { return position_; }

    // What the seek or read of this reader that just failed means, taken at
    // once: the input's failure where the system failed a read; else `kind`
    // here, with the error the system recorded (errno, which seekTo and
    // readExact clear first, so 0 where the data only ended).
    ReadFailure failure(ReadFailureKind kind) const;

    // While it lives, this reader's reads stop at `end` as they stop at the
    // end of the data, or at the limit before it where that one is nearer: a
    // reader handed on cannot take a byte from behind it. When it ends, the
    // limit before it holds again, with what that one had told.
    class Limit {
    public:
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;
        ~Limit()
        {
            // A stop at this limit was a stop at the one before it too when
            // both end at the same place.
            reader_.stoppedAtLimit_ = stoppedBefore_ || (reader_.stoppedAtLimit_ && reader_.limit_ == before_);
            reader_.limit_ = before_;
        }

    private:
        friend class ByteReader;
        Limit(ByteReader& reader, std::int64_t before, bool stoppedBefore)
            : reader_(reader), before_(before), stoppedBefore_(stoppedBefore)
        {
        }
        ByteReader& reader_;
        std::int64_t before_;
        bool stoppedBefore_;
    };
    [[nodiscard]] Limit limitTo(std::int64_t end)
    {
        const std::int64_t before = limit_;
        const bool stoppedBefore = stoppedAtLimit_;
        if (end < limit_)
            limit_ = end;
        stoppedAtLimit_ = false;
        return Limit(*this, before, stoppedBefore);
    }
    // Whether a read needed a byte at or behind the innermost limit since it
    // was set; once it ends, whether one did behind the limit before it.
    bool stoppedAtLimit() const { return stoppedAtLimit_; }

private:
    // The bytes of a window from the position on, up to the limit; none at
    // the end of the data.
    std::size_t availableBytes(const std::uint8_t*& bytes)
    {
        if (position_ >= limit_) {
            stoppedAtLimit_ = true;
            return 0;
        }
        // The window may have been refilled for another reader since; what
        // it holds now is what counts.
        if (!window_->holds(position_)) {
            window_ = &input_.windowHolding(position_);
            if (!window_->holds(position_))
                return 0;
        }
        const auto offset = static_cast<std::size_t>(position_ - window_->start);
        bytes = window_->bytes + offset;
        const std::size_t inWindow = window_->length - offset;
        const std::int64_t beforeLimit = limit_ - position_;
        return beforeLimit < static_cast<std::int64_t>(inWindow) ? static_cast<std::size_t>(beforeLimit) : inWindow;
    }

    ByteInput& input_;
    const ByteInput::Window* window_; // the window read last
    std::int64_t position_ = 0;       // where the next read starts
    static constexpr std::int64_t noLimit = INT64_MAX;
    std::int64_t limit_ = noLimit;
    bool stoppedAtLimit_ = false;
};
