// The output file's buffers: whatever mix of single texts and blocks of
// texts a writer sends, and wherever they fall against the buffers' edges,
// the file holds exactly those bytes in that order.
#include "base/failure.h"
#include "base/outfile.h"

#include "files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// A piece is written whole, or as a block of texts of up to 7 bytes each.
enum class Step { write, block };

struct Piece {
    Step step;
    std::size_t size;
    int times = 1;
};

struct BufferCase {
    const char* name;
    OutputBuffering buffering;
    std::vector<Piece> pieces;
};

constexpr OutputBuffering small = OutputBuffering::small;
constexpr OutputBuffering large = OutputBuffering::large;

const BufferCase bufferCases[] = {
    {"SmallWritesCrossingTheBuffer", small, {{Step::write, 5000, 7}}},
    {"SmallOneWriteOfManyBuffers", small, {{Step::write, 100}, {Step::write, 100000}, {Step::write, 3}}},
    {"SmallBlockAcrossTheEdge", small, {{Step::write, 8000}, {Step::block, 500, 40}}},
    {"SmallBlockLargerThanTheBuffer", small,
     {{Step::write, 100}, {Step::block, 50000}, {Step::write, 10}, {Step::block, 300, 3}}},
    {"SmallNothingAtAll", small, {}},
    {"SmallEmptyPieces", small, {{Step::block, 0, 3}, {Step::write, 0}, {Step::write, 1}}},
    {"LargeBlockOverManyBuffers", large, {{Step::block, 997, 9000}}},
    {"LargeMixedOverManyBuffers", large, {{Step::write, 4093, 700}, {Step::block, 65537, 40}}},
    {"LargeBlockLargerThanTheBuffers", large,
     {{Step::block, 1000, 1500}, {Step::block, 5 << 20}, {Step::write, 3 << 20}, {Step::block, 999, 3000}}},
    {"LargeNothingAtAll", large, {}},
    // Written at the close, before a writer thread would start.
    {"LargeLessThanABuffer", large, {{Step::write, 1000, 50}, {Step::block, 3000}}},
    {"LargeFirstBlockLargerThanTheBuffers", large,
     {{Step::block, 3 << 20}, {Step::write, 5 << 20}, {Step::block, 7, 9}}},
};

TEST(OutFile, HoldsEveryPieceInOrderWhereverTheBuffersEnd)
{
    testfiles::TempDir dir;
    // In a file; in memory, for a run that reads its output again; and
    // nowhere, for a run that only needs its checksum. The checksum is of
    // every byte in each.
    enum class Where { file, memory, nowhere };
    const std::pair<Where, const char*> places[] = {
        {Where::file, " in a file"}, {Where::memory, " in memory"}, {Where::nowhere, " sealed only"}};
    for (const BufferCase& c : bufferCases) {
        for (const auto& [where, said] : places) {
            SCOPED_TRACE(std::string(c.name) + said);
            const std::filesystem::path path = dir.path / (std::string(c.name) + ".kvh");
            std::string expected;
            std::string bytesInMemory;
            Checksum sum;
            {
                OutFile file;
                file.keepChecksum();
                if (where == Where::memory)
                    file.beginWritingInMemory(bytesInMemory, c.name, c.buffering);
                else if (where == Where::nowhere)
                    file.beginSealing(c.name, c.buffering);
                else
                    ASSERT_TRUE(testfiles::openOutFile(file, path) && file.beginWriting(c.buffering));
                for (const Piece& piece : c.pieces) {
                    for (int n = 0; n < piece.times; ++n) {
                        // Bytes that differ from their neighbours, so that a piece
                        // written twice, dropped or out of order shows.
                        const std::string bytes = testfiles::patternBytes(expected.size(), piece.size);
                        if (piece.step == Step::write) {
                            file.write(bytes);
                        } else {
                            OutBlock block = file.block(bytes.size());
                            for (std::size_t at = 0; at < bytes.size(); at += 7)
                                block.put(std::string_view(bytes).substr(at, 7));
                        }
                        expected += bytes;
                    }
                }
                file.close();
                sum = file.checksum();
            }
            Checksum expectedSum;
            expectedSum.add(expected);
            EXPECT_EQ(sum.length(), expectedSum.length());
            EXPECT_EQ(sum.value(), expectedSum.value());
            if (where == Where::nowhere)
                continue;
            const std::string written = where == Where::memory ? bytesInMemory : testfiles::readFile(path);
            ASSERT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected) << "the bytes differ";
        }
    }
}

TEST(OutFile, BlockNeverReachesOutsideItself)
{
    testfiles::TempDir dir;
    const std::filesystem::path path = dir.path / "OUT.kvh";
    {
        OutFile file;
        ASSERT_TRUE(testfiles::openOutFile(file, path) && file.beginWriting(OutputBuffering::small));
        file.write("<");
        {
            OutBlock block = file.block(5);
            block.put("abc");
            block.put("defgh"); // two bytes too many: cut at the block's end
            block.put("ij");    // no room left at all
        }
        file.write(">");
        file.close();
    }
    EXPECT_EQ(testfiles::readFile(path), "<abcde>");
}

