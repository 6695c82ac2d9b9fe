// kvmenu on inputs at the edges of the format and of the machine: huge
// counts, deep or endless templates, and positions beyond 2 and near 4 GiB.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

using nebuild::goMenu;
using expected::goTopics;
namespace fs = std::filesystem;
using nebuild::Bytes;
using nebuild::Resource;
using nebuild::TypeBlock;
using testfiles::crlf;

// An executable whose one menu block holds `count` entries that all point
// at `data`, placed last in the file.
Bytes menusAtTrailer(const Bytes& data, std::size_t count)
{
    nebuild::Exe exe;
    exe.trailer = data;
    exe.types = {TypeBlock{0x8004, "", std::vector<Resource>(count, nebuild::trailerResource())}};
    return nebuild::buildExe(exe).bytes;
}

struct RunResult {
    toolrun::Outcome outcome;
    std::string output;
};

RunResult runOn(const testfiles::TempDir& dir, const Bytes& input)
{
    testfiles::writeFile(dir.path / "IN.EXE", input);
    RunResult run{toolrun::runCase({{"IN.EXE"}, dir.path}), ""};
    run.output = testfiles::readFile(dir.path / "IN.kvh");
    return run;
}

TEST(Bounds, MenuNumbersGoOnPastTheRangeOfASigned16BitCounter)
{
    // 40,000 menus, each with its own template, numbered without repeating.
    nebuild::Exe exe;
    exe.shiftCount = 5;
    exe.types = {TypeBlock{0x8004, "", std::vector<Resource>(40000, Resource{goMenu(), std::nullopt})}};

    testfiles::TempDir dir;
    const RunResult run = runOn(dir, nebuild::buildExe(exe).bytes);
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "IN.kvh"));
    const std::size_t perMenu = goTopics(1).size();
    const std::string& out = run.output;
    ASSERT_GT(out.size(), 40000 * perMenu);
    EXPECT_EQ(out.substr(0, expected::banner().size() + perMenu), expected::banner() + goTopics(1));
    EXPECT_NE(out.find(goTopics(32767) + goTopics(32768) + goTopics(32769)), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - goTopics(40000).size()), goTopics(40000));
    EXPECT_EQ(out.find("-32768"), std::string::npos);
}

// Tables crafted so that every entry makes the run read bytes that other
// entries read too. Each menu's bytes are read once, so the output stays
// within a fixed multiple of the input, however the entries are placed.
TEST(Bounds, HostileTablesWriteAtMostLinearOutput)
{
    // Commands without end bits, each with a long text, for entries that
    // start at every byte of them.
    std::vector<nebuild::RawEntry> endless(2000, nebuild::RawEntry{0, 1, std::string(30, 'W')});
    std::vector<Resource> everyByte;
    for (std::uint16_t at = 0; at < 65535; ++at)
        everyByte.push_back(nebuild::trailerResource(at));
    struct Case {
        const char* what;
        std::vector<Resource> entries;
        Bytes trailer;
    };
    const Case cases[] = {
        {"65,535 entries sharing one template", std::vector<Resource>(65535, nebuild::trailerResource()), goMenu()},
        {"65,535 entries at successive bytes of a template without end bits", everyByte,
         nebuild::rawTemplate(endless)},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nebuild::Exe exe;
        exe.shiftCount = 0;
        exe.trailer = c.trailer;
        exe.types = {TypeBlock{0x8004, "", c.entries}};
        const Bytes input = nebuild::buildExe(exe).bytes;
        const RunResult run = runOn(dir, input);
        EXPECT_EQ(run.outcome.exitStatus, 0);
        EXPECT_LE(run.output.size(), 200 * input.size() + (1u << 20));
        EXPECT_EQ(run.output.substr(0, expected::banner().size()), expected::banner());
    }
}

