// Executables that kvmenu accepts: which menus the walk over the resource
// table finds, how they are numbered, and the exact bytes written for them.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

using nebuild::goMenu;
using expected::commandTopics;
using nebuild::Bytes;
using nebuild::command;
using nebuild::popup;
using nebuild::Resource;
using nebuild::TypeBlock;
using testfiles::crlf;

const Bytes stopMenu = nebuild::menuTemplate({command("&Stop")});

TypeBlock block(std::uint16_t type, std::vector<Bytes> datas)
{
    TypeBlock result;
    result.type = type;
    for (Bytes& data : datas)
        result.resources.push_back(Resource{std::move(data), std::nullopt});
    return result;
}

nebuild::Exe exeWithTypes(std::vector<TypeBlock> types)
{
    nebuild::Exe exe;
    exe.types = std::move(types);
    return exe;
}

struct WalkCase {
    std::string what;
    Bytes input;
    std::string topics;   // what follows the banner
    std::string warnings{}; // on the error stream, before the final message
};

// Menus whose entries point into one stretch of bytes behind the table, at
// these offsets, in table order.
struct OverlapCase {
    std::string what;
    Bytes trailer;
    std::vector<std::uint16_t> entries;
    std::string topics;
    std::vector<std::pair<int, std::string>> warnings{};
};

const std::string overlaps = " overlaps an earlier menu; it is skipped";
const std::string noMenus = "Warning: IN.EXE has no menu resources\n";

Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<OverlapCase> overlapCases()
{
    const Bytes openClose = nebuild::menuTemplate({command("&Open"), command("&Close")});
    const auto closeEntry = static_cast<std::uint16_t>(4 + 2 + 2 + 6); // behind the header and "&Open"
    const std::string openCloseTopics =
        expected::indexTopic(1, {{"1_INDEX_Open", "Open"}, {"1_INDEX_Close", "Close"}}) +
        expected::topicBlock("1_INDEX_Open", "Open", "1_INDEX", {}) +
        expected::topicBlock("1_INDEX_Close", "Close", "1_INDEX", {});
    // Two commands without the end bit, then the template that follows them.
    const Bytes endless = nebuild::rawTemplate({{0, 1, "A"}, {0, 2, "B"}});
    const auto behindEndless = static_cast<std::uint16_t>(endless.size());

    // Entries, each 4 bytes before one command of a long template, so that
    // the 4 bytes read as a header are the tail of the text before: last
    // first, each would read on to the end of the template, the output
    // growing with the square of the count.
    constexpr std::uint16_t commands = 3000;
    std::vector<nebuild::Item> items(commands, command("Item"));
    std::vector<std::uint16_t> lastFirst;
    for (std::uint16_t i = commands; i-- > 0;)
        lastFirst.push_back(static_cast<std::uint16_t>(9 * i));
    std::vector<std::pair<int, std::string>> allButTheFirst;
    for (int n = 2; n <= commands; ++n)
        allButTheFirst.push_back({n, overlaps});

    Bytes cutShort = openClose;
    cutShort.resize(cutShort.size() - 3);
    return {
        {"two entries sharing one template", openClose, {0, 0}, openCloseTopics, {{2, overlaps}}},
        {"an entry pointing inside an earlier menu", openClose, {0, closeEntry}, openCloseTopics, {{2, overlaps}}},
        {"a menu without end bits running into an earlier one", joined(endless, goMenu()), {behindEndless, 0},
         commandTopics(1, "Go"), {{2, overlaps}}},
        {"a menu ending exactly where an earlier one starts", joined(goMenu(), stopMenu),
         {static_cast<std::uint16_t>(goMenu().size()), 0}, commandTopics(1, "Stop") + commandTopics(2, "Go")},
        {"entries at successive commands of one template, last first", nebuild::menuTemplate(items), lastFirst,
         commandTopics(1, "Item"), allButTheFirst},
        {"an entry at the start of a menu cut short by the end of the file", cutShort, {0, 0},
         commandTopics(1, "Open"),
         {{1, " is cut short by the end of the file"}, {2, overlaps}}},
        // What a menu stopped at an earlier one's start leaves behind does
        // not make the next menu's early end an overlap.
        {"a menu cut short after a menu stopped at an earlier one", joined(joined(endless, goMenu()), cutShort),
         {behindEndless, 0, static_cast<std::uint16_t>(behindEndless + goMenu().size())},
         commandTopics(1, "Go") + commandTopics(3, "Open"),
         {{2, overlaps}, {3, " is cut short by the end of the file"}}},
        // A menu at the very end of the file reads nothing and fences off
        // nothing: the menu after it is cut short by the end, no overlap.
        {"a menu at the end of the file, then one cut short before it", cutShort,
         {static_cast<std::uint16_t>(cutShort.size()), 0}, expected::indexTopic(1, {}) + commandTopics(2, "Open"),
         {{1, " is cut short by the end of the file"}, {2, " is cut short by the end of the file"}}},
    };
}

