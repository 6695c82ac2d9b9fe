// kvmenu run as a process where the process is what a refusal is about: the
// command line, files and links, devices and memory limits. The exact bytes
// of both console streams, the exit status, and what is left on disk.
#include "expected_topics.h"
#include "failing_disk.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

using expected::goTopics;
using nebuild::goMenu;
namespace fs = std::filesystem;
using nebuild::Bytes;
using testfiles::crlf;

class RefusedInput : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    toolrun::Outcome run(const std::vector<std::string>& arguments)
    {
        return toolrun::runProcess({arguments, dir.path});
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
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::buildExe(nebuild::Exe{}).bytes);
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
    const Bytes input = nebuild::exeWithMenus({goMenu()});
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

TEST_F(RefusedInput, OutputThatIsAProgramIsNeverOpened)
{
    // `kvmenu *.EXE` in a folder of programs: the second is taken for the
    // output. Any file that starts with "MZ" is left as it is, even where
    // the input is no executable, since the check comes before the headers'.
    const Bytes program = nebuild::exeWithMenus({goMenu()});
    const std::string programText(program.begin(), program.end());
    testfiles::writeFile(dir.path / "A.EXE", program);
    testfiles::writeFile(dir.path / "B.EXE", program);
    testfiles::writeFile(dir.path / "C.EXE", program);
    testfiles::writeFile(dir.path / "TEXT", "no program at all");
    testfiles::writeFile(dir.path / "MZ.TXT", "MZ");
    fs::create_symlink("B.EXE", dir.path / "LINK");
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"A.EXE", "B.EXE", "C.EXE"}, "B.EXE"},
        {{"A.EXE", "LINK"}, "LINK"},
        {{"TEXT", "B.EXE"}, "B.EXE"},
        {{"A.EXE", "MZ.TXT"}, "MZ.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Error: output file " + c.output + " is an executable, exiting . . .\n"));
    }
    for (const char* name : {"A.EXE", "B.EXE", "C.EXE"})
        EXPECT_EQ(testfiles::readFile(dir.path / name), programText) << name;
    EXPECT_EQ(testfiles::readFile(dir.path / "TEXT"), "no program at all");
    EXPECT_EQ(testfiles::readFile(dir.path / "MZ.TXT"), "MZ");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"A.EXE", "B.EXE", "C.EXE", "LINK", "MZ.TXT", "TEXT"}));
}

TEST_F(RefusedInput, OutputThatOnlyLooksLikeAProgramIsRewritten)
{
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    for (const std::string older : {"", "M", "ZM and more", "mz in lower case"}) {
        SCOPED_TRACE("older output \"" + older + "\"");
        testfiles::writeFile(dir.path / "OUT.kvh", older);
        const toolrun::Outcome outcome = run({"IN.EXE", "OUT.kvh"});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
    }
}

TEST_F(RefusedInput, DevicesAsTheInput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/stdin and /dev/zero";
    const Bytes exe = nebuild::exeWithMenus({goMenu()});
    struct Case {
        std::string input;
        std::optional<std::string> standardInput;
        std::string message;
    };
    const Case cases[] = {
        // A pipe cannot be positioned.
        {"/dev/stdin", std::string(exe.begin(), exe.end()),
         "ReadExeHeader: fseek: : " + std::string(std::strerror(ESPIPE)) + "\n"},
        // Readable and positioned, but no regular file: read as it comes.
        {"/dev/zero", std::nullopt, "Error: bad exe header signature\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const toolrun::Outcome outcome =
            toolrun::runProcess({{c.input, "OUT.kvh"}, dir.path, c.standardInput, std::nullopt});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Processing file " + c.input + " ...\n" + c.message));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner());
    }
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
    if (toolrun::targetIsEmulated())
        GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
    // Two million named entries need far more than 64 MiB of tree.
    std::vector<nebuild::RawEntry> entries(2000000, nebuild::RawEntry{0, 1, "a"});
    entries.back().flags = 0x0080;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::rawTemplate(entries)}));
    const toolrun::Outcome outcome =
        toolrun::runProcess({{"IN.EXE"}, dir.path, std::nullopt, 64ull * 1024 * 1024});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                                                    "Error: out of memory\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner());
}

