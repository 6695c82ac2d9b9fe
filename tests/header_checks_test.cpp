// The checks of the executable's headers and of its resource table: every
// input they refuse, with the exact bytes of both console streams, the exit
// status, and what is left in the output.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

using nebuild::goMenu;
using nebuild::Bytes;
using testfiles::crlf;

// What a read cut short by the end of the file leaves to report.
const std::string noErrorText = "No error";

// Takes the bytes by value, so the caller's good file stays whole for the next case.
Bytes withU16(Bytes bytes, std::size_t at, std::uint16_t value)
{
    nebuild::putU16(bytes, at, value);
    return bytes;
}

// The size must not be above the present one: resize would then add zero bytes instead of cutting.
Bytes truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

nebuild::Exe plainExe()
{
    return nebuild::Exe{};
}

// Starts from the defaults of Exe and applies the one change, so that a refusal can be laid to it.
// The plain function pointer takes lambdas only if they capture nothing.
nebuild::Exe changedExe(void (*change)(nebuild::Exe&))
{
    nebuild::Exe exe;
    change(exe);
    return exe;
}

// The message is kept with bare \n line ends; the test passes it through crlf before comparing it
// with the console.
struct HeaderCase {
    const char* what;
    Bytes input;
    std::string message; // after "Processing file"
};

// Each input must pass the checks that come before the one it is meant for, or an earlier message
// would appear in place of its own. That is why the cases start from a file that is good but for
// one cut or one changed value.
std::vector<HeaderCase> headerCases()
{
    const nebuild::Built plain = nebuild::buildExe(plainExe());
    const Bytes& good = plain.bytes;
    // Type 0x8004 is the menu type, 4, with the high bit that marks a number rather than a name.
    const nebuild::Built withTable = nebuild::buildExe(changedExe([](nebuild::Exe& e) {
        e.types = {nebuild::TypeBlock{0x8004, "", {{goMenu(), std::nullopt}, {goMenu(), std::nullopt},
                                                     {goMenu(), std::nullopt}}}};
    }));
    // The table opens with a 2-byte shift count, followed by an 8-byte type record. A cut at table
    // + 2 + 5 therefore leaves 5 of the record's 8 bytes.
    const std::size_t table = withTable.tableStart;
    // Many values sit right at the edge of a rule: 63 bytes is one short of the MZ header, and
    // 0x02FF is one below 0x0300. Words are stored low byte first, so 0x4D5A puts 5A 4D in the
    // file, the letters ZM.
    return {
        {"empty file", Bytes{}, "Error: could not read exe header.\n"},
        {"file shorter than 64 bytes", truncated(good, 63), "Error: could not read exe header.\n"},
        {"bad MZ signature", withU16(good, 0, 0x4D5A), "Error: bad exe header signature\n"},
        {"new header position 0", nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.newHeaderPos = 0; })).bytes,
         "Error: new Header position\n"},
        {"new header position 63", nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.newHeaderPos = 63; })).bytes,
         "Error: new Header position\n"},
        {"negative new header position",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.newHeaderPos = INT32_MIN; })).bytes,
         "Error: new Header position\n"},
        {"new header beyond the end of the file",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.newHeaderPos = 0x10000; })).bytes,
         "Error: could not read new header.\n"},
        {"new header cut short", truncated(good, plain.newHeaderStart + 54), "Error: could not read new header.\n"},
        {"nothing but the MZ header", truncated(good, 64), "Error: could not read new header.\n"},
        {"DOS program: not NE at the new header",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.neSignature = 0x1234; })).bytes,
         "Error: bad new header signature\n"},
        {"the letters PE without the zero bytes of a PE signature",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.neSignature = 0x4550; })).bytes,
         "Error: bad new header signature\n"},
        {"OS/2 executable", nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.exeType = 1; })).bytes,
         "Error: not windows executable\n"},
        {"Windows 2.x", nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.expVer = 0x0200; })).bytes,
         "Error: bad Windows version executable\n"},
        {"just below Windows 3.0", nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.expVer = 0x02FF; })).bytes,
         "Error: bad Windows version executable\n"},
        {"resource table offset 0",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.resourceTableOffset = 0; })).bytes,
         "Error: bad resource table offset\n"},
        {"resource table beyond the end of the file",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.resourceTableOffset = 0xFFF0; })).bytes,
         "Error: could not read res table.\n"},
        {"file ends right after the NE header", truncated(good, plain.newHeaderStart + 64),
         "Error: could not read res table.\n"},
        {"shift count cut short", truncated(good, plain.tableStart + 1), "Error: could not read res table.\n"},
        {"shift count 17", withU16(good, plain.tableStart, 17), "Error: bad resouce table.\n"},
        {"shift count 0xFFFF", withU16(good, plain.tableStart, 0xFFFF), "Error: bad resouce table.\n"},
        {"terminating type record cut short",
         nebuild::buildExe(changedExe([](nebuild::Exe& e) { e.terminatorBytes = 7; })).bytes,
         "ReadResourceTable: fread : " + noErrorText + "\n"},
        {"table without a terminator", truncated(good, plain.tableStart + 2),
         "ReadResourceTable: fread : " + noErrorText + "\n"},
        {"type record cut short before a menu block", truncated(withTable.bytes, table + 2 + 5),
         "ReadResourceTable: fread : " + noErrorText + "\n"},
    };
}