std::vector<WalkCase> walkCases()
{
    std::vector<WalkCase> cases = {
        {"empty table", nebuild::buildExe(exeWithTypes({})).bytes, "", noMenus},
        {"other types only",
         nebuild::buildExe(exeWithTypes({block(0x8002, {Bytes(40, 1)}), block(0x8006, {Bytes(16, 2), Bytes(16, 3)})}))
             .bytes,
         "", noMenus},
        {"menu block with no entries", nebuild::buildExe(exeWithTypes({block(0x8004, {})})).bytes, "", noMenus},
    };
    for (const int version : {0x0300, 0x030A, 0x0400, 0xFFFF}) {
        nebuild::Exe exe = exeWithTypes({block(0x8004, {goMenu()})});
        exe.expVer = static_cast<std::uint16_t>(version);
        cases.push_back({"Windows version " + std::to_string(version), nebuild::buildExe(exe).bytes,
                         commandTopics(1, "Go")});
    }

    TypeBlock namedMenu = block(0, {stopMenu});
    namedMenu.typeName = "MENU"; // a type named MENU is not the menu type
    cases.push_back({"menu blocks among other types",
                     nebuild::buildExe(exeWithTypes({block(0x8002, {Bytes(300, 0x42)}), namedMenu, block(0x8004, {goMenu()}),
                                                block(0x8006, {Bytes(20, 0)}), block(0x8004, {}),
                                                block(0x8004, {stopMenu, goMenu()})}))
                         .bytes,
                     commandTopics(1, "Go") + commandTopics(2, "Stop") + commandTopics(3, "Go")});

    // Tables first and data last, the table's end a bare zero type word
    // followed by the resource and resident names, as linkers write it.
    nebuild::Exe linker = exeWithTypes({block(0x8002, {Bytes(100, 9)}), block(0x8004, {goMenu(), stopMenu})});
    linker.linkerLayout = true;
    linker.terminatorBytes = 2;
    cases.push_back({"linker layout with a short terminator", nebuild::buildExe(linker).bytes,
                     commandTopics(1, "Go") + commandTopics(2, "Stop")});

    TypeBlock strings;
    strings.type = 0x8006;
    strings.resources.assign(65535, Resource{Bytes{}, std::uint16_t{0}});
    cases.push_back({"a type block of 65,535 entries is skipped whole",
                     nebuild::buildExe(exeWithTypes({strings, block(0x8004, {goMenu()})})).bytes, commandTopics(1, "Go")});

    for (const int shift : {0, 1, 4, 9, 16}) {
        nebuild::Exe exe = exeWithTypes({block(0x8004, {goMenu(), stopMenu})});
        exe.shiftCount = static_cast<std::uint16_t>(shift);
        cases.push_back({"shift count " + std::to_string(shift), nebuild::buildExe(exe).bytes,
                         commandTopics(1, "Go") + commandTopics(2, "Stop")});
    }

    const Bytes fileMenu = nebuild::menuTemplate({popup("&File", {command("&New")})});
    std::string twoMenus;
    for (int n : {1, 2}) {
        const std::string m = std::to_string(n);
        twoMenus += expected::indexTopic(n, {{m + "_INDEX_File", "File"}}) +
                    expected::topicBlock(m + "_INDEX_File", "File", m + "_INDEX", {{m + "_File_New", "New"}}) +
                    expected::topicBlock(m + "_File_New", "New", m + "_File", {});
    }
    cases.push_back({"the second menu is numbered 2", nebuild::exeWithMenus({fileMenu, fileMenu}), twoMenus});

    // Menu 1's data lies past the end of the file; menu 2 is the file's last
    // bytes and ends inside its second text; menu 3 is whole.
    const Bytes cutMenu = nebuild::menuTemplate({command("&Open"), command("&Close")});
    nebuild::Exe cut = exeWithTypes({TypeBlock{0x8004, "",
                                          {Resource{goMenu(), std::uint16_t{0xFFFF}}, nebuild::trailerResource(),
                                           Resource{goMenu(), std::nullopt}}}});
    cut.trailer = Bytes(cutMenu.begin(), cutMenu.end() - 3);
    cases.push_back({"menus cut short are written with a warning", nebuild::buildExe(cut).bytes,
                     expected::indexTopic(1, {}) + commandTopics(2, "Open") + commandTopics(3, "Go"),
                     "Warning: menu 1 is cut short by the end of the file\n"
                     "Warning: menu 2 is cut short by the end of the file\n"});

    // A context menu: every entry below one popup without a text.
    cases.push_back({"the entries of a popup with an empty text take its place",
                     nebuild::exeWithMenus({nebuild::menuTemplate(
                         {popup("", {command("Cut"), command("Copy"), popup("More", {command("Paste")})})})}),
                     expected::indexTopic(1, {{"1_INDEX_Cut", "Cut"}, {"1_INDEX_Copy", "Copy"},
                                              {"1_INDEX_More", "More"}}) +
                         expected::topicBlock("1_INDEX_Cut", "Cut", "1_INDEX", {}) +
                         expected::topicBlock("1_INDEX_Copy", "Copy", "1_INDEX", {}) +
                         expected::topicBlock("1_INDEX_More", "More", "1_INDEX", {{"1_More_Paste", "Paste"}}) +
                         expected::topicBlock("1_More_Paste", "Paste", "1_More", {})});

    // Identifiers written twice are said once per menu, after what else is
    // said of that menu; the same identifiers in another menu are no repeat.
    const Bytes openTwice = nebuild::menuTemplate({command("&Open"), command("Open..."), command("Open")});
    const std::string openTwiceTopics = expected::indexTopic(1, {{"1_INDEX_Open", "Open"}, {"1_INDEX_Open", "Open..."},
                                                                 {"1_INDEX_Open", "Open"}}) +
                                        expected::topicBlock("1_INDEX_Open", "Open", "1_INDEX", {}) +
                                        expected::topicBlock("1_INDEX_Open", "Open...", "1_INDEX", {}) +
                                        expected::topicBlock("1_INDEX_Open", "Open", "1_INDEX", {});
    Bytes openTwiceCut = openTwice;
    openTwiceCut.resize(openTwiceCut.size() - 2);
    nebuild::Exe repeatsInTwoMenus = exeWithTypes({TypeBlock{0x8004, "", {Resource{openTwice, std::nullopt},
                                                                     Resource{goMenu(), std::nullopt}}}});
    repeatsInTwoMenus.trailer = openTwiceCut;
    repeatsInTwoMenus.types[0].resources.push_back(nebuild::trailerResource());
    std::string menu3 = expected::indexTopic(3, {{"3_INDEX_Open", "Open"}, {"3_INDEX_Open", "Open..."}}) +
                        expected::topicBlock("3_INDEX_Open", "Open", "3_INDEX", {}) +
                        expected::topicBlock("3_INDEX_Open", "Open...", "3_INDEX", {});
    cases.push_back({"identifiers written twice in a menu are said once each", nebuild::buildExe(repeatsInTwoMenus).bytes,
                     openTwiceTopics + commandTopics(2, "Go") + menu3,
                     "Warning: menu 1 has more than one topic named 1_INDEX_Open\n"
                     "Warning: menu 3 is cut short by the end of the file\n"
                     "Warning: menu 3 has more than one topic named 3_INDEX_Open\n"});
    cases.push_back({"an entry below a popup MENU meets the index topic",
                     nebuild::exeWithMenus({nebuild::menuTemplate({popup("MENU", {command("INDEX")})})}),
                     expected::indexTopic(1, {{"1_INDEX_MENU", "MENU"}}) +
                         expected::topicBlock("1_INDEX_MENU", "MENU", "1_INDEX", {{"1_MENU_INDEX", "INDEX"}}) +
                         expected::topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {}),
                     "Warning: menu 1 has more than one topic named 1_MENU_INDEX\n"});
    cases.push_back({"equal menus repeat nothing of each other", nebuild::exeWithMenus({goMenu(), goMenu()}),
                     commandTopics(1, "Go") + commandTopics(2, "Go")});

    std::vector<nebuild::RawEntry> deep(100000, nebuild::RawEntry{0x0090, 0, "P"});
    deep.push_back({0x0080, 1, "x"});
    std::string deepTopics = expected::indexTopic(1, {{"1_INDEX_P", "P"}}) +
                             expected::topicBlock("1_INDEX_P", "P", "1_INDEX", {{"1_P_P", "P"}});
    for (int level = 2; level < 63; ++level)
        deepTopics += expected::topicBlock("1_P_P", "P", "1_P", {{"1_P_P", "P"}});
    deepTopics += expected::topicBlock("1_P_P", "P", "1_P", {});
    cases.push_back({"deep nesting stops with a warning, the next menu is read",
                     nebuild::exeWithMenus({nebuild::rawTemplate(deep), goMenu()}),
                     deepTopics + commandTopics(2, "Go"),
                     "Warning: menu 1 is nested too deeply; the rest of it is dropped\n"
                     "Warning: menu 1 has more than one topic named 1_P_P\n"});

    // 2,000 entries take 24 KB of table, past the first window of the
    // input, and every one of them leads to its own template in front of
    // the table: the reads jump back and forth between the two.
    std::string wideTopics;
    for (int n = 1; n <= 2000; ++n)
        wideTopics += commandTopics(n, "Go");
    cases.push_back({"a table past the first window, every entry at its own template",
                     nebuild::exeWithMenus(std::vector<Bytes>(2000, goMenu())), wideTopics});

    // Menus on both sides of the table, far apart, the entries alternating
    // between them: every read jumps farther than a window, and the windows
    // are refilled at the places the walk itself leads to.
    nebuild::Exe farApart = exeWithTypes({TypeBlock{0x8004, "", {}}});
    std::string farApartTopics;
    for (std::uint16_t i = 0; i < 8; ++i) {
        Bytes near = nebuild::menuTemplate({command("&Near" + std::to_string(i))});
        near.resize(9000, 0);
        farApart.types[0].resources.push_back(Resource{near, std::nullopt});
        const auto farAt = static_cast<std::uint16_t>(i * 9008 / 16);
        farApart.trailer.resize(std::size_t{farAt} * 16, 0);
        const Bytes far = nebuild::menuTemplate({command("&Far" + std::to_string(i))});
        farApart.trailer.insert(farApart.trailer.end(), far.begin(), far.end());
        farApart.types[0].resources.push_back(nebuild::trailerResource(farAt));
        farApartTopics += commandTopics(2 * i + 1, "Near" + std::to_string(i)) +
                          commandTopics(2 * i + 2, "Far" + std::to_string(i));
    }
    cases.push_back({"menus far apart on both sides of the table, read in turn", nebuild::buildExe(farApart).bytes,
                     farApartTopics});

    // A program without resources: its resident-name table starts where the
    // resource table would, with the module name's length and first letter
    // where a shift count would be.
    nebuild::Exe noResources = exeWithTypes({block(0x8004, {goMenu()})});
    noResources.residentNameTableOffset = 64;
    nebuild::Built noResourcesBuilt = nebuild::buildExe(noResources);
    nebuild::putU16(noResourcesBuilt.bytes, noResourcesBuilt.tableStart, 0x4406);
    cases.push_back({"an empty resource table: no menus", noResourcesBuilt.bytes, "", noMenus});
    nebuild::Exe offsetsOne = exeWithTypes({block(0x8004, {goMenu()})});
    offsetsOne.resourceTableOffset = 1;
    offsetsOne.residentNameTableOffset = 1;
    cases.push_back({"resource and resident-name tables both at offset 1: no menus",
                     nebuild::buildExe(offsetsOne).bytes, "", noMenus});
    nebuild::Exe shortTable = exeWithTypes({block(0x8004, {goMenu()})});
    shortTable.residentNameTableOffset = 64 + 2;
    cases.push_back({"a table ending two bytes before the resident names is read", nebuild::buildExe(shortTable).bytes,
                     commandTopics(1, "Go")});

    // A menu three windows in, then one two windows in (W = 16 KiB): the
    // second is read from where the input was sought, not from where the
    // stream stood after the first.
    constexpr std::size_t window = 16 * 1024;
    nebuild::Exe farMenus = exeWithTypes({TypeBlock{0x8004, "", {}}});
    farMenus.shiftCount = 0;
    farMenus.trailer.assign(4 * window, 0);
    const Bytes third = nebuild::menuTemplate({command("&Third")});
    const Bytes second = nebuild::menuTemplate({command("&Second")});
    std::copy(third.begin(), third.end(), farMenus.trailer.begin() + 3 * window);
    std::copy(second.begin(), second.end(), farMenus.trailer.begin() + 2 * window);
    farMenus.types[0].resources = {nebuild::trailerResource(3 * window), nebuild::trailerResource(2 * window)};
    cases.push_back({"a menu three windows in, then one two windows in", nebuild::buildExe(farMenus).bytes,
                     commandTopics(1, "Third") + commandTopics(2, "Second")});

    // The same at file offsets 48 KiB and then 32 KiB, ahead of a trailer
    // that makes the file 80 KiB long: the stream stands behind the first
    // menu's window when the second is sought.
    nebuild::Exe backMenus = exeWithTypes({TypeBlock{0x8004, "", {Resource{Bytes{}, std::uint16_t{3 * window}},
                                                                    Resource{Bytes{}, std::uint16_t{2 * window}}}}});
    backMenus.shiftCount = 0;
    backMenus.trailer.assign(5 * window, 0);
    nebuild::Built backBuilt = nebuild::buildExe(backMenus);
    std::copy(third.begin(), third.end(), backBuilt.bytes.begin() + 3 * window);
    std::copy(second.begin(), second.end(), backBuilt.bytes.begin() + 2 * window);
    cases.push_back({"a menu at 48 KiB, then one at 32 KiB", backBuilt.bytes,
                     commandTopics(1, "Third") + commandTopics(2, "Second")});

    for (const OverlapCase& c : overlapCases()) {
        nebuild::Exe exe = exeWithTypes({TypeBlock{0x8004, "", {}}});
        exe.shiftCount = 0; // entries point at bytes
        exe.trailer = c.trailer;
        for (const std::uint16_t at : c.entries)
            exe.types[0].resources.push_back(nebuild::trailerResource(at));
        std::string warnings;
        for (const auto& [number, warning] : c.warnings)
            warnings += "Warning: menu " + std::to_string(number) + warning + "\n";
        cases.push_back({c.what, nebuild::buildExe(exe).bytes, c.topics, warnings});
    }
    return cases;
}

TEST(TableWalk, MenusFoundAndWrittenForEachExecutable)
{
    testfiles::TempDir dir;
    for (const WalkCase& c : walkCases()) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        const toolrun::Outcome outcome = toolrun::runCase({{"IN.EXE"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole("IN.EXE", "IN.kvh", c.warnings));
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner() + c.topics);
    }
}

} // namespace