// A limit on the size of the files this process writes, as `ulimit -f`
// sets it, until it is lifted; writes past it fail (the signal they would
// raise is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signalBefore_);
    }

private:
    rlimit before_{};
    void (*signalBefore_)(int) = SIG_DFL;
};

TEST(OutFile, FirstFailedWriteEndsTheWritingThoughLaterOnesWouldSucceed)
{
    struct Case {
        const char* what;
        OutputBuffering buffering;
        std::size_t limit;
        std::size_t piece;
    };
    const Case cases[] = {
        {"small", small, 20000, 3000},
        {"large, written by the writer thread", large, 3 << 19, 100000},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = dir.path / "OUT.kvh";
        std::string sent;
        {
            OutFile file;
            ASSERT_TRUE(testfiles::openOutFile(file, path) && file.beginWriting(c.buffering));
            FileSizeLimit limit(c.limit);
            std::string report;
            try {
                while (sent.size() < 10 * c.limit) {
                    const std::string bytes = testfiles::patternBytes(sent.size(), c.piece);
                    file.write(bytes);
                    sent += bytes;
                }
            } catch (const RunFailure& failure) {
                report = failure.message;
            }
            EXPECT_EQ(report, "Error: could not write output file " + path.string() + "\n");
            // Now every write would succeed; none is tried, and what was
            // buffered behind the failure stays out of the file.
            limit.lift();
        }
        EXPECT_TRUE(testfiles::readFile(path) == sent.substr(0, c.limit)) << "the file holds more or other bytes";
    }
}

// A block must be filled exactly, with nothing else written to its file
// while it is open: a short fill would leave bytes of an older buffer in
// the file. Every build stops the program, at the write or at the block's
// close.
TEST(OutFileDeathTest, MisusedBlocksStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*misuse)(OutFile&);
        const char* message;
    };
    const Case cases[] = {
        {"filled short", [](OutFile& file) {
             OutBlock block = file.block(6);
             block.put("ab");
         }, "closed before it was filled"},
        {"a write while open", [](OutFile& file) {
             OutBlock block = file.block(2);
             file.write("x");
             block.put("ab");
         }, "written while a block of it was open"},
        {"a second block while open", [](OutFile& file) {
             OutBlock first = file.block(2);
             OutBlock second = file.block(2);
             second.put("cd");
             first.put("ab");
         }, "written while a block of it was open"},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutFile file;
        ASSERT_TRUE(testfiles::openOutFile(file, dir.path / "OUT.kvh") && file.beginWriting(OutputBuffering::small));
        file.write(std::string(8 << 10, 'Q'));
        EXPECT_DEATH(c.misuse(file), c.message);
        file.close();
    }
}

// A file used out of its order (written before it is ready or after it is
// closed, closed twice) stops the program at once instead of spinning on a
// buffer of no room or closing what is not there.
TEST(OutFileDeathTest, MisusedFileStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool open;
        bool begin;
        bool close;
        void (*misuse)(OutFile&);
        const char* message;
    };
    const Case cases[] = {
        {"a write before beginWriting", true, false, false, [](OutFile& file) { file.write("ten bytes."); },
         "written before beginWriting"},
        {"a block before beginWriting", true, false, false,
         [](OutFile& file) { file.block(3).put("abc"); }, "a block before beginWriting"},
        {"beginWriting without a file", false, false, false,
         [](OutFile& file) { (void)file.beginWriting(OutputBuffering::small); }, "writing began without a file"},
        {"a close without a file", false, false, false, [](OutFile& file) { file.close(); }, "closed before"},
        {"a write after close", true, true, true, [](OutFile& file) { file.write("ten bytes."); }, "after close"},
        {"a second close", true, true, true, [](OutFile& file) { file.close(); }, "or twice"},
        {"writing in memory with a file taken over", true, false, false,
         [](OutFile& file) {
             std::string bytes;
             file.beginWritingInMemory(bytes, "OUT.kvh", OutputBuffering::small);
         },
         "writing in memory began with a file"},
        {"sealing with a file taken over", true, false, false,
         [](OutFile& file) { file.beginSealing("OUT.kvh", OutputBuffering::small); }, "sealing began with a file"},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutFile file;
        if (c.open) {
            ASSERT_TRUE(testfiles::openOutFile(file, dir.path / "OUT.kvh"));
        }
        if (c.begin) {
            ASSERT_TRUE(file.beginWriting(OutputBuffering::small));
        }
        if (c.close)
            file.close();
        EXPECT_DEATH(c.misuse(file), c.message);
    }
}

} // namespace
