// The CRC-32 of a run of bytes (the one of zip and PNG: polynomial
// 0xEDB88320, reflected, starting from and ending with all bits inverted),
// which a context map records of the help source beside it, so that a
// later run can tell whether the help source is still as kvmenu wrote it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class Checksum {
public:
    void add(const char* bytes, std::size_t count);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    std::uint32_t value() const { return ~state_; }
    std::uint64_t length() const { return length_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
    std::uint64_t length_ = 0;
};
