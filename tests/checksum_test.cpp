/*
 * Compares Checksum with known CRC-32 values, then with itself when the same bytes arrive in three
 * pieces instead of one. Bytes go in through add, as a string or as a pointer and a length, and
 * value is read once they are all in.
 */
#include "base/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Checksum, IsTheCrc32OfZipAndPng)
{
    struct Case {
        const char* name;
        // The row of high bytes gives its length, 4, because a string built from the pointer alone
        // would end at the NUL, after two bytes.
        std::string bytes;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"nothing", "", 0x00000000},
        {"one byte", "a", 0xE8B7BE43},
        {"the check string", "123456789", 0xCBF43926},
        {"a sentence", "The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"high bytes", std::string("\xFF\x80\x00\x7F", 4), 0xDECEAEC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checksum sum;
        sum.add(c.bytes);
        EXPECT_EQ(sum.value(), c.crc);
        EXPECT_EQ(sum.length(), c.bytes.size());
    }
}

// The bytes may come in pieces of any size, on either side of the eight-byte
// steps: the checksum is that of all of them.
TEST(Checksum, PiecesGiveTheChecksumOfTheWhole)
{
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i * 37 + 11);
    Checksum whole;
    whole.add(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        // The middle piece is 0, 7, 14 and so on bytes long, so its ends fall at changing places
        // within the eight-byte steps; at second == cut it is empty and must change nothing.
        for (std::size_t second = cut; second <= bytes.size(); second += 7) {
            Checksum pieces;
            pieces.add(bytes.data(), cut);
            pieces.add(bytes.data() + cut, second - cut);
            pieces.add(bytes.data() + second, bytes.size() - second);
            ASSERT_EQ(pieces.value(), whole.value()) << cut << " " << second;
        }
    }
}

} // namespace
