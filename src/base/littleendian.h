// Decoding the little-endian fields of the executable format from raw bytes;
// never by overlaying a struct on a buffer.
#pragma once

#include <cstdint>

inline std::uint16_t le16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t le32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::int32_t le32Signed(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(le32(bytes));
}
