/*
 * Builds small menu trees from nested literals, has the help writer turn each into a file, and
 * compares what is read back with the expected text. Tree::list makes the nodes, and
 * writtenWithRepeats passes the root to printDURUDE and returns the file's text together with the
 * reported identifiers; written keeps just the text. The expected topics share one naming rule:
 * menu number, parent's text and own text joined by underscores, with marks such as "&", dots and
 * blanks left out. They come depth first, the index topic in front, so a wrong order fails a test
 * just as a wrong byte does.
 */
#include "helpsrc/kvheader.h"
#include "helpsrc/topics.h"

#include "expected_topics.h"
#include "files.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using testfiles::crlf;
using expected::topicBlock;

// A menu tree written compactly: each entry's text and the entries below it.
struct Entry {
    // Raw text as a menu holds it, with "&" before the access key and a tab before a shortcut.
    // Expected titles lose the "&" and identifiers lose more, so a new case has to spell out all
    // three forms.
    std::string text;
    // A vector of the still incomplete Entry is allowed since C++17, which is what lets a whole
    // menu be written as one nested initialiser. An empty list makes the entry a leaf.
    std::vector<Entry> below;
};

// MENUNODE lists built from entries into a menu tree.
struct Tree {
    // The nodes are made through this object, so each test keeps its Tree in scope until the
    // writer has finished with the root.
    MenuTree tree;
    // Appends one sibling per entry and returns the first of them, the root that the writer
    // expects. An empty list gives null, which serves both as "nothing below" for a leaf and as an
    // empty menu at the top.
    MENUNODE* list(const std::vector<Entry>& entries)
    {
        MENUNODE* first = nullptr;
        MENUNODE* last = nullptr;
        for (const Entry& entry : entries) {
            // The recursive call is an argument, so an entry's whole subtree exists before the
            // entry itself is appended. Each level has its own `last`, null for its first entry,
            // so siblings are chained within their level and never across levels.
            last = tree.append(last, entry.text, list(entry.below));
            if (first == nullptr)
                first = last;
        }
        return first;
    }
};

// One run's two results, kept together because the report must not change the text: repeated
// topics still appear in full in `text`.
struct Written {
    std::string text;
    std::vector<std::string> repeatedIds;
};

// What the help writer puts into a new help source: the banner when asked
// for, then the topics of the menu `root` numbered `menuNumber`; and the
// identifiers it reports as written twice.
Written writtenWithRepeats(const MENUNODE* root, std::int64_t menuNumber, bool withBanner = false)
{
    // A directory of its own for each call, so no run reads what another wrote. Being declared
    // before `out`, it is also destroyed after it.
    testfiles::TempDir dir;
    const auto path = dir.path / "OUT.kvh";
    OutFile out;
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
    // void. A failure here is recorded and the function runs on, so the text comparison that
    // follows may fail as well.
    EXPECT_TRUE(testfiles::openOutFile(out, path) && out.beginWriting(OutputBuffering::small));
    if (withBanner)
        printKVHeader(out);
    // The repeats come back as the return value, so they are taken here and handed on after the
    // file has been closed and read.
    std::vector<std::string> repeated = printDURUDE(root, out, menuNumber);
    // Closing has to come before readFile: output still held in the buffer would otherwise be
    // missing from the text compared.
    out.close();
    return {testfiles::readFile(path), std::move(repeated)};
}

// For tests that look at the text alone; the reported identifiers are dropped, so a wrong report
// goes unnoticed here.
std::string written(const MENUNODE* root, std::int64_t menuNumber, bool withBanner = false)
{
    return writtenWithRepeats(root, menuNumber, withBanner).text;
}

// The index topic spelled out in full instead of through topicBlock, so that a mistake shared by
// the writer and that helper would still show. It is named as if it were an entry INDEX below a
// parent MENU, hence 1_MENU_INDEX and the browse group 1_MENU, while the entries it links to have
// INDEX as their parent.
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