// GoogleTest makes a new fixture for each test, so each has an empty folder of its own. The cases
// looped over inside one test share that folder.
class HeaderChecks : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    // Runs the tool in the test's folder, so a bare name such as IN.EXE is found there and the
    // console shows it without a path.
    toolrun::Outcome run(const std::vector<std::string>& arguments)
    {
        return toolrun::runCase({arguments, dir.path});
    }
};

TEST_F(HeaderChecks, EachRefusalLeavesTheBannerAlone)
{
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.what);
        // Replaces the input of the case before, which had the same name.
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        // An older, longer help source in the way: none of it may survive.
        testfiles::writeFile(dir.path / "IN.kvh", expected::olderOutput(20000));
        const toolrun::Outcome outcome = run({"IN.EXE"});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n" + c.message));
        // The whole file is compared, so a tail of the 20,000-byte older output would fail here as
        // well as a missing banner.
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner());
        // Fixes the length as a number too, so that a change to the expected banner text that
        // alters its size is noticed here.
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh").size(), 172u);
    }
}

// A cut in the middle of the menu entries comes after good menus, so unlike the header refusals it
// keeps output beyond the banner. The exit status is still 1.
TEST_F(HeaderChecks, ThirdMenuEntryCutOffKeepsTheFirstTwo)
{
    const Bytes first = nebuild::menuTemplate({nebuild::command("&One")});
    const Bytes second = nebuild::menuTemplate({nebuild::command("&Two")});
    nebuild::Exe exe;
    exe.types = {nebuild::TypeBlock{0x8004, "", {{first, std::nullopt}, {second, std::nullopt},
                                                 {goMenu(), std::nullopt}}}};
    const nebuild::Built built = nebuild::buildExe(exe);
    // Counts from the table's start: 2 bytes of shift count, 8 of type record, 24 for two whole
    // entries of 12, and 7 of the third entry, 41 in all. The first two menus' templates must lie
    // before this cut, or they could not be read.
    testfiles::writeFile(dir.path / "IN.EXE", truncated(built.bytes, built.tableStart + 2 + 8 + 12 * 2 + 7));

    const toolrun::Outcome outcome = run({"IN.EXE"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // This message goes to standard output, while those of the header cases go to the error
    // stream. The space before the line end is part of the expected bytes.
    EXPECT_EQ(outcome.standardOutput, crlf("Error reading resource \n"));
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"));
    // Each menu read gives an index topic and a topic for its one command, numbered from 1 and
    // with the & of the label dropped. The third menu must leave no trace, not even an index
    // topic.
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"),
              expected::banner() + expected::indexTopic(1, {{"1_INDEX_One", "One"}}) +
                  expected::topicBlock("1_INDEX_One", "One", "1_INDEX", {}) +
                  expected::indexTopic(2, {{"2_INDEX_Two", "Two"}}) +
                  expected::topicBlock("2_INDEX_Two", "Two", "2_INDEX", {}));
}

} // namespace
