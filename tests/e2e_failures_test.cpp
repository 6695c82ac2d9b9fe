// kvmenu run as a process on inputs that it must refuse: the exact bytes of
// both console streams, the exit status, and what is left on disk.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nebuild::Bytes;
using testfiles::crlf;

// What a read cut short by the end of the file leaves to report.
const std::string noErrorText = "No error";

Bytes withU16(Bytes bytes, std::size_t at, std::uint16_t value)
{
    nebuild::putU16(bytes, at, value);
    return bytes;
}

Bytes truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

nebuild::Exe plainExe()
{
    return nebuild::Exe{};
}

nebuild::Exe exeWith(void (*change)(nebuild::Exe&))
{
    nebuild::Exe exe;
    change(exe);
    return exe;
}

const Bytes oneMenu = nebuild::menuTemplate({nebuild::command("&Go")});

struct HeaderCase {
    const char* what;
    Bytes input;
    std::string message; // after "Processing file"
};

std::vector<HeaderCase> headerCases()
{
    const Bytes good = nebuild::buildExe(plainExe()).bytes;
    const nebuild::Built withTable = nebuild::buildExe(exeWith([](nebuild::Exe& e) {
        e.types = {nebuild::TypeBlock{0x8004, "", {{oneMenu, std::nullopt}, {oneMenu, std::nullopt},
                                                     {oneMenu, std::nullopt}}}};
    }));
    const std::size_t table = withTable.tableStart;
    return {
        {"empty file", Bytes{}, "Error: could not read exe header.\n"},
        {"file shorter than 64 bytes", truncated(good, 63), "Error: could not read exe header.\n"},
        {"bad MZ signature", withU16(good, 0, 0x4D5A), "Error: bad exe header signature\n"},
        {"new header position 0", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.newHeaderPos = 0; })).bytes,
         "Error: new Header position\n"},
        {"new header position 63", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.newHeaderPos = 63; })).bytes,
         "Error: new Header position\n"},
        {"negative new header position",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.newHeaderPos = INT32_MIN; })).bytes,
         "Error: new Header position\n"},
        {"new header beyond the end of the file",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.newHeaderPos = 0x10000; })).bytes,
         "Error: could not read new header.\n"},
        {"new header cut short", truncated(good, good.size() - 20), "Error: could not read new header.\n"},
        {"DOS program: not NE at the new header",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.neSignature = 0x1234; })).bytes,
         "Error: bad new header signature\n"},
        {"32-bit PE executable", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.neSignature = 0x4550; })).bytes,
         "Error: bad new header signature\n"},
        {"OS/2 executable", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.exeType = 1; })).bytes,
         "Error: not windows executable\n"},
        {"Windows 2.x", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.expVer = 0x0200; })).bytes,
         "Error: bad Windows version executable\n"},
        {"just below Windows 3.0", nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.expVer = 0x02FF; })).bytes,
         "Error: bad Windows version executable\n"},
        {"resource table offset 0",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.resourceTableOffset = 0; })).bytes,
         "Error: bad resource table offset\n"},
        {"resource table beyond the end of the file",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.resourceTableOffset = 0xFFF0; })).bytes,
         "Error: could not read res table.\n"},
        {"shift count cut short", truncated(good, good.size() - 9), "Error: could not read res table.\n"},
        {"shift count 17", withU16(good, good.size() - 10, 17), "Error: bad resouce table.\n"},
        {"shift count 0xFFFF", withU16(good, good.size() - 10, 0xFFFF), "Error: bad resouce table.\n"},
        {"terminating type record cut short",
         nebuild::buildExe(exeWith([](nebuild::Exe& e) { e.terminatorBytes = 7; })).bytes,
         "ReadResourceTable: fread : " + noErrorText + "\n"},
        {"table without a terminator", truncated(good, good.size() - 8),
         "ReadResourceTable: fread : " + noErrorText + "\n"},
        {"type record cut short before a menu block", truncated(withTable.bytes, table + 2 + 5),
         "ReadResourceTable: fread : " + noErrorText + "\n"},
    };
}

class RefusedInput : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    toolrun::Outcome run(const std::vector<std::string>& arguments)
    {
        return toolrun::runKvmenu({arguments, dir.path, std::nullopt, std::nullopt});
    }

    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RefusedInput, HeaderAndTableChecksLeaveTheBannerAlone)
{
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        // An older, longer help source in the way: none of it may survive.
        testfiles::writeFile(dir.path / "IN.kvh", std::string(20000, '#'));
        const toolrun::Outcome outcome = run({"IN.EXE"});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n" + c.message));
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner());
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh").size(), 172u);
    }
}

TEST_F(RefusedInput, ThirdMenuEntryCutOffKeepsTheFirstTwo)
{
    const Bytes first = nebuild::menuTemplate({nebuild::command("&One")});
    const Bytes second = nebuild::menuTemplate({nebuild::command("&Two")});
    nebuild::Exe exe;
    exe.types = {nebuild::TypeBlock{0x8004, "", {{first, std::nullopt}, {second, std::nullopt},
                                                 {oneMenu, std::nullopt}}}};
    const nebuild::Built built = nebuild::buildExe(exe);
    testfiles::writeFile(dir.path / "IN.EXE", truncated(built.bytes, built.tableStart + 2 + 8 + 12 * 2 + 7));

    const toolrun::Outcome outcome = run({"IN.EXE"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, crlf("Error reading resource \n"));
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"),
              expected::banner() + expected::indexTopic(1, {{"1_INDEX_One", "One"}}) +
                  expected::topicBlock("1_INDEX_One", "One", "1_INDEX", {}) +
                  expected::indexTopic(2, {{"2_INDEX_Two", "Two"}}) +
                  expected::topicBlock("2_INDEX_Two", "Two", "2_INDEX", {}));
}

