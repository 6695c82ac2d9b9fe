// The outline that the run hands on when asked (the web page draws its tree
// from it): each menu's label, the resource's number or its name from the
// resource table, read whole or not at all; and the topics of its entries,
// each one the help source holds.
#include "files.h"
#include "ne_builder.h"
#include "program/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LabelCase {
    std::string what;
    std::uint16_t rnID;      // with the integer bit, a number; else a name's offset from the table
    std::string namesAfter;  // bytes behind the data, where names point
    std::string label;
};

TEST(RunOutline, EachMenuGivesItsNumberOrNameAndItsTopics)
{
    const std::vector<LabelCase> cases = {
        {"a number", 0x8000 | 100, "", "#100"},
        {"the largest number", 0xFFFF, "", "#32767"},
        {"a name", 0, std::string("\x0E") + "MDIMENU_WINDOW", "MDIMENU_WINDOW"},
        {"a name of the code page, a NUL in it ends it", 0,
         std::string("\x07") + "CAF\xC9" + std::string(1, '\0') + "XY", "CAF\xC9"},
        {"a name cut short by the end of the file", 0, std::string("\x14") + "SHORT", ""},
        {"a name past the end of the file", 0x7FF0, "", ""},
    };
    testfiles::TempDir dir;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        nebuild::Exe exe;
        exe.types = {nebuild::TypeBlock{0x8004, "", {nebuild::Resource{nebuild::goMenu(), std::nullopt}}}};
        exe.trailer.assign(c.namesAfter.begin(), c.namesAfter.end());
        nebuild::Built built = nebuild::buildExe(exe);
        // The first entry, behind the shift count and the type record.
        const std::size_t entry = built.tableStart + 2 + 8;
        const auto rnID = static_cast<std::uint16_t>(
            c.namesAfter.empty() ? c.rnID : built.trailerStart - built.tableStart);
        nebuild::putU16(built.bytes, entry + 6, rnID);
        testfiles::writeFile(dir.path / "IN.EXE", built.bytes);
        const std::string input = (dir.path / "IN.EXE").string();
        const std::string output = (dir.path / "IN.kvh").string();
        const char* argv[] = {"kvmenu", input.c_str(), output.c_str(), nullptr};
        testfiles::ScratchStream standardOutput;
        testfiles::ScratchStream errorStream;
        RunOutline outline;
        EXPECT_EQ(runKvmenu(3, argv, standardOutput.file, errorStream.file, &outline), 0);
        ASSERT_EQ(outline.menus.size(), 1u);
        const OutlineMenu& menu = outline.menus[0];
        EXPECT_EQ(menu.label, c.label);
        const std::string written = testfiles::readFile(dir.path / "IN.kvh");
        EXPECT_NE(menu.indexTopicId, "");
        EXPECT_NE(written.find("\r\n/topic " + menu.indexTopicId + "\r\n"), std::string::npos);
        ASSERT_FALSE(menu.entries.empty());
        for (const OutlineEntry& outlined : menu.entries) {
            EXPECT_EQ(outlined.depth, 1u);
            EXPECT_NE(written.find("\r\n/topic " + outlined.topicId + "\r\n"), std::string::npos) << outlined.topicId;
        }
        EXPECT_TRUE(outline.keptTopicIds.empty());
        std::filesystem::remove(dir.path / "IN.kvh");
    }
}

} // namespace
