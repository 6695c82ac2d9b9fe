// The output file's buffers: whatever mix of copied texts and texts built in
// place a writer sends, and wherever they fall against the buffers' edges,
// the file holds exactly those bytes in that order.
#include "base/outfile.h"

#include "files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

enum class Step { write, extend };

struct Piece {
    Step step;
    std::size_t size;
    int times = 1;
};

struct BufferCase {
    const char* name;
    std::int64_t inputSize; // chooses one small buffer, or the large ones with their writer thread
    std::vector<Piece> pieces;
};

// Bytes that differ from their neighbours, so that a piece written twice,
// dropped or out of order shows.
std::string patternAt(std::size_t start, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = start + i;
        bytes[i] = static_cast<char>((at * 131 + at / 251) & 0xFF);
    }
    return bytes;
}

const std::int64_t smallInput = 2560;
const std::int64_t largeInput = 8 << 20;

const BufferCase bufferCases[] = {
    {"SmallWritesCrossingTheBuffer", smallInput, {{Step::write, 5000, 7}}},
    {"SmallOneWriteOfManyBuffers", smallInput, {{Step::write, 100}, {Step::write, 100000}, {Step::write, 3}}},
    {"SmallBuiltInPlaceAcrossTheEdge", smallInput, {{Step::write, 8000}, {Step::extend, 500, 40}}},
    {"SmallBuiltInPlaceLargerThanTheBuffer", smallInput,
     {{Step::write, 100}, {Step::extend, 50000}, {Step::write, 10}, {Step::extend, 300, 3}}},
    {"SmallNothingAtAll", smallInput, {}},
    {"SmallEmptyPieces", smallInput, {{Step::extend, 0, 3}, {Step::write, 0}, {Step::write, 1}}},
    {"LargeBuiltInPlaceOverManyBuffers", largeInput, {{Step::extend, 997, 9000}}},
    {"LargeMixedOverManyBuffers", largeInput, {{Step::write, 4093, 700}, {Step::extend, 65537, 40}}},
    {"LargeBuiltInPlaceLargerThanTheBuffers", largeInput,
     {{Step::extend, 1000, 1500}, {Step::extend, 5 << 20}, {Step::write, 3 << 20}, {Step::extend, 999, 3000}}},
    {"LargeNothingAtAll", largeInput, {}},
};

TEST(OutFile, HoldsEveryPieceInOrderWhereverTheBuffersEnd)
{
    testfiles::TempDir dir;
    for (const BufferCase& c : bufferCases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir.path / (std::string(c.name) + ".kvh");
        std::string expected;
        {
            OutFile file;
            ASSERT_TRUE(file.open(path.string(), c.inputSize));
            for (const Piece& piece : c.pieces) {
                for (int n = 0; n < piece.times; ++n) {
                    const std::string bytes = patternAt(expected.size(), piece.size);
                    if (piece.step == Step::write)
                        file.write(bytes);
                    else
                        bytes.copy(file.extend(bytes.size()), bytes.size());
                    expected += bytes;
                }
            }
            file.close();
        }
        const std::string written = testfiles::readFile(path);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the bytes differ";
    }
}

} // namespace