// An input on a disk that fails part way: a read that fails is a failure of
// the run, never the end of the file, and says so by the input's name
// wherever it happens: in a header, in the table, in a menu.
TEST(FailingDisk, ReadErrorsEndTheRunAsFailures)
{
    const Bytes lost(testfiles::LostBlocksFile::goodBytes + 2000, 1);
    nebuild::Exe newHeaderLost;
    newHeaderLost.types = {nebuild::TypeBlock{0x8002, "", {{lost, std::nullopt}}},
                           nebuild::TypeBlock{0x8004, "", {{goMenu(), std::nullopt}}}};
    nebuild::Exe tableLost = newHeaderLost;
    tableLost.linkerLayout = true;
    tableLost.resourceTableOffset = 0x3000;
    nebuild::Exe menuLost = newHeaderLost;
    menuLost.linkerLayout = true;

    // A block of another type, skipped by position, puts the menu block's
    // type record just before the lost part and its entry across it; one
    // entry more puts the type record itself there.
    const auto skippedBlockBefore = [](std::size_t entries) {
        nebuild::Exe exe;
        exe.types = {nebuild::TypeBlock{0x8006, "", std::vector<nebuild::Resource>(entries, {Bytes{}, std::uint16_t{0}})},
                     nebuild::TypeBlock{0x8004, "", {{goMenu(), std::nullopt}}}};
        return exe;
    };
    const std::size_t tableStart = nebuild::buildExe(skippedBlockBefore(1)).tableStart;
    const std::size_t menuTypeAt = testfiles::LostBlocksFile::goodBytes - 8 - 4;
    const std::size_t skipped = (menuTypeAt - (tableStart + 2 + 8)) / 12;
    const nebuild::Exe entryLost = skippedBlockBefore(skipped);
    const nebuild::Exe typeLost = skippedBlockBefore(skipped + 1);
    ASSERT_EQ(nebuild::buildExe(entryLost).tableStart, tableStart);
    const std::size_t menuType = tableStart + 2 + 8 + 12 * skipped;
    ASSERT_LE(menuType + 8, testfiles::LostBlocksFile::goodBytes);
    ASSERT_GT(menuType + 8 + 12, testfiles::LostBlocksFile::goodBytes);

    struct Case {
        const char* what;
        nebuild::Exe exe;
    };
    const Case cases[] = {
        {"the new header in the lost part", newHeaderLost},
        {"the resource table in the lost part", tableLost},
        {"a type record of the table in the lost part", typeLost},
        {"a menu entry of the table across the lost part", entryLost},
        {"a menu in the lost part", menuLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        const testfiles::LostBlocksFile input(dir.path, nebuild::buildExe(c.exe).bytes);
        if (!input.skipReason.empty())
            GTEST_SKIP() << input.skipReason;
        const toolrun::Outcome outcome =
            toolrun::runProcess({{input.path.string(), "OUT.kvh"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Processing file " + input.path.string() + " ...\n" +
                                                   "Error: could not read input file " + input.path.string() + "\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner());
    }
}

// An input that is a block device: seeking past its end fails, where a
// regular file would let the seek pass. Each seek of the walk that can fail
// reports it in the system-error form.
TEST(FailingDisk, SeeksPastTheEndOfABlockDevice)
{
    const std::string invalid = std::strerror(EINVAL);
    constexpr std::size_t deviceSize = 64 * 1024;
    nebuild::Exe newHeaderBeyond;
    newHeaderBeyond.newHeaderPos = 0x20000;

    nebuild::Exe tableBeyond;
    tableBeyond.resourceTableOffset = 0xFFF0; // the NE header lies near the start

    // The second menu's data lies beyond the device's end.
    nebuild::Exe menuBeyond;
    menuBeyond.types = {nebuild::TypeBlock{0x8004, "", {{goMenu(), std::nullopt}, {goMenu(), 0xFFFF}}}};

    // A block of another type behind a menu, its count set to 6,000 entries
    // that reach beyond the end; the walk skips them without reading them.
    nebuild::Exe blockBeyond;
    blockBeyond.types = {nebuild::TypeBlock{0x8004, "", {{goMenu(), std::nullopt}}},
                         nebuild::TypeBlock{0x8006, "", {{Bytes(16, 0), std::nullopt}}}};
    nebuild::Built blockBeyondBuilt = nebuild::buildExe(blockBeyond);
    nebuild::putU16(blockBeyondBuilt.bytes, blockBeyondBuilt.tableStart + 2 + 8 + 12 + 2, 6000);
    struct Case {
        const char* what;
        Bytes input;
        std::string topics;
        std::string message;
    };
    const Case cases[] = {
        {"the new header beyond the end", nebuild::buildExe(newHeaderBeyond).bytes, "",
         "ReadNewHeader: fseek: : " + invalid + "\n"},
        {"the resource table beyond the end", nebuild::buildExe(tableBeyond).bytes, "",
         "ReadResourceTable: fseek: : " + invalid + "\n"},
        {"a menu beyond the end", nebuild::buildExe(menuBeyond).bytes, goTopics(1),
         "ReadResourceTable: fseek: : " + invalid + "\n"},
        {"the next type block beyond the end", blockBeyondBuilt.bytes, goTopics(1), "Fseek 2 : " + invalid + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        Bytes bytes = c.input;
        ASSERT_LE(bytes.size(), deviceSize);
        bytes.resize(deviceSize, 0);
        const testfiles::LoopDevice device(dir.path, bytes);
        if (!device.skipReason.empty())
            GTEST_SKIP() << device.skipReason;
        const toolrun::Outcome outcome = toolrun::runProcess({{device.path, "OUT.kvh"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Processing file " + device.path + " ...\n" + c.message));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + c.topics);
    }
}

} // namespace
