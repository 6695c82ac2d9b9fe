// The input executable as bytes: bounded reads at absolute 64-bit positions.
//
// Two windows of the file are kept in memory. Menus are read byte by byte,
// and the table walk jumps between the table and each menu: one window stays
// on the table while the other follows the menus, so neither jump costs a
// system call while the bytes are near each other. No user sees the windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ByteInput {
public:
    // The largest window; a file smaller than that gets windows of its size.
    static constexpr std::size_t maxWindowSize = 1 << 14;

    // Reads `file` (opened for binary reading, not closed here) whose size is
    // `fileSize`, or 0 when it is not a regular file; `name` is the input's
    // name as the run reports it.
    ByteInput(std::FILE* file, std::int64_t fileSize, std::string name);

    // A read that the system fails (a failing disk, say) ends the run through
    // the failure path with "Error: could not read input file F", so a read
    // that returns false, or EOF, means only that the data ended there.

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

    // While it lives, reads stop at `end` as they stop at the end of the
    // data: a reader handed the input cannot take a byte from behind it.
    // The limit lifts itself when it ends.
    class Limit {
    public:
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;
        ~Limit() { input_.limit_ = noLimit; }

    private:
        friend class ByteInput;
        explicit Limit(ByteInput& input) : input_(input) {}
        ByteInput& input_;
    };
    [[nodiscard]] Limit limitTo(std::int64_t end)
    {
        limit_ = end;
        stoppedAtLimit_ = false;
        return Limit(*this);
    }
    // Whether a read needed a byte at or behind the limit since it was set.
    bool stoppedAtLimit() const { return stoppedAtLimit_; }

private:
    struct Window {
        std::uint8_t* bytes = nullptr; // in memory_
        std::int64_t start = 0;
        std::size_t length = 0;

        bool holds(std::int64_t at) const { return at >= start && at < start + static_cast<std::int64_t>(length); }
    };

    // The bytes of the current window from the position on, after a refill
    // when needed; none at the end of the data.
    std::size_t availableBytes(const std::uint8_t*& bytes)
    {
        if (position_ >= limit_) {
            stoppedAtLimit_ = true;
            return 0;
        }
        if (!windows_[current_].holds(position_) && !refillWindow())
            return 0;
        const Window& window = windows_[current_];
        const auto offset = static_cast<std::size_t>(position_ - window.start);
        bytes = window.bytes + offset;
        const std::size_t inWindow = window.length - offset;
        const std::int64_t beforeLimit = limit_ - position_;
        return beforeLimit < static_cast<std::int64_t>(inWindow) ? static_cast<std::size_t>(beforeLimit) : inWindow;
    }

    // Makes the current window hold the position, from the other window or
    // by reading; false when no byte is left there.
    bool refillWindow();
    [[noreturn]] void failReading() const;
    bool nearAWindow(std::int64_t at) const;

    std::FILE* file_;
    std::string name_;
    bool regularFile_; // of a known size, so every position can be sought
    std::size_t windowSize_;
    // One allocation for both windows, no larger than the file needs: a small
    // input then touches only the memory pages it fills.
    std::unique_ptr<std::uint8_t[]> memory_;
    Window windows_[2];
    int current_ = 1;                 // the window read last; the first read fills window 0
    std::int64_t position_ = 0;       // where the next read starts
    std::int64_t streamPosition_ = 0; // where the stream itself stands
    static constexpr std::int64_t noLimit = INT64_MAX;
    std::int64_t limit_ = noLimit;
    bool stoppedAtLimit_ = false;
};
