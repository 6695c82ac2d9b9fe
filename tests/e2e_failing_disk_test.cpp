// kvmenu run as a process on inputs that the system fails to read or to
// reach: an image whose blocks are lost, a block device sought past its end.
// They need root and a loop device, and skip with the reason where either
// is missing.
#include "expected_topics.h"
#include "failing_disk.h"
#include "files.h"
#include "ne_builder.h"
#include "pe_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using expected::goTopics;
using nebuild::goMenu;
using nebuild::Bytes;
using testfiles::crlf;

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

    // A 32-bit or 64-bit program: its resource directory behind a code
    // section that fills the readable blocks, or its one menu's data
    // aligned to a place behind them.
    const auto peOfOneMenu = [] {
        pebuild::Pe pe;
        pebuild::TypeDir menus;
        menus.resources.push_back(pebuild::Resource{
            std::nullopt, 1, {pebuild::Language{0x0409, pebuild::standardTemplate({pebuild::command(u"&Open", 1)})}}});
        pe.types.push_back(menus);
        return pe;
    };
    pebuild::Pe peDirectoryLost = peOfOneMenu();
    peDirectoryLost.text = Bytes(testfiles::LostBlocksFile::goodBytes, 0x90);
    peDirectoryLost.rsrcRva = 0x8000;
    pebuild::Pe peMenuLost = peOfOneMenu();
    peMenuLost.dataAlignment = testfiles::LostBlocksFile::goodBytes;
    ASSERT_GT(pebuild::buildPe(peMenuLost).dataOffsets.at(0), testfiles::LostBlocksFile::goodBytes);

    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"the new header in the lost part", nebuild::buildExe(newHeaderLost).bytes},
        {"the resource table in the lost part", nebuild::buildExe(tableLost).bytes},
        {"a type record of the table in the lost part", nebuild::buildExe(typeLost).bytes},
        {"a menu entry of the table across the lost part", nebuild::buildExe(entryLost).bytes},
        {"a menu in the lost part", nebuild::buildExe(menuLost).bytes},
        {"a PE resource directory in the lost part", pebuild::buildPe(peDirectoryLost).bytes},
        {"a PE menu in the lost part", pebuild::buildPe(peMenuLost).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        const testfiles::LostBlocksFile input(dir.path, c.input);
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

// A read that met the lost part is behind the input; a menu past the end of
// the file then meets the end of the file, as on a good disk, and the run
// succeeds with the warning of a menu cut short.
TEST(FailingDisk, EndOfTheFileAfterAFailedReadIsStillTheEnd)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "under wine a read that meets the lost part gives none of its good bytes, so the table "
                        "itself fails to be read";
    // Tables first, so that the window that reads the table runs on into
    // the lost part of the data behind it; the menu lies past the end.
    nebuild::Exe exe;
    exe.linkerLayout = true;
    exe.types = {nebuild::TypeBlock{0x8002, "", {{Bytes(testfiles::LostBlocksFile::goodBytes + 2000, 1), std::nullopt}}},
                 nebuild::TypeBlock{0x8004, "", {{goMenu(), 0xFFFF}}}};
    testfiles::TempDir dir;
    const testfiles::LostBlocksFile input(dir.path, nebuild::buildExe(exe).bytes);
    if (!input.skipReason.empty())
        GTEST_SKIP() << input.skipReason;
    const toolrun::Outcome outcome = toolrun::runProcess({{input.path.string(), "OUT.kvh"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole(input.path.string(), "OUT.kvh",
                                                           "Warning: menu 1 is cut short by the end of the file\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + expected::indexTopic(1, {}));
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
    // The NE header at 64, the table 0xFFFF behind it: just past the end.
    nebuild::Exe tableFarBeyond;
    tableFarBeyond.linkerLayout = true;
    tableFarBeyond.resourceTableOffset = 0xFFFF;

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
        {"the resource table 0xFFFF behind the new header, beyond the end", nebuild::buildExe(tableFarBeyond).bytes,
         "", "ReadResourceTable: fseek: : " + invalid + "\n"},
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