// Counts CR LF pairs, so a line ending in a bare line feed is not counted and lowers the total.
std::size_t countLines(const std::string& text)
{
    std::size_t lines = 0;
    // The search resumes two bytes on, behind the pair just found; resuming at the same place
    // would find it again without end.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

// Checks one menu in full, banner included. The sizes and line counts are fixed numbers, so they
// also notice a change made to the expected text itself.
TEST(Topics, FileAndHelpExampleByteForByte)
{
    Tree tree;
    const MENUNODE* file = tree.list({{"&File", {{"&Open...\tCtrl+O", {}}, {"E&xit", {}}}}, {"&Help", {{"&About", {}}}}});
    const std::string all = written(file, 1, true);

    const std::string banner = expected::banner();
    ASSERT_EQ(banner.size(), 172u);
    // Must be fatal: if the file were shorter than the banner, the substr below that skips it
    // would throw instead of reporting a difference.
    ASSERT_EQ(all.substr(0, banner.size()), banner);
    const std::string topics = all.substr(banner.size());
    // A topic has 17 lines plus 4 for each link. Index and File have two links each (25 and 25),
    // Help has one (21), and Open, Exit and About have none (17 each): 25 + 25 + 21 + 51 = 122.
    EXPECT_EQ(countLines(topics), 122u);
    EXPECT_EQ(countLines(exampleIndexTopic), 25u);

    // The tab before the shortcut becomes four spaces in the title, while the identifier
    // 1_File_OpenCtrlO drops it along with the dots and the plus sign.
    const std::string openTitle = "Open...    Ctrl+O";
    const std::string expected =
        exampleIndexTopic +
        topicBlock("1_INDEX_File", "File", "1_INDEX", {{"1_File_OpenCtrlO", openTitle}, {"1_File_Exit", "Exit"}}) +
        topicBlock("1_File_OpenCtrlO", openTitle, "1_File", {}) + topicBlock("1_File_Exit", "Exit", "1_File", {}) +
        topicBlock("1_INDEX_Help", "Help", "1_INDEX", {{"1_Help_About", "About"}}) +
        topicBlock("1_Help_About", "About", "1_Help", {});
    EXPECT_EQ(topics, expected);
}

// A null root is a valid menu without entries: the index topic is still written, without any /link
// paragraph. The number 7 shows that both the identifier and the browse group follow the menu's
// number.
TEST(Topics, EmptyMenuGivesTheIndexTopicAlone)
{
    const std::string expected = crlf("\n/topic 7_MENU_INDEX\n\n    /title INDEX\n    /keywords menu,INDEX\n"
                                      "    /browse 7_MENU,AUTO\n\n    /para \\sa150 \\brdrb \\brdrth\n"
                                      "    /text \\b\\fs40,INDEX\n    /endpara\n\n    /para\n"
                                      "    This topics tells about menu option \"INDEX\"\n    /endpara\n\n"
                                      "/endtopic\n\n");
    EXPECT_EQ(written(nullptr, 7), expected);
}

// `topics` is the complete file, as these cases are written without the banner.
struct TreeCase {
    const char* what;
    std::vector<Entry> menu;
    std::int64_t number;
    std::string topics;
};

std::vector<TreeCase> treeCases()
{
    // Holds quotes, a comma, braces and a backslash, characters that also occur in the help
    // source's own commands. The title must keep them as they are, while the identifier is reduced
    // to 100Zoomb.
    const std::string zoom = "100% \"Zoom\", {\\b}";
    // 255 characters that grow on output: with four spaces for each of the 254 tabs, the title has
    // 1 + 1016 = 1017, so a buffer sized by the menu text would be too short.
    const std::string wide = "A" + std::string(254, '\t');
    const std::string wideTitle = "A" + std::string(254 * 4, ' ');
    return {
        {"flat menu links every entry", {{"&Run", {}}, {"&Stop", {}}}, 1,
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_Run", "Run"}, {"1_INDEX_Stop", "Stop"}}) +
             topicBlock("1_INDEX_Run", "Run", "1_INDEX", {}) + topicBlock("1_INDEX_Stop", "Stop", "1_INDEX", {})},
        {"equal identifiers are written unchanged", {{"&File", {{"&New", {}}}}, {"File!", {{"&New", {}}}}}, 3,
         topicBlock("3_MENU_INDEX", "INDEX", "3_MENU", {{"3_INDEX_File", "File"}, {"3_INDEX_File", "File!"}}) +
             topicBlock("3_INDEX_File", "File", "3_INDEX", {{"3_File_New", "New"}}) +
             topicBlock("3_File_New", "New", "3_File", {}) +
             topicBlock("3_INDEX_File", "File!", "3_INDEX", {{"3_File_New", "New"}}) +
             topicBlock("3_File_New", "New", "3_File", {})},
        {"a text that cleans to nothing ends identifiers in an underscore", {{"...", {{"&Go", {}}}}}, 1,
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_", "..."}}) +
             topicBlock("1_INDEX_", "...", "1_INDEX", {{"1__Go", "Go"}}) + topicBlock("1__Go", "Go", "1_", {})},
        {"special characters and large numbers reach the file unchanged", {{zoom, {}}}, 32768,
         topicBlock("32768_MENU_INDEX", "INDEX", "32768_MENU", {{"32768_INDEX_100Zoomb", zoom}}) +
             topicBlock("32768_INDEX_100Zoomb", zoom, "32768_INDEX", {})},
        {"long titles are written whole", {{wide, {}}}, 1,
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_A", wideTitle}}) +
             topicBlock("1_INDEX_A", wideTitle, "1_INDEX", {})},
        {"texts that look like slot marks stay text", {{"{TITLE}", {{"{N}", {}}, {"{", {}}}}, {"{L}{P}", {}}}, 2,
         topicBlock("2_MENU_INDEX", "INDEX", "2_MENU", {{"2_INDEX_TITLE", "{TITLE}"}, {"2_INDEX_LP", "{L}{P}"}}) +
             topicBlock("2_INDEX_TITLE", "{TITLE}", "2_INDEX", {{"2_TITLE_N", "{N}"}, {"2_TITLE_", "{"}}) +
             topicBlock("2_TITLE_N", "{N}", "2_TITLE", {}) + topicBlock("2_TITLE_", "{", "2_TITLE", {}) +
             topicBlock("2_INDEX_LP", "{L}{P}", "2_INDEX", {})},
        {"every level below the top uses its own parent", {{"A", {{"B", {{"C", {{"D", {}}}}}}}}}, 1,
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_A", "A"}}) +
             topicBlock("1_INDEX_A", "A", "1_INDEX", {{"1_A_B", "B"}}) +
             topicBlock("1_A_B", "B", "1_A", {{"1_B_C", "C"}}) + topicBlock("1_B_C", "C", "1_B", {{"1_C_D", "D"}}) +
             topicBlock("1_C_D", "D", "1_C", {})},
    };
}

TEST(Topics, TopicsOfEachTree)
{
    // The vector returned by treeCases() lives until the loop ends, so `c` may refer into it.
    for (const TreeCase& c : treeCases()) {
        SCOPED_TRACE(c.what);
        Tree tree;
        EXPECT_EQ(written(tree.list(c.menu), c.number), c.topics);
    }
}

// `repeated` lists identifiers in the order in which their second topic is written, so B, A, A, B
// gives A before B. The comparison is of whole vectors, so order and count matter too.
struct RepeatCase {
    const char* what;
    std::vector<Entry> menu;
    std::vector<std::string> repeated;
    std::string topics; // written as they would be without the report
};

// Covers what counts as a repeat: full identifiers are compared, not titles or places in the tree.
// "Open" below File and below Edit differ, and so do 1_AB_C and 1_A_BC, though their letters run
// together alike; "Open" and "Open..." at the same level meet.
TEST(Topics, IdentifiersWrittenTwiceAreReportedOnceEach)
{
    // The expected topic of an entry with nothing below it. `browse` is the identifier without its
    // last part, such as 1_File for 1_File_Open.
    const auto leaf = [](const std::string& id, const std::string& title, const std::string& browse) {
        return topicBlock(id, title, browse, {});
    };
    const RepeatCase cases[] = {
        {"distinct identifiers", {{"&File", {{"&Open", {}}}}, {"&Edit", {{"&Open", {}}}}}, {},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_File", "File"}, {"1_INDEX_Edit", "Edit"}}) +
             topicBlock("1_INDEX_File", "File", "1_INDEX", {{"1_File_Open", "Open"}}) +
             leaf("1_File_Open", "Open", "1_File") +
             topicBlock("1_INDEX_Edit", "Edit", "1_INDEX", {{"1_Edit_Open", "Open"}}) +
             leaf("1_Edit_Open", "Open", "1_Edit")},
        {"two texts that clean alike", {{"&Open", {}}, {"Open...", {}}}, {"1_INDEX_Open"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_Open", "Open"}, {"1_INDEX_Open", "Open..."}}) +
             leaf("1_INDEX_Open", "Open", "1_INDEX") + leaf("1_INDEX_Open", "Open...", "1_INDEX")},
        {"equal entries below equal parents",
         {{"View", {{"Toolbar", {{"Show", {}}}}}}, {"Format", {{"Toolbar", {{"Show", {}}}}}}},
         {"1_Toolbar_Show"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_View", "View"}, {"1_INDEX_Format", "Format"}}) +
             topicBlock("1_INDEX_View", "View", "1_INDEX", {{"1_View_Toolbar", "Toolbar"}}) +
             topicBlock("1_View_Toolbar", "Toolbar", "1_View", {{"1_Toolbar_Show", "Show"}}) +
             leaf("1_Toolbar_Show", "Show", "1_Toolbar") +
             topicBlock("1_INDEX_Format", "Format", "1_INDEX", {{"1_Format_Toolbar", "Toolbar"}}) +
             topicBlock("1_Format_Toolbar", "Toolbar", "1_Format", {{"1_Toolbar_Show", "Show"}}) +
             leaf("1_Toolbar_Show", "Show", "1_Toolbar")},
        {"an entry that meets the index topic", {{"MENU", {{"INDEX", {}}}}}, {"1_MENU_INDEX"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_MENU", "MENU"}}) +
             topicBlock("1_INDEX_MENU", "MENU", "1_INDEX", {{"1_MENU_INDEX", "INDEX"}}) +
             leaf("1_MENU_INDEX", "INDEX", "1_MENU")},
        {"three times the same is said once", {{"A", {}}, {"A", {}}, {"&A", {}}}, {"1_INDEX_A"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_A", "A"}, {"1_INDEX_A", "A"}, {"1_INDEX_A", "A"}}) +
             leaf("1_INDEX_A", "A", "1_INDEX") + leaf("1_INDEX_A", "A", "1_INDEX") +
             leaf("1_INDEX_A", "A", "1_INDEX")},
        {"in the order the second topic is written",
         {{"B", {}}, {"A", {}}, {"A", {{"x", {}}}}, {"B", {}}}, {"1_INDEX_A", "1_INDEX_B"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU",
                    {{"1_INDEX_B", "B"}, {"1_INDEX_A", "A"}, {"1_INDEX_A", "A"}, {"1_INDEX_B", "B"}}) +
             leaf("1_INDEX_B", "B", "1_INDEX") + leaf("1_INDEX_A", "A", "1_INDEX") +
             topicBlock("1_INDEX_A", "A", "1_INDEX", {{"1_A_x", "x"}}) + leaf("1_A_x", "x", "1_A") +
             leaf("1_INDEX_B", "B", "1_INDEX")},
        {"parent and entry texts are kept apart", {{"AB", {{"C", {}}}}, {"A", {{"BC", {}}}}}, {},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", {{"1_INDEX_AB", "AB"}, {"1_INDEX_A", "A"}}) +
             topicBlock("1_INDEX_AB", "AB", "1_INDEX", {{"1_AB_C", "C"}}) + leaf("1_AB_C", "C", "1_AB") +
             topicBlock("1_INDEX_A", "A", "1_INDEX", {{"1_A_BC", "BC"}}) + leaf("1_A_BC", "BC", "1_A")},
        // The hash takes identifiers eight bytes at a time and then the
        // rest: one of 7 bytes is all rest, one of 20 has two words and a
        // rest. The titles differ in their first bytes, which the walk keeps
        // just behind the identifiers.
        {"identifiers of 7 and of 20 bytes",
         {{"Seven77", {}}, {"!Seven77", {}}, {"TwentyCharacters1234", {}}, {"!TwentyCharacters1234", {}}, {"Zed", {}}},
         {"1_INDEX_Seven77", "1_INDEX_TwentyCharacters1234"},
         topicBlock("1_MENU_INDEX", "INDEX", "1_MENU",
                    {{"1_INDEX_Seven77", "Seven77"},
                     {"1_INDEX_Seven77", "!Seven77"},
                     {"1_INDEX_TwentyCharacters1234", "TwentyCharacters1234"},
                     {"1_INDEX_TwentyCharacters1234", "!TwentyCharacters1234"},
                     {"1_INDEX_Zed", "Zed"}}) +
             leaf("1_INDEX_Seven77", "Seven77", "1_INDEX") + leaf("1_INDEX_Seven77", "!Seven77", "1_INDEX") +
             leaf("1_INDEX_TwentyCharacters1234", "TwentyCharacters1234", "1_INDEX") +
             leaf("1_INDEX_TwentyCharacters1234", "!TwentyCharacters1234", "1_INDEX") +
             leaf("1_INDEX_Zed", "Zed", "1_INDEX")},
    };
    // A table that grows several times on the way: the repeats of the first
    // and the last name are found, and the first name, repeated before the
    // table grew, is not reported again when it comes a third time.
    std::vector<Entry> many;
    // Identifier and title of each entry in menu order, the form topicBlock takes for the links of
    // the index topic.
    std::vector<std::pair<std::string, std::string>> manyLinks;
    std::string manyTopics;
    std::vector<int> numbers(1001);
    // Filling starts at the second element and the first stays 0, so the sequence begins 0, 0, 1,
    // 2 and runs to 999. Entry 0 is thus repeated at once, while few names have been seen.
    std::iota(numbers.begin() + 1, numbers.end(), 0);
    // The third 0 must stay unreported, and the second 999 is a repeat of the last new name. That
    // makes 1003 entries and two reports, 0 before 999.
    numbers.push_back(0);
    numbers.push_back(999);
    for (const int i : numbers) {
        const std::string text = "Entry " + std::to_string(i);
        many.push_back({text, {}});
        manyLinks.emplace_back("1_INDEX_Entry" + std::to_string(i), text);
        // Uses the identifier just added to manyLinks, so each link and its topic cannot drift
        // apart.
        manyTopics += leaf(manyLinks.back().first, text, "1_INDEX");
    }
    // Copied into a vector because the array cannot take the generated case.
    std::vector<RepeatCase> all(std::begin(cases), std::end(cases));
    // The index topic goes in front here, after the loop, because its links are complete only
    // then.
    all.push_back({"among a thousand names", many, {"1_INDEX_Entry0", "1_INDEX_Entry999"},
                   topicBlock("1_MENU_INDEX", "INDEX", "1_MENU", manyLinks) + manyTopics});
    for (const RepeatCase& c : all) {
        SCOPED_TRACE(c.what);
        Tree tree;
        const Written result = writtenWithRepeats(tree.list(c.menu), 1);
        EXPECT_EQ(result.repeatedIds, c.repeated);
        // Checked next to the report so that finding a repeat neither drops nor renames a topic.
        EXPECT_EQ(result.text, c.topics);
    }
}

} // namespace