TEST_F(RefusedInput, InputThatCannotBeOpenedLeavesTheOutputAlone)
{
    fs::create_directory(dir.path / "SUB.D");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string output; // exists before the run and must survive it
    };
    const Case cases[] = {
        {"missing input", {"NOPE.EXE"}, "NOPE.kvh"},
        {"missing input, output named", {"NOPE.EXE", "OUT.kvh"}, "OUT.kvh"},
        {"directory", {"SUB.D"}, "SUB.kvh"},
        {"directory, output named", {"SUB.D", "OUT.kvh"}, "OUT.kvh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / c.output, "an older help source");
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput,
                  crlf("Error: could not open file " + c.arguments[0] + ", exiting . . .\n"));
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice());
        EXPECT_EQ(testfiles::readFile(dir.path / c.output), "an older help source");
        std::vector<std::string> files{c.output, "SUB.D"};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(filesInDir(), files);
        fs::remove(dir.path / c.output);
    }
}

TEST_F(RefusedInput, NoArgumentsGivesTheUsage)
{
    const toolrun::Outcome outcome = run({});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, crlf("Usage: kvmenu file.exe\n"));
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice());
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(RefusedInput, OutputThatCannotBeOpened)
{
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::buildExe(plainExe()).bytes);
    fs::create_directory(dir.path / "IN.kvh");
    struct Case {
        std::vector<std::string> arguments;
        std::string shownName;
    };
    for (const Case& c : {Case{{"IN.EXE"}, "IN.kvh"}, Case{{"IN.EXE", "no/such/dir/OUT"}, "no/such/dir/OUT"}}) {
        SCOPED_TRACE(c.shownName);
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Error could not open output file name " + c.shownName + "\n"));
    }
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"IN.EXE", "IN.kvh"}));
}

TEST_F(RefusedInput, OutputThatIsTheInputIsNeverOpened)
{
    const Bytes input = nebuild::exeWithMenus({oneMenu});
    testfiles::writeFile(dir.path / "EDIT.kvh", input);
    testfiles::writeFile(dir.path / "X", input);
    fs::create_hard_link(dir.path / "X", dir.path / "HARD");
    fs::create_symlink("X", dir.path / "SOFT");
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"EDIT.kvh"}, "EDIT.kvh"}, {{"X", "X"}, "X"},       {{"X", "./X"}, "./X"},
        {{"X", "HARD"}, "HARD"},    {{"X", "SOFT"}, "SOFT"}, {{"SOFT", "HARD"}, "HARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Error: output file " + c.output + " is the input file, exiting . . .\n"));
    }
    const std::string original(input.begin(), input.end());
    EXPECT_EQ(testfiles::readFile(dir.path / "EDIT.kvh"), original);
    EXPECT_EQ(testfiles::readFile(dir.path / "X"), original);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"EDIT.kvh", "HARD", "SOFT", "X"}));
}

TEST_F(RefusedInput, UnseekableInputGivesTheSystemError)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/stdin";
    const Bytes input = nebuild::exeWithMenus({oneMenu});
    const toolrun::Outcome outcome = toolrun::runKvmenu(
        {{"/dev/stdin", "OUT.kvh"}, dir.path, std::string(input.begin(), input.end()), std::nullopt});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() + crlf("Processing file /dev/stdin ...\nReadExeHeader: fseek: : " +
                                               std::string(std::strerror(ESPIPE)) + "\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner());
}

TEST_F(RefusedInput, WriteFailureIsReportedInsteadOfSuccess)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/full";
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({oneMenu}));
    const toolrun::Outcome outcome = run({"IN.EXE", "/dev/full"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                                                    "Error: could not write output file /dev/full\n"));
}

TEST_F(RefusedInput, FailureReportWinsOverWriteFailure)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/full";
    testfiles::writeFile(dir.path / "IN.EXE", truncated(nebuild::buildExe(plainExe()).bytes, 30));
    const toolrun::Outcome outcome = run({"IN.EXE", "/dev/full"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                                                    "Error: could not read exe header.\n"));
}

#if defined(__SANITIZE_ADDRESS__)
#define DORERE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORERE_UNDER_ASAN 1
#endif
#endif

TEST_F(RefusedInput, OutOfMemoryIsReported)
{
#if defined(DORERE_UNDER_ASAN)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
    // Two million named entries need far more than 64 MiB of tree.
    std::vector<nebuild::RawEntry> entries(2000000, nebuild::RawEntry{0, 1, "a"});
    entries.back().flags = 0x0080;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::rawTemplate(entries)}));
    const toolrun::Outcome outcome =
        toolrun::runKvmenu({{"IN.EXE"}, dir.path, std::nullopt, 64ull * 1024 * 1024});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                                                    "Error: out of memory\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner());
}

} // namespace
