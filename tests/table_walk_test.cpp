// Executables that kvmenu accepts: which menus the walk over the resource
// table finds, how they are numbered, and the exact bytes written for them.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

using nebuild::Bytes;
using nebuild::command;
using nebuild::popup;
using nebuild::Resource;
using nebuild::TypeBlock;
using testfiles::crlf;

const Bytes goMenu = nebuild::menuTemplate({command("&Go")});
const Bytes stopMenu = nebuild::menuTemplate({command("&Stop")});

// The topics of a menu holding one command, as written for menu `number`.
std::string oneCommandTopics(int number, const std::string& text)
{
    const std::string n = std::to_string(number);
    return expected::indexTopic(number, {{n + "_INDEX_" + text, text}}) +
           expected::topicBlock(n + "_INDEX_" + text, text, n + "_INDEX", {});
}

TypeBlock block(std::uint16_t type, std::vector<Bytes> datas)
{
    TypeBlock result;
    result.type = type;
    for (Bytes& data : datas)
        result.resources.push_back(Resource{std::move(data), std::nullopt});
    return result;
}

nebuild::Exe exeWith(std::vector<TypeBlock> types)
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

std::vector<WalkCase> walkCases()
{
    std::vector<WalkCase> cases = {
        {"empty table", nebuild::buildExe(exeWith({})).bytes, ""},
        {"other types only",
         nebuild::buildExe(exeWith({block(0x8002, {Bytes(40, 1)}), block(0x8006, {Bytes(16, 2), Bytes(16, 3)})}))
             .bytes,
         ""},
        {"menu block with no entries", nebuild::buildExe(exeWith({block(0x8004, {})})).bytes, ""},
    };
    for (const int version : {0x0300, 0x030A, 0x0400, 0xFFFF}) {
        nebuild::Exe exe = exeWith({block(0x8004, {goMenu})});
        exe.expVer = static_cast<std::uint16_t>(version);
        cases.push_back({"Windows version " + std::to_string(version), nebuild::buildExe(exe).bytes,
                         oneCommandTopics(1, "Go")});
    }

    TypeBlock namedMenu = block(0, {stopMenu});
    namedMenu.typeName = "MENU"; // a type named MENU is not the menu type
    cases.push_back({"menu blocks among other types",
                     nebuild::buildExe(exeWith({block(0x8002, {Bytes(300, 0x42)}), namedMenu, block(0x8004, {goMenu}),
                                                block(0x8006, {Bytes(20, 0)}), block(0x8004, {}),
                                                block(0x8004, {stopMenu, goMenu})}))
                         .bytes,
                     oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop") + oneCommandTopics(3, "Go")});

    // Tables first and data last, the table's end a bare zero type word
    // followed by the resource and resident names, as linkers write it.
    nebuild::Exe linker = exeWith({block(0x8002, {Bytes(100, 9)}), block(0x8004, {goMenu, stopMenu})});
    linker.linkerLayout = true;
    linker.terminatorBytes = 2;
    cases.push_back({"linker layout with a short terminator", nebuild::buildExe(linker).bytes,
                     oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop")});

    TypeBlock strings;
    strings.type = 0x8006;
    strings.resources.assign(65535, Resource{Bytes{}, std::uint16_t{0}});
    cases.push_back({"a type block of 65,535 entries is skipped whole",
                     nebuild::buildExe(exeWith({strings, block(0x8004, {goMenu})})).bytes, oneCommandTopics(1, "Go")});

    for (const int shift : {0, 1, 4, 9, 16}) {
        nebuild::Exe exe = exeWith({block(0x8004, {goMenu, stopMenu})});
        exe.shiftCount = static_cast<std::uint16_t>(shift);
        cases.push_back({"shift count " + std::to_string(shift), nebuild::buildExe(exe).bytes,
                         oneCommandTopics(1, "Go") + oneCommandTopics(2, "Stop")});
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
    nebuild::Exe cut = exeWith({TypeBlock{0x8004, "",
                                          {Resource{goMenu, std::uint16_t{0xFFFF}}, nebuild::trailerResource(),
                                           Resource{goMenu, std::nullopt}}}});
    cut.trailer = Bytes(cutMenu.begin(), cutMenu.end() - 3);
    cases.push_back({"menus cut short are written with a warning", nebuild::buildExe(cut).bytes,
                     expected::indexTopic(1, {}) + oneCommandTopics(2, "Open") + oneCommandTopics(3, "Go"),
                     "Warning: menu 1 is cut short by the end of the file\n"
                     "Warning: menu 2 is cut short by the end of the file\n"});

    cases.push_back({"a popup with an empty text is dropped and the levels are kept",
                     nebuild::exeWithMenus({nebuild::menuTemplate(
                         {popup("", {command("&Hidden"), popup("&Deeper", {command("&Gone")})}), command("&After")})}),
                     oneCommandTopics(1, "After")});

    std::vector<nebuild::RawEntry> deep(100000, nebuild::RawEntry{0x0090, 0, "P"});
    deep.push_back({0x0080, 1, "x"});
    std::string deepTopics = expected::indexTopic(1, {{"1_INDEX_P", "P"}}) +
                             expected::topicBlock("1_INDEX_P", "P", "1_INDEX", {{"1_P_P", "P"}});
    for (int level = 2; level < 63; ++level)
        deepTopics += expected::topicBlock("1_P_P", "P", "1_P", {{"1_P_P", "P"}});
    deepTopics += expected::topicBlock("1_P_P", "P", "1_P", {});
    cases.push_back({"deep nesting stops with a warning, the next menu is read",
                     nebuild::exeWithMenus({nebuild::rawTemplate(deep), goMenu}),
                     deepTopics + oneCommandTopics(2, "Go"),
                     "Warning: menu 1 is nested too deeply; the rest of it is dropped\n"});

    // 2,000 entries take 24 KB of table, past the first window of the
    // input, and every one of them leads to the template behind the table.
    nebuild::Exe wideTable = exeWith({TypeBlock{0x8004, "", std::vector<Resource>(2000, nebuild::trailerResource())}});
    wideTable.trailer = goMenu;
    std::string wideTopics;
    for (int n = 1; n <= 2000; ++n)
        wideTopics += oneCommandTopics(n, "Go");
    cases.push_back({"a table past the first window, every entry at one template", nebuild::buildExe(wideTable).bytes,
                     wideTopics});
    return cases;
}

TEST(TableWalk, MenusFoundAndWrittenForEachExecutable)
{
    testfiles::TempDir dir;
    for (const WalkCase& c : walkCases()) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "IN.EXE", c.input);
        const toolrun::Outcome outcome = toolrun::runCase({{"IN.EXE"}, dir.path, std::nullopt, std::nullopt});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Processing file IN.EXE ...\n" + c.warnings + "output written to file IN.kvh\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner() + c.topics);
    }
}

} // namespace
