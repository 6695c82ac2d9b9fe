#include "helpsrc/kvheader.h"
#include "helpsrc/topics.h"

#include "expected_topics.h"
#include "files.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace {

using testfiles::crlf;
using expected::topicBlock;

// Nodes for hand-made trees; addresses stay put as more are added.
struct Nodes {
    std::deque<MENUNODE> all;
    MENUNODE* make(std::string name, MENUNODE* child = nullptr, MENUNODE* sibling = nullptr)
    {
        all.push_back(MENUNODE{std::move(name), sibling, child});
        return &all.back();
    }
};

std::string written(const MENUNODE* root, std::int64_t menuNumber)
{
    testfiles::ScratchStream out;
    printDURUDE(root, out.file, menuNumber);
    return out.contents();
}

const std::string exampleIndexTopic = crlf("\n"
                                           "/topic 1_MENU_INDEX\n"
                                           "\n"
                                           "    /title INDEX\n"
                                           "    /keywords menu,INDEX\n"
                                           "    /browse 1_MENU,AUTO\n"
                                           "\n"
                                           "    /para \\sa150 \\brdrb \\brdrth\n"
                                           "    /text \\b\\fs40,INDEX\n"
                                           "    /endpara\n"
                                           "\n"
                                           "    /para\n"
                                           "    This topics tells about menu option \"INDEX\"\n"
                                           "    /endpara\n"
                                           "\n"
                                           "    /para\n"
                                           "    /link 1_INDEX_File,File\n"
                                           "    /endpara\n"
                                           "\n"
                                           "    /para\n"
                                           "    /link 1_INDEX_Help,Help\n"
                                           "    /endpara\n"
                                           "\n"
                                           "/endtopic\n"
                                           "\n");

