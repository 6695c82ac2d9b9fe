// kvmenu run as a process on executables it accepts: which menus are found,
// how they are numbered, and the exact bytes it writes.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nebuild::Bytes;
using nebuild::command;
using nebuild::popup;
using nebuild::Resource;
using nebuild::TypeBlock;
using testfiles::crlf;

// The two commands have different texts, so a menu that is skipped, doubled or out of order
// changes the expected topics and not just their numbers.
const Bytes goMenu = nebuild::menuTemplate({command("&Go")});
const Bytes stopMenu = nebuild::menuTemplate({command("&Stop")});

// The topics of a menu holding one command, as written for menu `number`.
std::string oneCommandTopics(int number, const std::string& text)
{
    // The text comes without the template's "&", which the output drops. For number 2 and "Stop"
    // the index topic lists 2_INDEX_Stop, and the block that follows has that id, the parent
    // 2_INDEX and no entries of its own.
    const std::string n = std::to_string(number);
    return expected::indexTopic(number, {{n + "_INDEX_" + text, text}}) +
           expected::topicBlock(n + "_INDEX_" + text, text, n + "_INDEX", {});
}

// Each data becomes one resource without an offset, which leaves its place to the builder. An
// empty list gives a type record with a count of zero. A named type starts from type 0 and gets
// its typeName from the caller.
TypeBlock block(std::uint16_t type, std::vector<Bytes> datas)
{
    TypeBlock result;
    result.type = type;
    for (Bytes& data : datas)
        result.resources.push_back(Resource{std::move(data), std::nullopt});
    return result;
}

// GoogleTest makes a new fixture, and so a new folder, for each test. Runs in a loop inside one
// test share the folder: each writes IN.EXE anew and replaces the IN.kvh of the run before.
class AcceptedInput : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    // Runs kvmenu on `input` as IN.EXE and checks the console of a good run.
    std::string outputFor(const Bytes& input, const std::string& warnings = "")
    {
        testfiles::writeFile(dir.path / "IN.EXE", input);
        const toolrun::Outcome outcome = toolrun::runKvmenu({{"IN.EXE"}, dir.path, std::nullopt, std::nullopt});
        // These checks are EXPECT and not ASSERT because the function returns a value, and a fatal
        // assertion compiles only in a function returning void.
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardOutput, "");
        // Warnings are passed with plain line ends and belong between the two fixed lines; crlf
        // converts the whole text at once.
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Processing file IN.EXE ...\n" + warnings + "output written to file IN.kvh\n"));
        return testfiles::readFile(dir.path / "IN.kvh");
    }

    std::string outputFor(const nebuild::Exe& exe, const std::string& warnings = "")
    {
        return outputFor(nebuild::buildExe(exe).bytes, warnings);
    }
};

