/*
 * Reads a file through an ExeInput at positions all over it and compares what comes back with the
 * bytes it was written from. Both tests put known bytes in a scratch stream, build the input from
 * that stream and its size, and seek before the first read, since a read goes on from where the
 * last one ended. Past the end a read must fail or give EOF.
 */
#include "exe/exeinput.h"

#include "files.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A file of `size` bytes, each byte telling its position.
std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // Seven times the position alone repeats every 256 bytes. The added i / 251 breaks that:
    // position 0 gives 0, but position 256 gives 1792 + 1, cut to 1, so a read that is 256 bytes
    // off shows.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(ExeInput, ReadsMatchTheFileWhereverTheyJump)
{
    // Windows are as large as the file when it is smaller than a window.
    for (const std::size_t size : {std::size_t{1000}, 5 * exeInputWindowSize + 123}) {
        SCOPED_TRACE(size);
        const std::string bytes = patternBytes(size);
        testfiles::ScratchStream stream(bytes);
        ExeInput input = exeInputFor(stream.file, regularFileSize(stream.file));
        std::mt19937 random(12345);
        // Jumps like the table walk's (near and far, back and forth), reads of
        // every size across window ends, and byte-by-byte reads.
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            // Goes up to 9 bytes past the end: the seek there must still succeed, and only the
            // read after it fails.
            const auto position = static_cast<std::int64_t>(random() % (bytes.size() + 10));
            const std::size_t length = random() % (exeInputWindowSize + 50);
            ASSERT_TRUE(seekTo(input, position));
            if (step % 3 == 0) {
                const int byte = readByte(input);
                if (position < static_cast<std::int64_t>(bytes.size()))
                    ASSERT_EQ(byte, static_cast<unsigned char>(bytes[static_cast<std::size_t>(position)]));
                else
                    ASSERT_EQ(byte, EOF);
                continue;
            }
            std::string got(length, '\0');
            const bool whole = readExact(input, reinterpret_cast<std::uint8_t*>(got.data()), length);
            const bool fits = static_cast<std::size_t>(position) + length <= bytes.size();
            ASSERT_EQ(whole, fits);
            if (fits) {
                ASSERT_EQ(got, bytes.substr(static_cast<std::size_t>(position), length));
                ASSERT_EQ(input.position, position + static_cast<std::int64_t>(length));
            }
        }
    }
}

TEST(ExeInput, WordsAreLittleEndianAndStopAtTheEnd)
{
    testfiles::ScratchStream stream(std::string("\x34\x12\xFF", 3));
    ExeInput input = exeInputFor(stream.file, regularFileSize(stream.file));
    std::uint16_t word = 0;
    ASSERT_TRUE(seekTo(input, 0));
    ASSERT_TRUE(readWord(input, word));
    EXPECT_EQ(word, 0x1234);
    // One byte, 0xFF, is left, which is half a word, so the read must fail.
    EXPECT_FALSE(readWord(input, word));
    EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>("\x78\x56\x34\x12")), 0x12345678u);
    EXPECT_EQ(le32Signed(reinterpret_cast<const std::uint8_t*>("\x00\xFF\xFF\x7F")), 0x7FFFFF00);
    EXPECT_EQ(le32Signed(reinterpret_cast<const std::uint8_t*>("\x00\x00\x00\x80")), INT32_MIN);
}

} // namespace