std::size_t countLines(const std::string& text)
{
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

TEST(Topics, FileAndHelpExampleByteForByte)
{
    Nodes n;
    MENUNODE* exitNode = n.make("E&xit");
    MENUNODE* openNode = n.make("&Open...\tCtrl+O", nullptr, exitNode);
    MENUNODE* help = n.make("&Help", n.make("&About"));
    MENUNODE* file = n.make("&File", openNode, help);

    testfiles::ScratchStream out;
    printKVHeader(out.file);
    printDURUDE(file, out.file, 1);
    const std::string all = out.contents();

    const std::string banner = expected::banner();
    ASSERT_EQ(banner.size(), 172u);
    ASSERT_EQ(all.substr(0, banner.size()), banner);
    const std::string topics = all.substr(banner.size());
    EXPECT_EQ(countLines(topics), 122u);
    EXPECT_EQ(countLines(exampleIndexTopic), 25u);

    const std::string openTitle = "Open...    Ctrl+O";
    const std::string expected =
        exampleIndexTopic +
        topicBlock("1_INDEX_File", "File", "1_INDEX", {{"1_File_OpenCtrlO", openTitle}, {"1_File_Exit", "Exit"}}) +
        topicBlock("1_File_OpenCtrlO", openTitle, "1_File", {}) + topicBlock("1_File_Exit", "Exit", "1_File", {}) +
        topicBlock("1_INDEX_Help", "Help", "1_INDEX", {{"1_Help_About", "About"}}) +
        topicBlock("1_Help_About", "About", "1_Help", {});
    EXPECT_EQ(topics, expected);
}

TEST(Topics, EmptyMenuGivesTheIndexTopicAlone)
{
    const std::string expected = crlf("\n/topic 7_MENU_INDEX\n\n    /title INDEX\n    /keywords menu,INDEX\n"
                                      "    /browse 7_MENU,AUTO\n\n    /para \\sa150 \\brdrb \\brdrth\n"
                                      "    /text \\b\\fs40,INDEX\n    /endpara\n\n    /para\n"
                                      "    This topics tells about menu option \"INDEX\"\n    /endpara\n\n"
                                      "/endtopic\n\n");
    EXPECT_EQ(written(nullptr, 7), expected);
}

TEST(Topics, FlatMenuLinksEveryEntry)
{
    Nodes n;
    MENUNODE* root = n.make("&Run", nullptr, n.make("&Stop"));
    EXPECT_EQ(written(root, 1), topicBlock("1_MENU_INDEX", "INDEX", "1_MENU",
                                           {{"1_INDEX_Run", "Run"}, {"1_INDEX_Stop", "Stop"}}) +
                                    topicBlock("1_INDEX_Run", "Run", "1_INDEX", {}) +
                                    topicBlock("1_INDEX_Stop", "Stop", "1_INDEX", {}));
}

TEST(Topics, EqualIdentifiersAreWrittenUnchanged)
{
    // Two "&New" entries below two parents that clean to "File".
    Nodes n;
    MENUNODE* second = n.make("File!", n.make("&New"));
    MENUNODE* first = n.make("&File", n.make("&New"), second);
    const std::string out = written(first, 3);
    EXPECT_EQ(out, topicBlock("3_MENU_INDEX", "INDEX", "3_MENU", {{"3_INDEX_File", "File"}, {"3_INDEX_File", "File!"}}) +
                       topicBlock("3_INDEX_File", "File", "3_INDEX", {{"3_File_New", "New"}}) +
                       topicBlock("3_File_New", "New", "3_File", {}) +
                       topicBlock("3_INDEX_File", "File!", "3_INDEX", {{"3_File_New", "New"}}) +
                       topicBlock("3_File_New", "New", "3_File", {}));
}

TEST(Topics, TextThatCleansToNothingEndsIdentifiersInAnUnderscore)
{
    Nodes n;
    MENUNODE* dots = n.make("...", n.make("&Go"));
    EXPECT_EQ(written(dots, 1), topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_", "..."}}) +
                                    topicBlock("1_INDEX_", "...", "1_INDEX", {{"1__Go", "Go"}}) +
                                    topicBlock("1__Go", "Go", "1_", {}));
}

TEST(Topics, SpecialCharactersAndLargeNumbersReachTheFileUnchanged)
{
    Nodes n;
    MENUNODE* odd = n.make("100% \"Zoom\", {\\b}");
    EXPECT_EQ(written(odd, 32768), topicBlock("32768_MENU_INDEX", "INDEX", "32768_MENU",
                                              {{"32768_INDEX_100Zoomb", "100% \"Zoom\", {\\b}"}}) +
                                       topicBlock("32768_INDEX_100Zoomb", "100% \"Zoom\", {\\b}", "32768_INDEX", {}));
}

TEST(Topics, LongTitlesAreWrittenWhole)
{
    Nodes n;
    const std::string text = "A" + std::string(254, '\t');
    MENUNODE* wide = n.make(text);
    const std::string title = "A" + std::string(254 * 4, ' ');
    EXPECT_EQ(written(wide, 1), topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_A", title}}) +
                                    topicBlock("1_INDEX_A", title, "1_INDEX", {}));
}

TEST(Topics, TopicWithoutParentTextHasNoBrowseLine)
{
    Nodes n;
    MENUNODE* links = n.make("&Save", nullptr, n.make("Save &As..."));
    testfiles::ScratchStream out;
    printKVTopic(out.file, "&File", "", links, 4);
    EXPECT_EQ(out.contents(), crlf("\n/topic 4__File\n\n    /title File\n    /keywords menu,File\n"
                                   "\n    /para \\sa150 \\brdrb \\brdrth\n    /text \\b\\fs40,File\n    /endpara\n"
                                   "\n    /para\n    This topics tells about menu option \"File\"\n    /endpara\n\n"
                                   "    /para\n    /link 4_File_Save,Save\n    /endpara\n\n"
                                   "    /para\n    /link 4_File_SaveAs,Save As...\n    /endpara\n\n"
                                   "/endtopic\n\n"));
}

TEST(Topics, MenuTreeBelowAnEmptyParentText)
{
    Nodes n;
    MENUNODE* root = n.make("&Go");
    testfiles::ScratchStream out;
    printMenuTree(out.file, root, "", 2);
    const std::string all = out.contents();
    EXPECT_EQ(all.find("/browse"), std::string::npos);
    EXPECT_EQ(all.substr(0, 16), crlf("\n/topic 2__Go\n"));
}

} // namespace