TEST_F(AcceptedInput, NoMenuBlockGivesTheBannerAlone)
{
    struct Case {
        const char* what;
        std::vector<TypeBlock> types;
    };
    const Case cases[] = {
        {"empty table", {}},
        {"other types only", {block(0x8002, {Bytes(40, 1)}), block(0x8006, {Bytes(16, 2), Bytes(16, 3)})}},
        {"menu block with no entries", {block(0x8004, {})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nebuild::Exe exe;
        exe.types = c.types;
        const std::string out = outputFor(exe);
        EXPECT_EQ(out, expected::banner());
        // A length given as a number checks the banner apart from expected::banner(), so a change
        // made to both texts alike still shows.
        EXPECT_EQ(out.size(), 172u);
    }
}

TEST_F(AcceptedInput, WindowsVersionsFrom30)
{
    // 0x0300 is the lowest version taken here, 0x030A is 3.10 with the minor version in the low
    // byte, and 0xFFFF, the largest the field holds, shows that there is no upper limit.
    for (std::uint16_t version : {std::uint16_t{0x0300}, std::uint16_t{0x030A}, std::uint16_t{0x0400}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(version);
        nebuild::Exe exe;
        exe.expVer = version;
        exe.types = {block(0x8004, {goMenu})};
        EXPECT_EQ(outputFor(exe), expected::banner() + oneCommandTopics(1, "Go"));
    }
}

TEST_F(AcceptedInput, MenuBlocksAreFoundAmongOtherTypes)
{
    nebuild::Exe exe;
    TypeBlock namedMenu = block(0, {stopMenu});
    namedMenu.typeName = "MENU"; // a type named MENU is not the menu type
    // Numbers run on across menu blocks, and neither other types nor the empty block use one up:
    // the first 0x8004 block gives menu 1, the last gives 2 and 3. Were the named block taken too,
    // its Stop would become menu 1 and move the others up.
    exe.types = {
        block(0x8002, {Bytes(300, 0x42)}),
        namedMenu,
        block(0x8004, {goMenu}),
        block(0x8006, {Bytes(20, 0)}),
        block(0x8004, {}),
        block(0x8004, {stopMenu, goMenu}),
    };
    EXPECT_EQ(outputFor(exe),
              expected::banner() + oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop") + oneCommandTopics(3, "Go"));
}

TEST_F(AcceptedInput, LinkerLayoutWithShortTerminator)
{
    // Tables first and data last, the table's end a bare zero type word
    // followed by the resource and resident names, as linkers write it.
    nebuild::Exe exe;
    exe.linkerLayout = true;
    // Two bytes are less than the 8 of a type record, so the walk has to stop on the type word
    // alone; the bytes after it are names, not the rest of a record.
    exe.terminatorBytes = 2;
    exe.types = {block(0x8002, {Bytes(100, 9)}), block(0x8004, {goMenu, stopMenu})};
    EXPECT_EQ(outputFor(exe), expected::banner() + oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop"));
}

TEST_F(AcceptedInput, TypeBlockOf65535EntriesIsSkippedWhole)
{
    nebuild::Exe exe;
    TypeBlock strings;
    strings.type = 0x8006;
    // 65,535 is the largest count the 16-bit field holds. At 12 bytes an entry the skip is 786,420
    // bytes; a product cut to 16 bits would be 65,524 and land inside the block.
    strings.resources.assign(65535, Resource{Bytes{}, std::uint16_t{0}});
    exe.types = {strings, block(0x8004, {goMenu})};
    EXPECT_EQ(outputFor(exe), expected::banner() + oneCommandTopics(1, "Go"));
}

TEST_F(AcceptedInput, ShiftCountsPlaceTheData)
{
    // An offset counts units of 1 << shift bytes: single bytes at 0, 512 bytes at 9. At 16 a unit
    // is 65,536 bytes, so any offset but zero gives a position that no longer fits 16 bits.
    for (std::uint16_t shift : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{9}, std::uint16_t{16}}) {
        SCOPED_TRACE(shift);
        nebuild::Exe exe;
        exe.shiftCount = shift;
        exe.types = {block(0x8004, {goMenu, stopMenu})};
        EXPECT_EQ(outputFor(exe), expected::banner() + oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop"));
    }
}

TEST_F(AcceptedInput, SecondMenuIsNumberedTwo)
{
    const Bytes fileMenu = nebuild::menuTemplate({popup("&File", {command("&New")})});
    const std::string out = outputFor(nebuild::exeWithMenus({fileMenu, fileMenu}));
    std::string expectedTopics;
    // An id joins the menu's number, the parent's text and the entry's own text. In menu 2 "New"
    // is 2_File_New with the parent 2_File, so the number alone keeps the ids of two equal menus
    // apart.
    for (int n : {1, 2}) {
        const std::string m = std::to_string(n);
        expectedTopics += expected::indexTopic(n, {{m + "_INDEX_File", "File"}}) +
                          expected::topicBlock(m + "_INDEX_File", "File", m + "_INDEX", {{m + "_File_New", "New"}}) +
                          expected::topicBlock(m + "_File_New", "New", m + "_File", {});
    }
    EXPECT_EQ(out, expected::banner() + expectedTopics);
}

TEST_F(AcceptedInput, MenuCutShortIsWrittenWithAWarning)
{
    // Menu 1's data lies past the end of the file; menu 2 is the file's last
    // bytes and ends inside its second text; menu 3 is whole.
    const Bytes cutMenu = nebuild::menuTemplate({command("&Open"), command("&Close")});
    nebuild::Exe exe;
    // The three bytes dropped are the closing zero and "se". Without its end the second entry is
    // not written at all, which leaves menu 2 with Open alone.
    exe.trailer = Bytes(cutMenu.begin(), cutMenu.end() - 3);
    // With units of 16 bytes, 0xFFFF stands for position 1,048,560, far behind the end. Menu 1
    // still keeps its number and gets an index topic without entries.
    exe.types = {TypeBlock{0x8004, "", {Resource{goMenu, std::uint16_t{0xFFFF}}, Resource{Bytes{}, std::nullopt},
                                        Resource{goMenu, std::nullopt}}}};
    // The trailer's place is known only after a build, so this one finds it and outputFor builds
    // again with the offset filled in. The shift drops the low four bits, so the trailer must
    // start at a multiple of 16.
    exe.types[0].resources[1].offsetUnits = static_cast<std::uint16_t>(nebuild::buildExe(exe).trailerStart >> 4);

    const std::string out = outputFor(exe, "Warning: menu 1 is cut short by the end of the file\n"
                                           "Warning: menu 2 is cut short by the end of the file\n");
    EXPECT_EQ(out, expected::banner() + expected::indexTopic(1, {}) + oneCommandTopics(2, "Open") +
                       oneCommandTopics(3, "Go"));
}

TEST_F(AcceptedInput, PopupWithEmptyTextIsDroppedAndLevelsKept)
{
    // Dropping the outer popup drops all it holds, yet its entries must still be read to find
    // where both levels end. Only then is After seen as an entry of the top level, with the parent
    // 1_INDEX.
    const Bytes menu = nebuild::menuTemplate(
        {popup("", {command("&Hidden"), popup("&Deeper", {command("&Gone")})}), command("&After")});
    EXPECT_EQ(outputFor(nebuild::exeWithMenus({menu})), expected::banner() + oneCommandTopics(1, "After"));
}

TEST_F(AcceptedInput, DeepNestingStopsWithAWarning)
{
    // 0x0090 is a popup (0x0010) that is also the last of its level (0x0080), so every entry opens
    // one level more and has no siblings.
    std::vector<nebuild::RawEntry> entries(100000, nebuild::RawEntry{0x0090, 0, "P"});
    entries.push_back({0x0080, 1, "x"});
    const std::string out = outputFor(nebuild::exeWithMenus({nebuild::rawTemplate(entries), goMenu}),
                                      "Warning: menu 1 is nested too deeply; the rest of it is dropped\n");
    std::string topics = expected::indexTopic(1, {{"1_INDEX_P", "P"}}) +
                         expected::topicBlock("1_INDEX_P", "P", "1_INDEX", {{"1_P_P", "P"}});
    // 63 levels are written: the first above, 61 from this loop (2 to 62), and a last one that
    // lists nothing because the rest is dropped. Ids name only the direct parent, so all levels
    // below the first share 1_P_P.
    for (int level = 2; level < 63; ++level)
        topics += expected::topicBlock("1_P_P", "P", "1_P", {{"1_P_P", "P"}});
    topics += expected::topicBlock("1_P_P", "P", "1_P", {});
    EXPECT_EQ(out, expected::banner() + topics + oneCommandTopics(2, "Go"));
}

TEST_F(AcceptedInput, ExplicitOutputNameIsUsedAsGivenAndReplaced)
{
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu}));
    // The older content is long, so a run that wrote over it without cutting the file would leave
    // a tail of "z" behind.
    testfiles::writeFile(dir.path / "OUT", std::string(5000, 'z'));
    const toolrun::Outcome outcome =
        toolrun::runKvmenu({{"IN.EXE", "OUT", "ignored", "too"}, dir.path, std::nullopt, std::nullopt});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\noutput written to file OUT\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT"), expected::banner() + oneCommandTopics(1, "Go"));
    EXPECT_FALSE(fs::exists(dir.path / "IN.kvh"));
}

TEST_F(AcceptedInput, DefaultNameKeepsForwardSlashPaths)
{
    // The only dot is in the folder's name, and the default name is cut there: SUB.D/EDIT gives
    // SUB.kvh in the working directory, not a file inside SUB.D.
    fs::create_directories(dir.path / "SUB.D");
    testfiles::writeFile(dir.path / "SUB.D" / "EDIT", nebuild::exeWithMenus({goMenu}));
    const toolrun::Outcome outcome = toolrun::runKvmenu({{"SUB.D/EDIT"}, dir.path, std::nullopt, std::nullopt});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() + crlf("Processing file SUB.D/EDIT ...\noutput written to file SUB.kvh\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "SUB.kvh"), expected::banner() + oneCommandTopics(1, "Go"));
}

TEST_F(AcceptedInput, WindowsPathsAsTyped)
{
    if (!toolrun::targetIsWindows())
        GTEST_SKIP() << "backslashes and drive letters are plain name characters here";
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu}));
    // The emulator puts the Unix root at drive Z:, and the working directory
    // is the current directory of that drive.
    struct Case {
        std::string input;
        std::string output;
    };
    const std::string here = dir.path.filename().string();
    // The default name starts behind the last backslash, which also takes off a drive in front of
    // it. Z:IN.EXE has no backslash and keeps its drive. All four inputs name the same file, and
    // all four outputs are IN.kvh in the working directory.
    const Case cases[] = {
        {".\\IN.EXE", "IN.kvh"},
        {"..\\" + here + "\\IN.EXE", "IN.kvh"},
        {"Z:IN.EXE", "Z:IN.kvh"},
        {"Z:" + [&] {
             std::string path = dir.path.string();
             for (char& c : path)
                 if (c == '/')
                     c = '\\';
             return path;
         }() + "\\IN.EXE",
         "IN.kvh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Each case writes the same file, so without this a run that wrote elsewhere would pass on
        // the output of the case before.
        fs::remove(dir.path / "IN.kvh");
        const toolrun::Outcome outcome = toolrun::runKvmenu({{c.input}, dir.path, std::nullopt, std::nullopt});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file " + c.input +
                                                                        " ...\noutput written to file " +
                                                                        c.output + "\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner() + oneCommandTopics(1, "Go"));
    }
}

} // namespace
