#include "base/checksum.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

} // namespace

void Checksum::add(const char* bytes, std::size_t count)
{
    std::uint32_t c = state_;
    for (std::size_t i = 0; i < count; ++i)
        c = crcTable[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
    state_ = c;
    length_ += count;
}
