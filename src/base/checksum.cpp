#include "base/checksum.h"

#include <array>

namespace {

// Eight tables, so that eight bytes are folded in per step instead of one
// (the "slicing-by-8" form): table k gives the CRC of a byte followed by k
// zero bytes. The CRC of a large help source is taken as it is written.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}();

std::uint32_t byteAt(const char* bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

} // namespace

void Checksum::add(const char* bytes, std::size_t count)
{
    std::uint32_t c = state_;
    std::size_t i = 0;
    // The bytes are read one by one, so the result is the same on every
    // host, whatever its byte order.
    for (; i + 8 <= count; i += 8) {
        const std::uint32_t low = c ^ (byteAt(bytes, i) | byteAt(bytes, i + 1) << 8 | byteAt(bytes, i + 2) << 16 |
                                       byteAt(bytes, i + 3) << 24);
        c = crcTables[7][low & 0xFF] ^ crcTables[6][(low >> 8) & 0xFF] ^ crcTables[5][(low >> 16) & 0xFF] ^
            crcTables[4][low >> 24] ^ crcTables[3][byteAt(bytes, i + 4)] ^ crcTables[2][byteAt(bytes, i + 5)] ^
            crcTables[1][byteAt(bytes, i + 6)] ^ crcTables[0][byteAt(bytes, i + 7)];
    }
    for (; i < count; ++i)
        c = crcTables[0][(c ^ byteAt(bytes, i)) & 0xFF] ^ (c >> 8);
    state_ = c;
    length_ += count;
}