// One menu of 200,000 entries, each with a name of its own, as a process
// with a limit on its processor time: noting the names must cost each entry
// about the same, however many came before it.
TEST(Bounds, WideMenuTakesTimeLinearInItsEntries)
{
    constexpr int entries = 200000;
    std::vector<nebuild::Item> items;
    // Names made by appending: GCC 12's release build takes `"E" + text`
    // here for an overlapping copy (-Wrestrict).
    const auto nameOf = [](int e) { return std::string("E").append(std::to_string(e)); };
    for (int e = 0; e < entries; ++e)
        items.push_back(nebuild::command(nameOf(e), 1));
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", menusAtTrailer(nebuild::menuTemplate(items), 1));
    toolrun::Invocation run{{"IN.EXE"}, dir.path};
    run.cpuSecondsLimit = 20;
    const toolrun::Outcome outcome = toolrun::runProcess(run);
    EXPECT_EQ(outcome.exitStatus, 0) << "a status of 152 is the processor time limit";
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "IN.kvh"));
    const std::string output = testfiles::readFile(dir.path / "IN.kvh");
    const std::string last = nameOf(entries - 1);
    const std::string lastTopic = expected::topicBlock(std::string("1_INDEX_").append(last), last, "1_INDEX", {});
    ASSERT_GT(output.size(), lastTopic.size());
    EXPECT_EQ(output.substr(output.size() - lastTopic.size()), lastTopic);
}

TEST(Bounds, TemplateWithoutEndBitsRunsIntoTheEndOfALargeFile)
{
    // Half a million commands, none with the end bit, then the end of the file.
    std::vector<nebuild::RawEntry> entries(500000, nebuild::RawEntry{0, 7, "A"});
    testfiles::TempDir dir;
    const RunResult run = runOn(dir, menusAtTrailer(nebuild::rawTemplate(entries), 1));
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.outcome.errorStream,
              toolrun::goodRunConsole("IN.EXE", "IN.kvh",
                                      "Warning: menu 1 is cut short by the end of the file\n"
                                      "Warning: menu 1 has more than one topic named 1_INDEX_A\n"));
    const std::string entry = expected::topicBlock("1_INDEX_A", "A", "1_INDEX", {});
    EXPECT_EQ(run.output.size(),
              expected::banner().size() +
                  expected::indexTopic(1, std::vector<std::pair<std::string, std::string>>(500000, {"1_INDEX_A", "A"}))
                      .size() +
                  500000 * entry.size());
    EXPECT_EQ(run.output.substr(run.output.size() - entry.size()), entry);
}

TEST(Bounds, MillionByteTextWithoutItsNul)
{
    // The header, then a command with id 1 whose text has no end.
    Bytes data(8 + 1000000, 'x');
    std::fill_n(data.begin(), 8, std::uint8_t{0});
    data[6] = 0x01;
    testfiles::TempDir dir;
    const RunResult run = runOn(dir, menusAtTrailer(data, 1));
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.outcome.errorStream,
              toolrun::goodRunConsole("IN.EXE", "IN.kvh", "Warning: menu 1 is cut short by the end of the file\n"));
    EXPECT_EQ(run.output, expected::banner() + expected::indexTopic(1, {}));
}

// Writes `bytes` at `position` of an open file, leaving a hole before it.
void writeAt(std::FILE* file, std::int64_t position, const Bytes& bytes)
{
    ASSERT_EQ(fseeko(file, static_cast<off_t>(position), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
}

TEST(Bounds, PositionsPast2And4GiBInASparseFile)
{
    // The NE header just below 2 GiB, its resource table past 2 GiB, and the
    // menu data at 0xFFFF << 16, just below 4 GiB.
    constexpr std::int64_t newHeader = 0x7FFFFF00;
    constexpr std::uint16_t tableOffset = 0x0200;
    constexpr std::int64_t menuData = std::int64_t{0xFFFF} << 16;

    testfiles::TempDir dir;
    const fs::path input = dir.path / "IN.EXE";
    std::FILE* file = std::fopen(input.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    Bytes mz(64, 0);
    nebuild::putU16(mz, 0, 0x5A4D);
    nebuild::putU32(mz, 60, static_cast<std::uint32_t>(newHeader));
    Bytes ne(64, 0);
    nebuild::putU16(ne, 0, 0x454E);
    nebuild::putU16(ne, 36, tableOffset);
    ne[54] = 2;
    nebuild::putU16(ne, 62, 0x030A);
    Bytes table(2 + 8 + 12 + 8, 0);
    nebuild::putU16(table, 0, 16);
    nebuild::putU16(table, 2, 0x8004);
    nebuild::putU16(table, 4, 1);
    nebuild::putU16(table, 10, 0xFFFF);
    writeAt(file, 0, mz);
    writeAt(file, newHeader, ne);
    writeAt(file, newHeader + tableOffset, table);
    writeAt(file, menuData, goMenu());
    ASSERT_EQ(std::fclose(file), 0);

    const toolrun::Outcome outcome = toolrun::runCase({{"IN.EXE"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "IN.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner() + goTopics(1));
}

} // namespace
