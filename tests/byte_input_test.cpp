/*
 * Checks buffered, windowed reading of a file against the same bytes held in memory. The tests put
 * known bytes in a stream, build a ByteInput over that stream and its size, and read through one
 * or more ByteReader objects, comparing what they get with a slice of the string. The input holds
 * the windows and a failure of the system, which its readers share, while a reader has its own
 * position and its own limit. Reads follow a seek or go on from where the last read ended. The
 * cases gather where a short read can come from: the end of the data, a limit or a failing source.
 */
#include "base/byteinput.h"
#include "base/failure.h"
#include "base/littleendian.h"
#include "platform/files.h"

#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace {

TEST(ByteInput, ReadsMatchTheFileWhereverTheyJump)
{
    // Windows are as large as the file when it is smaller than a window.
    for (const std::size_t size : {std::size_t{1000}, 5 * ByteInput::maxWindowSize + 123}) {
        SCOPED_TRACE(size);
        const std::string bytes = testfiles::patternBytes(0, size);
        testfiles::ScratchStream stream(bytes);
        ByteInput input(stream.file, fileStatus(stream.file).regularSize);
        ByteReader reader(input);
        // The fixed seed gives the same jumps on every run, so a step number in a failure trace
        // can be reproduced.
        std::mt19937 random(12345);
        // Jumps like the table walk's (near and far, back and forth), reads of
        // every size across window ends, and byte-by-byte reads.
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            // Positions reach up to 9 past the end: for 1000 bytes they are 0 to 1009. Seeking
            // there must still succeed; it is the read that then reports the end.
            const auto position = static_cast<std::int64_t>(random() % (bytes.size() + 10));
            // Lengths can exceed a window by up to 49 bytes, so some reads cannot be served from
            // one window alone.
            const std::size_t length = random() % (ByteInput::maxWindowSize + 50);
            ASSERT_TRUE(reader.seekTo(position));
            if (step % 3 == 0) {
                const int byte = reader.readByte();
                if (position < static_cast<std::int64_t>(bytes.size()))
                    ASSERT_EQ(byte, static_cast<unsigned char>(bytes[static_cast<std::size_t>(position)]));
                else
                    ASSERT_EQ(byte, EOF);
                continue;
            }
            std::string got(length, '\0');
            const bool whole = reader.readExact(reinterpret_cast<std::uint8_t*>(got.data()), length);
            // A read that ends exactly at the end still fits: with 1000 bytes, 10 from position
            // 990 are whole and 11 are not.
            const bool fits = static_cast<std::size_t>(position) + length <= bytes.size();
            ASSERT_EQ(whole, fits);
            if (fits) {
                ASSERT_EQ(got, bytes.substr(static_cast<std::size_t>(position), length));
                // The position is checked only after a whole read. After a short one the next step
                // seeks anew, so nothing here depends on where it was left.
                ASSERT_EQ(reader.position(), position + static_cast<std::int64_t>(length));
            }
        }
    }
}

// One step of a fixed jump sequence: a seek, then a read of `length` bytes
// (none for a seek alone), which must succeed exactly when `whole`.
struct Step {
    std::int64_t seek;
    std::size_t length;
    bool whole;
};

// The steps of a case run in order on one input, because what a step meets depends on which
// windows the earlier ones left filled.
struct JumpCase {
    const char* what;
    std::vector<Step> steps;
};

TEST(ByteInput, FixedJumpsThatRandomOnesMiss)
{
    // The odd 123 bytes make the last window a partial one, so reads near the end do not line up
    // with a window's size.
    const std::size_t size = 5 * ByteInput::maxWindowSize + 123;
    const auto end = static_cast<std::int64_t>(size);
    const auto window = static_cast<std::int64_t>(ByteInput::maxWindowSize);
    const JumpCase cases[] = {
        {"the last byte alone", {{end - 1, 1, true}}},
        {"the last byte after a read elsewhere", {{0, 10, true}, {end - 1, 1, true}, {end - 1, 2, false}}},
        {"a seek past both windows without a read, then back into window 0",
         {{0, 100, true}, {2 * window, 50, true}, {4 * window, 0, true}, {10, 1000, true}}},
        {"a failed read at the end, then a short read just before it",
         {{end - 2, 10, false}, {end - 3, 3, true}, {end, 1, false}, {end - 3, 3, true}}},
        {"reads across a window's end in both directions",
         {{window - 5, 10, true}, {window - 5, 10, true}, {window + 5, 2 * window, true}, {3, 7, true}}},
    };
    const std::string bytes = testfiles::patternBytes(0, size);
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a fresh stream and input, so no window filled by an earlier case
        // can hide a mistake.
        testfiles::ScratchStream stream(bytes);
        ByteInput input(stream.file, fileStatus(stream.file).regularSize);
        ByteReader reader(input);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.seek);
            ASSERT_TRUE(reader.seekTo(step.seek));
            // A step without a length moves the position and reads nothing; the step after it must
            // work as if the reader had never been there.
            if (step.length == 0)
                continue;
            std::string got(step.length, '\0');
            ASSERT_EQ(reader.readExact(reinterpret_cast<std::uint8_t*>(got.data()), step.length), step.whole);
            if (step.whole) {
                EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(step.seek), step.length));
                EXPECT_EQ(reader.position(), step.seek + static_cast<std::int64_t>(step.length));
            }
        }
    }
}

