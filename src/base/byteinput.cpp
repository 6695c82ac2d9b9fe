#include "base/byteinput.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::size_t windowSizeFor(std::int64_t fileSize)
{
    if (fileSize > 0 && fileSize < static_cast<std::int64_t>(ByteInput::maxWindowSize))
        return static_cast<std::size_t>(fileSize);
    return ByteInput::maxWindowSize;
}

} // namespace

ByteInput::ByteInput(std::FILE* file, std::int64_t fileSize)
    : file_(file), regularFile_(fileSize > 0), windowSize_(windowSizeFor(fileSize)),
      memory_(new std::uint8_t[2 * windowSize_])
{
    // The windows are the only buffers: the stream's own would copy every byte twice.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    windows_[0].bytes = memory_.get();
    windows_[1].bytes = memory_.get() + windowSize_;
}

const ByteInput::Window& ByteInput::failReading(std::int64_t position)
{
    failure_ = ReadFailure{ReadFailureKind::inputUnreadable, position, errno};
    return noBytes_;
}

bool ByteInput::nearAWindow(std::int64_t at) const
{
    for (const Window& window : windows_) {
        // The end of a window counts: reading on from there is sequential.
        if (window.length > 0 && at >= window.start && at <= window.start + static_cast<std::int64_t>(window.length))
            return true;
    }
    return false;
}

bool ByteInput::bringStreamTo(std::int64_t position)
{
    // A jump away from both windows goes to the stream at once, so that a
    // stream that cannot seek (a pipe, a device past its end) is reported
    // here. A regular file can be positioned anywhere, so its seek waits
    // for the read that needs it: a place that is only looked at (a menu
    // skipped for where it starts) costs no system call.
    if (!nearAWindow(position) && !regularFile_) {
        if (!seekFile(file_, position))
            return false;
        streamPosition_ = position;
    }
    return true;
}

const ByteInput::Window& ByteInput::windowHolding(std::int64_t position)
{
    if (failure_)
        return noBytes_;
    if (windows_[lastUsed_].holds(position))
        return windows_[lastUsed_];
    const int other = 1 - lastUsed_;
    lastUsed_ = other;
    if (windows_[other].holds(position))
        return windows_[other];
    // Read into the window used less recently, keeping the other one.
    Window& window = windows_[other];
    if (streamPosition_ != position) {
        // What is sought here lies near a window, inside the file, or in a
        // regular file, which can be positioned anywhere: a seek that fails
        // is the system's failure, not the data's end.
        if (!seekFile(file_, position))
            return failReading(position);
        streamPosition_ = position;
    }
    window.start = position;
    window.length = std::fread(window.bytes, 1, windowSize_, file_);
    streamPosition_ += static_cast<std::int64_t>(window.length);
    if (std::ferror(file_) != 0) {
        // The bytes read before the error are good; the next read behind
        // them meets the error again, and only a read that gets nothing
        // reports it.
        std::clearerr(file_);
        if (window.length == 0)
            return failReading(position);
    }
    return window;
}

bool ByteReader::seekTo(std::int64_t position)
{
    errno = 0;
    if (!input_.bringStreamTo(position))
        return false;
    position_ = position;
    return true;
}

ReadFailure ByteReader::failure(ReadFailureKind kind) const
{
    if (const std::optional<ReadFailure> failed = input_.failure())
        return *failed;
    return ReadFailure{kind, position_, errno};
}

bool ByteReader::readExact(std::uint8_t* bytes, std::size_t count)
{
    errno = 0;
    while (count > 0) {
        const std::uint8_t* available = nullptr;
        const std::size_t length = availableBytes(available);
        if (length == 0)
            return false;
        const std::size_t taken = std::min(length, count);
        std::memcpy(bytes, available, taken);
        bytes += taken;
        count -= taken;
        position_ += static_cast<std::int64_t>(taken);
    }
    return true;
}

bool ByteReader::readText(std::string& text, std::size_t maxKept)
{
    text.clear();
    for (;;) {
        const std::uint8_t* start = nullptr;
        const std::size_t available = availableBytes(start);
        if (available == 0)
            return false;
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, available));
        const std::size_t length = nul == nullptr ? available : static_cast<std::size_t>(nul - start);
        text.append(reinterpret_cast<const char*>(start), std::min(length, maxKept - text.size()));
        position_ += static_cast<std::int64_t>(length);
        if (nul != nullptr) {
            ++position_; // the NUL is consumed, not stored
            return true;
        }
    }
}