TEST(ByteInput, TextsUpToTheirNul)
{
    // A text of 20,000 bytes that crosses the end of a window keeps its first
    // 254; reading goes on behind its NUL.
    std::string bytes(ByteInput::maxWindowSize - 100, 'a');
    // The NULs are appended as single characters, since one inside a plain literal would end the
    // string there. The final "cut" has none, for the last read below.
    bytes += std::string(20000, 'b') + '\0' + "next" + '\0' + "cut";
    testfiles::ScratchStream stream(bytes);
    ByteInput input(stream.file, fileStatus(stream.file).regularSize);
    ByteReader reader(input);
    std::string text;
    ASSERT_TRUE(reader.seekTo(ByteInput::maxWindowSize - 100));
    ASSERT_TRUE(reader.readText(text, 254));
    EXPECT_EQ(text, std::string(254, 'b'));
    // The position counts the dropped bytes too: 20,000 of text and 1 for the NUL, although only
    // 254 were kept.
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(ByteInput::maxWindowSize - 100 + 20001));
    // The second text replaces the first in the same string and is not appended to it.
    ASSERT_TRUE(reader.readText(text, 254));
    EXPECT_EQ(text, "next");
    EXPECT_FALSE(reader.readText(text, 254)) << "no NUL before the end of the data";
}

TEST(ByteInput, WordsAreLittleEndianAndStopAtTheEnd)
{
    // The length is given so that exactly three bytes go in: one whole word, then a lone byte that
    // cannot make another.
    testfiles::ScratchStream stream(std::string("\x34\x12\xFF", 3));
    ByteInput input(stream.file, fileStatus(stream.file).regularSize);
    ByteReader reader(input);
    std::uint16_t word = 0;
    ASSERT_TRUE(reader.seekTo(0));
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word, 0x1234);
    EXPECT_FALSE(reader.readWord(word));
    EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>("\x78\x56\x34\x12")), 0x12345678u);
    // The last byte is the highest: 00 FF FF 7F gives 0x7FFFFF00, still positive, while 80 in that
    // place sets the sign bit and gives the lowest value.
    EXPECT_EQ(le32Signed(reinterpret_cast<const std::uint8_t*>("\x00\xFF\xFF\x7F")), 0x7FFFFF00);
    EXPECT_EQ(le32Signed(reinterpret_cast<const std::uint8_t*>("\x00\x00\x00\x80")), INT32_MIN);
}

// The three values tell the likely mistakes apart. 0x0010 has only a low byte and 0x0100 only a
// high one, so swapped or lost halves show. 0x0080 would come out as 0xFF80 if its low byte were
// widened with its sign.
TEST(ByteInput, WordsAcrossTheEndOfAWindow)
{
    // The window starts where the first read starts, so a word at its last
    // byte is read a byte from each of two windows.
    for (const std::uint16_t value : {std::uint16_t{0x0010}, std::uint16_t{0x0080}, std::uint16_t{0x0100}}) {
        SCOPED_TRACE(value);
        std::string bytes(2 * ByteInput::maxWindowSize, '\0');
        bytes[ByteInput::maxWindowSize - 1] = static_cast<char>(value & 0xFF);
        bytes[ByteInput::maxWindowSize] = static_cast<char>(value >> 8);
        testfiles::ScratchStream stream(bytes);
        ByteInput input(stream.file, fileStatus(stream.file).regularSize);
        ByteReader reader(input);
        ASSERT_TRUE(reader.seekTo(0));
        // This read makes the window start at 0. Without it the first window would start at the
        // word itself and hold both of its bytes.
        EXPECT_EQ(reader.readByte(), 0);
        ASSERT_TRUE(reader.seekTo(ByteInput::maxWindowSize - 1));
        std::uint16_t word = 0;
        ASSERT_TRUE(reader.readWord(word));
        EXPECT_EQ(word, value);
        EXPECT_EQ(reader.position(), static_cast<std::int64_t>(ByteInput::maxWindowSize + 1));
    }
}


// One read and the way it is expected to end. At most one of the last two flags is set in a case,
// and neither is when the read is whole or merely meets the end of the file.
struct StopCase {
    const char* what;
    std::size_t failAt;     // the source fails from here on; its size for none
    std::int64_t limit;     // reads limited to here; -1 for no limit
    std::int64_t readFrom;
    std::size_t readLength;
    bool whole;
    bool readFailed;        // the read falls short as a failure of the system, which the input keeps
    bool stoppedAtLimit;
};

TEST(ByteInput, ReadsStopAtTheEndAtALimitOrAtAnErrorAndTellWhich)
{
    const std::size_t size = 3 * ByteInput::maxWindowSize;
    // The source fails from byte 12,288 on. A read of 10 from 12,278 ends just before that and is
    // whole; a read of 11 needs the first failing byte.
    const std::size_t failing = 12 * 1024;
    const StopCase cases[] = {
        {"before a failing part", failing, -1, 100, 1000, true, false, false},
        {"the last bytes before a failing part", failing, -1, failing - 10, 10, true, false, false},
        {"into a failing part", failing, -1, failing - 10, 11, false, true, false},
        {"inside a failing part", failing, -1, failing + 5000, 1, false, true, false},
        {"past the end of a good file", size, -1, size - 10, 11, false, false, false},
        {"up to a limit", size, 5000, 4000, 1000, true, false, false},
        {"across a limit", size, 5000, 4000, 1001, false, false, true},
        {"a limit before a failing part", failing, 5000, 4000, 2000, false, false, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The source has to outlive the stream that reads from it, and its bytes are compared
        // again below, so it is declared outside the inner blocks.
        testfiles::FailingSource source{testfiles::patternBytes(0, size), c.failAt};
        FILE* file = testfiles::openFailingStream(source);
        ASSERT_NE(file, nullptr);
        {
            // The input is told the full size even when the source fails earlier, so it can learn
            // of the failure only by reading.
            ByteInput input(file, static_cast<std::int64_t>(size));
            ByteReader reader(input);
            {
                // The limit holds for as long as this object lives, hence the block around it.
                // INT64_MAX lies behind every position in the file, so cases without a limit run
                // through the same code.
                const ByteReader::Limit limit = reader.limitTo(c.limit >= 0 ? c.limit : INT64_MAX);
                std::string got(c.readLength, '\0');
                ASSERT_TRUE(reader.seekTo(c.readFrom));
                EXPECT_EQ(reader.readExact(reinterpret_cast<std::uint8_t*>(got.data()), got.size()), c.whole);
                const std::optional<ReadFailure> failed = input.failure();
                EXPECT_EQ(failed.has_value(), c.readFailed);
                // The reader that met it hands on the input's failure,
                // whatever it would have called a short read.
                const ReadFailure handedOn = reader.failure(ReadFailureKind::typeInfoCut);
                if (c.readFailed) {
                    ASSERT_TRUE(failed);
                    EXPECT_EQ(failed->kind, ReadFailureKind::inputUnreadable);
                    // The failure is placed at the first byte that was wanted and could not be
                    // had. From 12,278 that is 12,288, where the source starts failing; from
                    // 17,288, already inside the failing part, it is the start of the read.
                    EXPECT_EQ(failed->position, static_cast<std::int64_t>(std::max(c.failAt, static_cast<std::size_t>(c.readFrom))));
                    EXPECT_NE(failed->systemError, 0);
                    EXPECT_EQ(handedOn.kind, ReadFailureKind::inputUnreadable);
                    // Failed once, the input gives no more bytes.
                    ASSERT_TRUE(reader.seekTo(0));
                    // Byte 0 lies well before the failing part, so EOF here comes from the failure
                    // that was kept and not from the source.
                    EXPECT_EQ(reader.readByte(), EOF);
                } else {
                    // With no failure kept in the input, the reader reports the kind its caller
                    // passed in.
                    EXPECT_EQ(handedOn.kind, ReadFailureKind::typeInfoCut);
                }
                if (c.whole) {
                    EXPECT_EQ(got, source.bytes.substr(static_cast<std::size_t>(c.readFrom), c.readLength));
                }
                EXPECT_EQ(reader.stoppedAtLimit(), c.stoppedAtLimit);
            }
            // Once the limit ends, none holds again, as before it: nothing
            // stopped at that, and reads go on behind the lifted limit.
            EXPECT_FALSE(reader.stoppedAtLimit());
            // Cases with a failed read are left out because their input gives EOF everywhere. The
            // limit of 5000 lies before the failing part, so the byte there is readable in all
            // cases that get here.
            if (c.limit >= 0 && !c.readFailed) {
                ASSERT_TRUE(reader.seekTo(c.limit));
                EXPECT_NE(reader.readByte(), EOF);
            }
        }
        std::fclose(file);
    }
}

TEST(ByteInput, NestedLimitsRestoreTheOneBefore)
{
    const std::string bytes = testfiles::patternBytes(0, 1000);
    testfiles::ScratchStream stream(bytes);
    ByteInput input(stream.file, fileStatus(stream.file).regularSize);
    ByteReader reader(input);
    std::uint8_t got[100];
    ASSERT_TRUE(reader.seekTo(100));
    {
        const ByteReader::Limit outer = reader.limitTo(500);
        {
            // An inner limit behind the outer one cannot move it further.
            const ByteReader::Limit inner = reader.limitTo(800);
            // 100 bytes from 450 would end at 550, past the outer limit of 500 but before the 800
            // asked for, so only the outer limit can stop this read.
            ASSERT_TRUE(reader.seekTo(450));
            EXPECT_FALSE(reader.readExact(got, 100));
            EXPECT_TRUE(reader.stoppedAtLimit());
        }
        EXPECT_TRUE(reader.stoppedAtLimit()) << "the stop at the inner limit was one at the outer";
        ASSERT_TRUE(reader.seekTo(100));
        {
            const ByteReader::Limit inner = reader.limitTo(200);
            EXPECT_FALSE(reader.readExact(got, 100 + 1));
            EXPECT_TRUE(reader.stoppedAtLimit());
        }
        EXPECT_TRUE(reader.stoppedAtLimit()) << "what the outer limit told before the inner one";
        // 300 to 400 lies wholly behind the inner limit of 200 and within the outer one of 500, so
        // this read succeeds only if the outer limit is back in force.
        ASSERT_TRUE(reader.seekTo(300));
        EXPECT_TRUE(reader.readExact(got, 100)) << "the outer limit holds again, not the inner";
        EXPECT_FALSE(reader.readExact(got, 100 + 1));
    }
    {
        const ByteReader::Limit outer = reader.limitTo(500);
        {
            const ByteReader::Limit inner = reader.limitTo(200);
            // 150 to 250 crosses the inner limit but stays well within the outer one. This outer
            // limit is a new one that has stopped nothing yet, so a stop told after the inner
            // block could only have leaked out of it.
            ASSERT_TRUE(reader.seekTo(150));
            EXPECT_FALSE(reader.readExact(got, 100));
        }
        EXPECT_FALSE(reader.stoppedAtLimit()) << "a stop at the inner limit alone is none at the outer";
    }
    ASSERT_TRUE(reader.seekTo(900));
    // The read runs from 900 to 1000, behind all the former limits and exactly up to the end of
    // the data.
    EXPECT_TRUE(reader.readExact(got, 100)) << "no limit holds once both are gone";
}

// Two readers over one input keep their own places and limits, whatever the
// windows hold when each reads again.
TEST(ByteInput, ReadersKeepTheirOwnPlaces)
{
    const std::string bytes = testfiles::patternBytes(0, 5 * ByteInput::maxWindowSize);
    testfiles::ScratchStream stream(bytes);
    ByteInput input(stream.file, fileStatus(stream.file).regularSize);
    ByteReader table(input);
    ByteReader menu(input);
    constexpr auto window = static_cast<std::int64_t>(ByteInput::maxWindowSize);
    ASSERT_TRUE(table.seekTo(10));
    // The limit is set on the menu reader alone and lives to the end of the test. It leaves room
    // for the longest reach below: from 3 windows on, one window and 2 bytes end at 4 windows + 2,
    // before the limit at 4 windows + 10.
    const ByteReader::Limit fence = menu.limitTo(4 * window + 10);
    for (const std::int64_t start : {3 * window, window, 2 * window - 1}) {
        SCOPED_TRACE(start);
        // The table reader is not moved by a seek in this loop, so it must go on at 10, 11 and 12
        // although the menu reader jumps far away in between.
        const std::int64_t tableAt = table.position();
        EXPECT_EQ(table.readByte(), static_cast<unsigned char>(bytes[static_cast<std::size_t>(tableAt)]));
        ASSERT_TRUE(menu.seekTo(start));
        // Two bytes more than a window make each of these reads need more than one window,
        // disturbing whatever the table reader had been using.
        std::string got(ByteInput::maxWindowSize + 2, '\0');
        ASSERT_TRUE(menu.readExact(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
        EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(start), got.size()));
        EXPECT_EQ(table.position(), tableAt + 1);
    }
    ASSERT_TRUE(table.seekTo(4 * window + 10));
    EXPECT_NE(table.readByte(), EOF) << "the menu's limit is not the table's";
    ASSERT_TRUE(menu.seekTo(4 * window + 10));
    // The file goes on for most of a window here, so EOF can only come from the menu reader's own
    // limit.
    EXPECT_EQ(menu.readByte(), EOF);
}

} // namespace
