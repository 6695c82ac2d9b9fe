// Whole runs of `kvmenu --update`, and the plain run's refusal of a help
// source that holds the author's text: what the author wrote is never lost,
// and everything kvmenu writes is made afresh.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using nebuild::command;
using nebuild::popup;
using testfiles::crlf;

// The text after the first `marker` that follows `topic`, found in `text`.
std::size_t placeAfter(const std::string& text, const std::string& topic, const std::string& marker)
{
    const std::size_t at = text.find(marker, text.find("/topic " + topic + "\r\n"));
    EXPECT_NE(at, std::string::npos) << topic << " has no " << marker;
    return at + marker.size();
}

void insertAfter(std::string& text, const std::string& topic, const std::string& marker, const std::string& lines)
{
    text.insert(placeAfter(text, topic, marker), crlf(lines));
}

// The lines of the topic `id` of `text`, from its "/topic" line to the next.
std::string topicRange(const std::string& text, const std::string& id)
{
    const std::size_t start = text.find("/topic " + id + "\r\n");
    const std::size_t end = text.find("/topic ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const std::string placeholderEnd = "\"\r\n    /endpara\r\n\r\n";
const std::string keptHeadingLine = "// Kept by kvmenu --update: topics whose menu entries are gone";
const std::string keptHeading = keptHeadingLine + "\r\n\r\n";

class Update : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    // The help source a fresh run writes for a program of `menu`.
    std::string freshRun(const std::vector<nebuild::Item>& menu) { return freshRunOfMenus({menu}); }

    toolrun::Outcome update(const std::vector<nebuild::Item>& menu) { return updateToMenus({menu}); }

    // The same for a program of several menu resources, in their order.
    std::string freshRunOfMenus(const std::vector<std::vector<nebuild::Item>>& menus)
    {
        testfiles::writeFile(dir.path / "FRESH.EXE", nebuild::exeWithMenus(templatesOf(menus)));
        fs::remove(dir.path / "FRESH.kvh");
        EXPECT_EQ(toolrun::runCase({{"FRESH.EXE", "FRESH.kvh"}, dir.path}).exitStatus, 0);
        std::string text = testfiles::readFile(dir.path / "FRESH.kvh");
        fs::remove(dir.path / "FRESH.EXE");
        fs::remove(dir.path / "FRESH.kvh");
        return text;
    }

    toolrun::Outcome updateToMenus(const std::vector<std::vector<nebuild::Item>>& menus)
    {
        testfiles::writeFile(dir.path / "PROG.EXE", nebuild::exeWithMenus(templatesOf(menus)));
        return toolrun::runCase({{"--update", "PROG.EXE", "PROG.kvh"}, dir.path});
    }

private:
    static std::vector<nebuild::Bytes> templatesOf(const std::vector<std::vector<nebuild::Item>>& menus)
    {
        std::vector<nebuild::Bytes> templates;
        for (const std::vector<nebuild::Item>& menu : menus)
            templates.push_back(nebuild::menuTemplate(menu));
        return templates;
    }
};

const std::vector<nebuild::Item> editor = {
    popup("&File", {command("&Open...\tCtrl+O"), command("&Save"), popup("&Recent", {command("One"), command("Two")}),
                    command("E&xit")}),
    popup("&Help", {command("&About")}),
};

// The editor's help source as an author has filled it in: words before the
// first topic, paragraphs of their own in topics (with kvmenu's directives
// in them, a link of their own too), and a note between two topics.
std::string editedEditor(std::string text)
{
    text.insert(0, crlf("Notes of the author, before the banner.\n"));
    insertAfter(text, "1_File_OpenCtrlO", placeholderEnd,
                "    /para\n    Opens a file you choose.\n    /endpara\n\n");
    insertAfter(text, "1_INDEX_File", "    /link 1_File_Exit,Exit\r\n    /endpara\r\n\r\n",
                "    /para\n    /link 1_INDEX_Help,Help\n    /endpara\n\n");
    insertAfter(text, "1_File_Save", "/endtopic\r\n", "// a note between two topics\n");
    insertAfter(text, "1_Help_About", "    /title About\r\n", "    Written by nobody in particular.\n");
    return text + crlf("The last words.\n");
}

TEST_F(Update, SameProgramGivesTheEditedFileBack)
{
    const std::string edited = editedEditor(freshRun(editor));
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const toolrun::Outcome outcome = update(editor);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);
    }
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"PROG.EXE", "PROG.kvh"}));
}

TEST_F(Update, LinesEndingInLfAloneAreTheSameLines)
{
    const std::string edited = editedEditor(freshRun(editor));
    std::string unix = edited;
    unix.erase(std::remove(unix.begin(), unix.end(), '\r'), unix.end());
    // And the last line without its line end.
    unix.pop_back();
    testfiles::writeFile(dir.path / "PROG.kvh", unix);
    EXPECT_EQ(update(editor).exitStatus, 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);
}

TEST_F(Update, OldFileWithoutTheAuthorsTextBecomesTheFreshOne)
{
    const std::string fresh = freshRun(editor);
    const std::string otherProgram = freshRun({popup("&Game", {command("&New"), command("&Quit")})});
    struct Case {
        const char* what;
        std::optional<std::string> old; // none: no file
    };
    const Case cases[] = {
        {"no file yet", std::nullopt},
        {"an empty file", ""},
        {"the same program's", fresh},
        {"another program's", otherProgram},
        {"one cut short by a stopped run", otherProgram.substr(0, 700)},
        {"one of LF line ends", [&] {
             std::string unix = otherProgram;
             unix.erase(std::remove(unix.begin(), unix.end(), '\r'), unix.end());
             return unix;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.path / "PROG.kvh");
        if (c.old)
            testfiles::writeFile(dir.path / "PROG.kvh", *c.old);
        const toolrun::Outcome outcome = update(editor);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), fresh);
    }
}

TEST_F(Update, NextVersionKeepsTheWordsAndAddsTheNewTopics)
{
    // Version 2 renames Open's text (its identifier stays), adds Save All
    // under File and Index under Help, and drops Print.
    const std::vector<nebuild::Item> first = {
        popup("&File", {command("&Open..."), command("&Print"), command("E&xit")}),
        popup("&Help", {command("&About")}),
    };
    const std::vector<nebuild::Item> second = {
        popup("&File", {command("&Open"), command("Save &All"), command("E&xit")}),
        popup("&Help", {command("&About"), command("&Index")}),
    };
    // Words in the topic of File too, whose links change.
    std::string old = freshRun(first);
    insertAfter(old, "1_INDEX_File", placeholderEnd, "    All about files.\n");
    insertAfter(old, "1_File_Open", placeholderEnd, "    /para\n    Opens a file you choose.\n    /endpara\n\n");
    insertAfter(old, "1_File_Print", placeholderEnd, "    /para\n    Prints the file.\n    /endpara\n\n");
    testfiles::writeFile(dir.path / "PROG.kvh", old);

    std::string expected = freshRun(second);
    insertAfter(expected, "1_INDEX_File", placeholderEnd, "    All about files.\n");
    insertAfter(expected, "1_File_Open", placeholderEnd, "    /para\n    Opens a file you choose.\n    /endpara\n\n");
    expected += keptHeading + topicRange(old, "1_File_Print");

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const toolrun::Outcome outcome = update(second);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole("PROG.EXE", "PROG.kvh",
                                          "Warning: topic 1_File_Print is no longer in the menus; it is kept at the end\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
    }
    // Print back in the menus: its kept topic takes its place again, and
    // nothing is kept at the end.
    const toolrun::Outcome back = update(first);
    EXPECT_EQ(back.exitStatus, 0);
    std::string again = freshRun(first);
    insertAfter(again, "1_INDEX_File", placeholderEnd, "    All about files.\n");
    insertAfter(again, "1_File_Open", placeholderEnd, "    /para\n    Opens a file you choose.\n    /endpara\n\n");
    insertAfter(again, "1_File_Print", placeholderEnd, "    /para\n    Prints the file.\n    /endpara\n\n");
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), again);
}

TEST_F(Update, GoneTopicWithoutTheAuthorsTextIsDropped)
{
    testfiles::writeFile(dir.path / "PROG.kvh", freshRun({popup("&File", {command("&Print"), command("E&xit")})}));
    const std::vector<nebuild::Item> second = {popup("&File", {command("E&xit")})};
    const toolrun::Outcome outcome = update(second);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), freshRun(second));
}

TEST_F(Update, TopicsOfOneNameAreMatchedInTheirOrder)
{
    // "&Open" and "Open..." give two topics 1_File_Open: the author's words
    // in the second stay in the second.
    const std::vector<nebuild::Item> menu = {popup("&File", {command("&Open"), command("Open...")})};
    std::string old = freshRun(menu);
    const std::size_t second = old.find("/topic 1_File_Open", old.find("/topic 1_File_Open") + 1);
    ASSERT_NE(second, std::string::npos);
    const std::size_t at = old.find(placeholderEnd, second) + placeholderEnd.size();
    old.insert(at, crlf("    Words for the second.\n"));
    testfiles::writeFile(dir.path / "PROG.kvh", old);
    const toolrun::Outcome outcome = update(menu);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), old);
}

TEST_F(Update, ReplacedPlaceholderComesBackBesideTheWords)
{
    // The author's words where kvmenu's placeholder was: kvmenu's lines are
    // made afresh, so the placeholder comes back, after the words, inside
    // the same paragraph.
    const std::vector<nebuild::Item> menu = {popup("&File", {command("E&xit")})};
    const std::string fresh = freshRun(menu);
    std::string old = fresh;
    const std::string placeholder = "    This topics tells about menu option \"Exit\"\r\n";
    old.replace(old.find(placeholder), placeholder.size(), crlf("    Ends the program.\n"));
    testfiles::writeFile(dir.path / "PROG.kvh", old);
    EXPECT_EQ(update(menu).exitStatus, 0);
    std::string expected = fresh;
    expected.insert(placeAfter(expected, "1_File_Exit", "    This topics tells about menu option \"Exit\"\r\n") -
                        placeholder.size(),
                    crlf("    Ends the program.\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
}

// An edit of the author's to the editor's help source.
struct AuthorsEdit {
    const char* what;
    std::function<void(std::string&)> edit;
};

TEST_F(Update, SameProgramGivesEveryEditBack)
{
    const std::string groupOfSave = "    /para\n    /link 1_File_Save,Save\n    /endpara\n\n";
    const std::string kvmenusGroupOfSave = crlf(groupOfSave);
    // "&Open" inside "&Open": the topic 1_Open_Open, whose links would lead
    // to 1_Open_L, among them its own name.
    const std::vector<nebuild::Item> openInOpen = {popup("&Open", {command("&Open"), command("&Close")})};
    struct Case {
        const char* what;
        std::vector<nebuild::Item> menu;
        std::function<void(std::string&)> edit;
    };
    const Case cases[] = {
        {"a paragraph of the author's that links to a topic below", editor,
         [](std::string& text) {
             insertAfter(text, "1_INDEX_File", placeholderEnd, "    /para\n    /link 1_File_Open,Open\n    /endpara\n");
         }},
        {"a link group of the author's among kvmenu's, to a topic below that the menus never had", editor,
         [&](std::string& text) {
             insertAfter(text, "1_INDEX_File", kvmenusGroupOfSave,
                         "    /para\n    /link 1_File_Print,Print\n    /endpara\n\n");
         }},
        {"a link group of the author's to a topic that its identifier puts below", openInOpen,
         [](std::string& text) {
             insertAfter(text, "1_Open_Open", placeholderEnd, "    /para\n    /link 1_Open_Close,Close\n    /endpara\n\n");
         }},
        {"a paragraph of the author's that links to an entry kvmenu links to as well", editor,
         [](std::string& text) {
             insertAfter(text, "1_INDEX_File", placeholderEnd, "    /para\n    /link 1_File_Save,Save\n    /endpara\n");
         }},
        {"a copy of one of kvmenu's link groups, in a topic with no other line of the author's", editor,
         [&](std::string& text) { insertAfter(text, "1_INDEX_File", kvmenusGroupOfSave, groupOfSave); }},
        {"a byte order mark before the banner", editor, [](std::string& text) { text.insert(0, "\xEF\xBB\xBF"); }},
        {"an empty line of the author's below the banner", editor,
         [](std::string& text) { text.insert(text.find("\r\n\r\n") + 2, "\r\n"); }},
        {"empty lines of the author's at the end of a topic", editor,
         [](std::string& text) { insertAfter(text, "1_File_Save", "/endtopic\r\n\r\n", "\n\n"); }},
        {"a line of the author's between two topics, with an empty line under it", editor,
         [](std::string& text) { insertAfter(text, "1_File_Save", "/endtopic\r\n\r\n", "    Words.\n\n"); }},
        {"empty lines of the author's at the end of the file", editor, [](std::string& text) { text += "\r\n\r\n"; }},
        {"an empty line of the author's between two of kvmenu's link groups", editor,
         [&](std::string& text) { insertAfter(text, "1_INDEX_File", kvmenusGroupOfSave, "\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string edited = freshRun(c.menu);
        c.edit(edited);
        testfiles::writeFile(dir.path / "PROG.kvh", edited);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const toolrun::Outcome outcome = update(c.menu);
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
            EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);
        }
    }
}

// File's entries in another order, one of them gone and one new: kvmenu's
// lines as a fresh run writes them, the author's where they stood.
TEST_F(Update, ReorderedEntriesAreLinkedOnceInTheirNewOrder)
{
    const std::vector<nebuild::Item> first = {popup("&File", {command("&Open"), command("&Save"), command("E&xit")})};
    struct Case {
        const char* what;
        std::vector<nebuild::Item> second;
        std::string authorsLines; // after the placeholder of File's topic
    };
    const Case cases[] = {
        {"a paragraph of words",
         {popup("&File", {command("E&xit"), command("&Open"), command("&Save")})},
         "    /para\n    Files are kept where you choose.\n    /endpara\n\n"},
        {"a paragraph that links to an entry",
         {popup("&File", {command("E&xit"), command("&Open"), command("&Save")})},
         "    /para\n    /link 1_File_Open,Open\n    /endpara\n"},
        {"a paragraph of words, with an entry gone and one new",
         {popup("&File", {command("E&xit"), command("&New"), command("&Open")})},
         "    /para\n    Files are kept where you choose.\n    /endpara\n\n"},
        {"a line of words, entries reversed",
         {popup("&File", {command("E&xit"), command("&Save"), command("&Open")})},
         "    Files are kept where you choose.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = freshRun(first);
        insertAfter(old, "1_INDEX_File", placeholderEnd, c.authorsLines);
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        std::string expected = freshRun(c.second);
        insertAfter(expected, "1_INDEX_File", placeholderEnd, c.authorsLines);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const toolrun::Outcome outcome = update(c.second);
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
            EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
        }
    }
}

TEST_F(Update, SecondUpdateWithTheSameProgramGivesTheSameBytes)
{
    // Edits that an update does not give back as they are (kvmenu's own
    // lines changed or deleted), and a program whose entries moved.
    const std::vector<nebuild::Item> first = {
        popup("&File", {command("&New"), command("&Open"), command("&Save"), command("E&xit")})};
    const std::vector<nebuild::Item> second = {
        popup("&File", {command("&Open"), command("&New"), command("E&xit"), command("Save &As")})};
    const AuthorsEdit edits[] = {
        {"a line of the author's in a topic whose links moved",
         [](std::string& text) { insertAfter(text, "1_INDEX_File", "    /title File\r\n", "    Words.\n"); }},
        {"kvmenu's keywords line deleted from a topic whose links moved",
         [](std::string& text) {
             const std::string keywords = "    /keywords menu,File\r\n";
             text.erase(text.find(keywords), keywords.size());
         }},
        {"kvmenu's empty line deleted after a link that moved",
         [](std::string& text) {
             const std::size_t at = placeAfter(text, "1_INDEX_File", "    /link 1_File_New,New\r\n    /endpara\r\n");
             text.erase(at, 2);
         }},
        {"a link line of the author's to an entry that moved, in kvmenu's head",
         [](std::string& text) { insertAfter(text, "1_INDEX_File", "    /title File\r\n", "    /link 1_File_New,New\n"); }},
        {"a line of the author's inside the link group of an entry that is gone",
         [](std::string& text) { insertAfter(text, "1_INDEX_File", "    /link 1_File_Save,Save\r\n", "    Words.\n"); }},
        {"the kept topics' heading inside the link group of an entry that is gone",
         [](std::string& text) {
             insertAfter(text, "1_INDEX_File", "    /link 1_File_Save,Save\r\n", keptHeadingLine + "\n");
         }},
        {"the kept topics' heading after the link group of an entry that is gone",
         [](std::string& text) {
             insertAfter(text, "1_INDEX_File", "    /link 1_File_Save,Save\r\n    /endpara\r\n\r\n",
                         keptHeadingLine + "\n");
         }},
        {"the kept topics' heading inside the topic of an entry that is gone",
         [](std::string& text) {
             insertAfter(text, "1_File_Save", "    /title Save\r\n", keptHeadingLine + "\n");
         }},
    };
    for (const AuthorsEdit& e : edits) {
        SCOPED_TRACE(e.what);
        std::string old = freshRun(first);
        e.edit(old);
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        ASSERT_EQ(update(second).exitStatus, 0);
        const std::string once = testfiles::readFile(dir.path / "PROG.kvh");
        const toolrun::Outcome again = update(second);
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), once);
    }
}

TEST_F(Update, KeptTopicIsNamedByItsWholeIdentifier)
{
    const std::string fresh = freshRun(editor);
    // A topic of the author's whose "/topic" line is longer than what a
    // line reader keeps of a line.
    const std::string longId = "1_File_" + std::string(5000, 'x');
    const std::string longTopic = crlf("/topic " + longId + "\n\n    /para\n    Words.\n    /endpara\n\n/endtopic\n\n");
    // One of kvmenu's topics, its identifier changed by the author: the
    // topic is the author's now, and kvmenu's comes back beside it.
    const std::string changedId = "1_File_Save (see Save As)";
    std::string changed = fresh;
    changed.replace(changed.find("/topic 1_File_Save\r\n"), 18, "/topic " + changedId);
    struct Case {
        const char* what;
        std::string old;
        std::string id;
        std::string expected;
    };
    const Case cases[] = {
        {"a long identifier", fresh + longTopic, longId, fresh + keptHeading + longTopic},
        {"an identifier that kvmenu does not make", changed, changedId,
         fresh + keptHeading + topicRange(changed, changedId)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "PROG.kvh", c.old);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const toolrun::Outcome outcome = update(editor);
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.errorStream,
                      toolrun::goodRunConsole("PROG.EXE", "PROG.kvh",
                                              "Warning: topic " + c.id + " is no longer in the menus; it is kept at the end\n"));
            EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), c.expected);
        }
    }
}

TEST_F(Update, ChangedBannerLineComesBackBesideTheWholeBanner)
{
    // The author's words on the banner's first line: that line is the
    // author's now, and kvmenu's banner is written once, whole, below it.
    const std::string fresh = freshRun(editor);
    const std::string bannerLine = "/////////////////////////////////////////////////";
    std::string old = fresh;
    old.insert(bannerLine.size(), "  Notes of mine.");
    testfiles::writeFile(dir.path / "PROG.kvh", old);
    EXPECT_EQ(update(editor).exitStatus, 0);
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), bannerLine + "  Notes of mine.\r\n" + fresh);
}

TEST_F(Update, FailedRunLeavesTheOldFileAsItWas)
{
    const std::string edited = editedEditor(freshRun(editor));
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    nebuild::Bytes cut = nebuild::exeWithMenus({nebuild::goMenu()});
    cut.resize(30);
    testfiles::writeFile(dir.path / "PROG.EXE", cut);
    const toolrun::Outcome outcome = toolrun::runCase({{"--update", "PROG.EXE", "PROG.kvh"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() + crlf("Processing file PROG.EXE ...\nError: could not read exe header.\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"PROG.EXE", "PROG.kvh"}));
}

TEST_F(Update, PlainRunRefusesTheAuthorsTextAndForceWritesOverIt)
{
    const std::string fresh = freshRun(editor);
    const std::string edited = editedEditor(fresh);
    testfiles::writeFile(dir.path / "PROG.EXE", nebuild::exeWithMenus({nebuild::menuTemplate(editor)}));
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    const toolrun::Outcome refused = toolrun::runCase({{"PROG.EXE", "PROG.kvh"}, dir.path});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.errorStream,
              toolrun::expectedNotice() +
                  crlf("Error: output file PROG.kvh holds text that kvmenu did not write, exiting . . .\n"
                       "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);

    const toolrun::Outcome forced = toolrun::runCase({{"--force", "PROG.EXE", "PROG.kvh"}, dir.path});
    EXPECT_EQ(forced.exitStatus, 0);
    EXPECT_EQ(forced.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), fresh);

    // Never the input, nor a program, whatever is asked.
    testfiles::writeFile(dir.path / "OTHER.EXE", "MZ of another program");
    for (const std::string& option : {std::string("--force"), std::string("--update")}) {
        SCOPED_TRACE(option);
        const toolrun::Outcome program = toolrun::runCase({{option, "PROG.EXE", "OTHER.EXE"}, dir.path});
        EXPECT_EQ(program.exitStatus, 1);
        EXPECT_EQ(program.errorStream,
                  toolrun::expectedNotice() + crlf("Error: output file OTHER.EXE is an executable, exiting . . .\n"));
        const toolrun::Outcome input = toolrun::runCase({{option, "PROG.EXE", "PROG.EXE"}, dir.path});
        EXPECT_EQ(input.exitStatus, 1);
        EXPECT_EQ(input.errorStream,
                  toolrun::expectedNotice() + crlf("Error: output file PROG.EXE is the input file, exiting . . .\n"));
    }
    EXPECT_EQ(testfiles::readFile(dir.path / "OTHER.EXE"), "MZ of another program");
}

// A program rebuilt with its menu resources in another order: every
// identifier changes in its menu number alone, and the author's words
// follow the menu they were written for.
TEST_F(Update, WordsFollowTheirMenuToItsNewNumber)
{
    using Menu = std::vector<nebuild::Item>;
    const Menu file = {popup("&File", {command("&New"), command("&Open"), command("E&xit")})};
    const Menu view = {popup("&View", {command("&Zoom"), command("&Grid")}), popup("&Help", {command("&About")})};
    const Menu tools = {popup("&Tools", {command("&Pen"), command("&Brush")})};
    // Its File popup has an Open too, which the menu that takes its
    // number has.
    const Menu game = {popup("&Game", {command("&New"), command("&Quit")}), popup("&File", {command("&Open")})};
    // As the MDI demonstration program has them: the File popup of the
    // first menu is in the second one too, which has more.
    const Menu mdiInit = {popup("&File", {command("&New Hello"), command("New &Rect"), command("E&xit")})};
    const Menu mdiHello = {popup("&File", {command("&New Hello"), command("New &Rect"), command("E&xit")}),
                           popup("&Color", {command("&Black"), command("&Red")}),
                           popup("&Window", {command("&Cascade"), command("&Tile")})};
    const Menu fileGrown = {popup("&File", {command("&New"), command("&Open"), command("&Save"), command("E&xit")})};
    const Menu fileGrownAgain = {
        popup("&File", {command("&New"), command("&Open"), command("&Save"), command("&Print"), command("E&xit")})};
    const Menu fileGrownMost = {popup("&File", {command("&New"), command("&Open"), command("&Save"), command("&Print"),
                                                command("&Quick Print"), command("E&xit")})};

    // Words put in the old topic `before` and found in the new `after`
    // (none: the topic is kept at the end).
    struct Words {
        std::string before;
        std::string after;
        std::string lines;
    };
    struct Case {
        const char* what;
        std::vector<Menu> first;
        std::vector<Menu> second;
        std::vector<Words> words;
        std::string notes;
    };
    const Case cases[] = {
        {"two menus swapped",
         {file, view},
         {view, file},
         {{"1_MENU_INDEX", "2_MENU_INDEX", "    The menu of files.\n"},
          {"1_INDEX_File", "2_INDEX_File", "    All about files.\n"},
          {"1_File_Open", "2_File_Open", "    /para\n    Opens a file you choose.\n    /endpara\n\n"},
          {"2_INDEX_View", "1_INDEX_View", "    All about views.\n"},
          {"2_Help_About", "1_Help_About", "    Written by nobody in particular.\n"}},
         "Note: the topics of menu 1 are now those of menu 2\n"
         "Note: the topics of menu 2 are now those of menu 1\n"},
        {"three menus rotated",
         {file, view, tools},
         {tools, file, view},
         {{"1_File_Exit", "2_File_Exit", "    Ends the program.\n"},
          {"2_View_Zoom", "3_View_Zoom", "    Makes it bigger.\n"},
          {"3_INDEX_Tools", "1_INDEX_Tools", "    All about tools.\n"},
          {"3_Tools_Pen", "1_Tools_Pen", "    Draws thin lines.\n"}},
         "Note: the topics of menu 1 are now those of menu 2\n"
         "Note: the topics of menu 2 are now those of menu 3\n"
         "Note: the topics of menu 3 are now those of menu 1\n"},
        {"menus that share a popup, swapped",
         {mdiInit, mdiHello},
         {mdiHello, mdiInit},
         {{"1_File_NewHello", "2_File_NewHello", "    Opens a Hello window from the first menu.\n"},
          {"2_File_NewHello", "1_File_NewHello", "    Opens a Hello window from the window's menu.\n"},
          {"1_INDEX_File", "2_INDEX_File", "    Files, before any window is open.\n"},
          {"2_Window_Cascade", "1_Window_Cascade", "    Puts the windows one over the other.\n"}},
         "Note: the topics of menu 1 are now those of menu 2\n"
         "Note: the topics of menu 2 are now those of menu 1\n"},
        // Nothing in the help source tells two menus of the same topics
        // apart, so each keeps its number, and its words stay with it.
        {"menus of the same topics, swapped",
         {file, file},
         {file, file},
         {{"1_File_Open", "1_File_Open", "    Opens from the first menu.\n"},
          {"2_File_Open", "2_File_Open", "    Opens from the second menu.\n"}},
         ""},
        {"the first menu gone, the others one number up",
         {game, file, view},
         {file, view},
         {{"1_Game_New", "", "    Starts a game.\n"},
          {"1_File_Open", "", "    Opens a saved game.\n"},
          {"2_File_Open", "1_File_Open", "    Opens a file you choose.\n"},
          {"3_View_Grid", "2_View_Grid", "    Shows the grid.\n"}},
         "Note: the topics of menu 2 are now those of menu 1\n"
         "Note: the topics of menu 3 are now those of menu 2\n"},
        // Of two menus of the same topics, the second keeps its number,
        // and the first takes the one that is left.
        {"menus of the same topics, another menu put first",
         {file, file},
         {view, file, file},
         {{"1_File_Open", "3_File_Open", "    Opens from the first menu.\n"},
          {"2_File_Open", "2_File_Open", "    Opens from the second menu.\n"}},
         "Note: the topics of menu 1 are now those of menu 3\n"},
        {"nothing moved, an entry added",
         {file, view},
         {fileGrown, view},
         {{"1_File_Open", "1_File_Open", "    Opens a file you choose.\n"},
          {"2_View_Zoom", "2_View_Zoom", "    Makes it bigger.\n"}},
         ""},
        // The second menu of the old file is what the first one is now, but
        // the first one still has all its topics: it grew, nothing moved.
        {"a menu that grew into what the next one was",
         {file, fileGrown},
         {fileGrown, fileGrownAgain},
         {{"1_File_Open", "1_File_Open", "    Opens from the first menu.\n"},
          {"2_File_Save", "2_File_Save", "    Saves from the second menu.\n"}},
         ""},
        // Each menu grew by an entry: the old first menu is now the second
        // one, the old third the first; but every old menu still has all
        // its topics in the menu of its number, so nothing moves.
        {"menus that each grew into what another one was",
         {fileGrown, file, fileGrownAgain},
         {fileGrownAgain, fileGrown, fileGrownMost},
         {{"1_File_Save", "1_File_Save", "    Saves from the first menu.\n"},
          {"2_File_Open", "2_File_Open", "    Opens from the second menu.\n"},
          {"3_File_Print", "3_File_Print", "    Prints from the third menu.\n"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = freshRunOfMenus(c.first);
        std::string expected = freshRunOfMenus(c.second);
        std::string kept;
        std::string warnings = c.notes;
        for (const Words& words : c.words)
            insertAfter(old, words.before, placeholderEnd, words.lines);
        for (const Words& words : c.words) {
            if (!words.after.empty()) {
                insertAfter(expected, words.after, placeholderEnd, words.lines);
                continue;
            }
            kept += topicRange(old, words.before);
            warnings += "Warning: topic " + words.before + " is no longer in the menus; it is kept at the end\n";
        }
        if (!kept.empty())
            expected += keptHeading + kept;
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        const toolrun::Outcome outcome = updateToMenus(c.second);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh", warnings));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
        // The update's own file is in the new numbers: nothing moves again.
        const toolrun::Outcome again = updateToMenus(c.second);
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_EQ(again.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh", warnings.substr(c.notes.size())));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
    }
}

TEST_F(Update, TopicKeptByAnEarlierUpdateDoesNotHoldItsMenuBack)
{
    // The first update kept Print's topic at the end; the program's menus
    // are then swapped. Print is no entry of the menu, so the menu is still
    // seen to move, and the kept topic stays at the end as it stood.
    using Menu = std::vector<nebuild::Item>;
    const Menu withPrint = {popup("&File", {command("&Open"), command("&Print")})};
    const Menu file = {popup("&File", {command("&Open")})};
    const Menu view = {popup("&View", {command("&Zoom")})};
    std::string first = freshRunOfMenus({withPrint, view});
    insertAfter(first, "1_File_Print", placeholderEnd, "    Prints the file.\n");
    std::string old = freshRunOfMenus({file, view});
    insertAfter(old, "1_File_Open", placeholderEnd, "    Opens a file you choose.\n");
    const std::string keptPart = keptHeading + topicRange(first, "1_File_Print");
    old += keptPart;
    testfiles::writeFile(dir.path / "PROG.kvh", old);

    std::string expected = freshRunOfMenus({view, file});
    insertAfter(expected, "2_File_Open", placeholderEnd, "    Opens a file you choose.\n");
    expected += keptPart;
    const toolrun::Outcome outcome = updateToMenus({view, file});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::goodRunConsole("PROG.EXE", "PROG.kvh",
                                      "Note: the topics of menu 1 are now those of menu 2\n"
                                      "Note: the topics of menu 2 are now those of menu 1\n"
                                      "Warning: topic 1_File_Print is no longer in the menus; "
                                      "it is kept at the end\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
}

// The two versions of a small editor: the second with Open's dots gone,
// Save All new, Print gone and an Index under Help.
const std::vector<nebuild::Item> editorOne = {
    popup("&File", {command("&Open...\tCtrl+O"), command("&Save\tCtrl+S"), command("&Print"), command("E&xit")}),
    popup("&Edit", {command("Cu&t\tCtrl+X"), command("&Copy\tCtrl+C"), command("&Paste\tCtrl+V")}),
    popup("&Help", {command("&About")}),
};
const std::vector<nebuild::Item> editorTwo = {
    popup("&File", {command("&Open\tCtrl+O"), command("&Save\tCtrl+S"), command("Save &All"), command("E&xit")}),
    popup("&Edit", {command("Cu&t\tCtrl+X"), command("&Copy\tCtrl+C"), command("&Paste\tCtrl+V")}),
    popup("&Help", {command("&Index"), command("&About")}),
};

TEST_F(Update, AuthorsLinesBesideKvmenusLandmarksComeBackOnce)
{
    // Lines of the author's put where only kvmenu's lines stand around them:
    // the same program gives the file back, and the next version gives its
    // fresh file with each of them once, beside the same line.
    struct Case {
        const char* what;
        std::function<std::size_t(const std::string&)> place; // where the lines go
        std::string lines;
    };
    const auto after = [](const std::string& marker) {
        return [marker](const std::string& text) {
            const std::size_t at = text.find(marker);
            EXPECT_NE(at, std::string::npos) << marker;
            return at + marker.size();
        };
    };
    const auto afterInTopic = [](const std::string& topic, const std::string& marker) {
        return [topic, marker](const std::string& text) { return placeAfter(text, topic, marker); };
    };
    const Case cases[] = {
        {"a line right after the banner's first line", after("/////////////////////////////////////////////////\r\n"),
         crlf("// Help for the editor, by its author.\n")},
        {"a line right after a topic line", after("/topic 1_File_SaveCtrlS\r\n"), crlf("    Saves the file.\n")},
        {"a line before the first topic of 65,537 bytes", after("\r\n\r\n\r\n"),
         crlf("//" + std::string(65535, 'n') + "\n")},
        {"a line of 4,097 bytes in a topic", afterInTopic("1_Edit_CopyCtrlC", placeholderEnd),
         crlf("//" + std::string(4095, 'a') + "\n")},
        {"a line of 70,000 bytes in a topic", afterInTopic("1_Edit_CutCtrlX", placeholderEnd),
         crlf("    " + std::string(69996, 'w') + "\n")},
        {"a paragraph in the topic that links to the gone entry", afterInTopic("1_INDEX_File", placeholderEnd),
         crlf("    /para\n    Opens, saves and prints.\n    /endpara\n\n")},
        // Open's link is to the same topic in both versions, with another text.
        {"a line right after a link whose text changes",
         [](const std::string& text) { return text.find("\r\n", placeAfter(text, "1_INDEX_File", "    /link 1_File_OpenCtrlO,")) + 2; },
         crlf("    Opens a file you choose.\n")},
    };
    const std::string freshOne = freshRun(editorOne);
    const std::string freshTwo = freshRun(editorTwo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string edited = freshOne;
        const std::size_t at = c.place(edited);
        edited.insert(at, c.lines);
        testfiles::writeFile(dir.path / "PROG.kvh", edited);
        toolrun::Outcome outcome = update(editorOne);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(testfiles::readFile(dir.path / "PROG.kvh") == edited) << "the same program changed the file";
        outcome = update(editorTwo);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
        std::string updated = testfiles::readFile(dir.path / "PROG.kvh");
        const std::size_t words = updated.find(c.lines);
        ASSERT_NE(words, std::string::npos) << "the author's lines are lost";
        EXPECT_EQ(updated.find(c.lines, words + 1), std::string::npos) << "the author's lines are doubled";
        EXPECT_EQ(updated.substr(words - 8, 8), edited.substr(at - 8, 8)) << "the author's lines moved";
        updated.erase(words, c.lines.size());
        EXPECT_TRUE(updated == freshTwo) << "kvmenu's lines are not the next version's";
    }
}

TEST_F(Update, GoneEntrysLinkGroupGoesWhateverTheParentsName)
{
    // The author's words in a popup's topic, and one of its entries gone in
    // the next version: the gone entry's link group goes with its "/para",
    // "/endpara" and empty line, whatever the popup's text makes of the
    // identifiers (1_INDEX_ and 1__Sub of a popup "...").
    struct Case {
        const char* what;
        std::vector<nebuild::Item> before;
        std::vector<nebuild::Item> after;
        std::string wordsIn;
    };
    const Case cases[] = {
        {"a popup of letters", {popup("&Tools", {command("Child&A"), command("Child&B"), command("Child&C")})},
         {popup("&Tools", {command("Child&A"), command("Child&C")})}, "1_INDEX_Tools"},
        {"a popup whose text gives no identifier", {popup("...", {command("Child&A"), command("Child&B"), command("Child&C")})},
         {popup("...", {command("Child&A"), command("Child&C")})}, "1_INDEX_"},
        {"a popup below a popup whose text gives no identifier",
         {popup("...", {popup("&Sub", {command("Child&A"), command("Child&B"), command("Child&C")})})},
         {popup("...", {popup("&Sub", {command("Child&A"), command("Child&C")})})}, "1__Sub"},
    };
    const std::string words = crlf("    /para\n    Words of the author's.\n    /endpara\n\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = freshRun(c.before);
        old.insert(placeAfter(old, c.wordsIn, placeholderEnd), words);
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        std::string expected = freshRun(c.after);
        expected.insert(placeAfter(expected, c.wordsIn, placeholderEnd), words);
        const toolrun::Outcome outcome = update(c.after);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
    }
}

TEST_F(Update, EntryThatComesBackTakesItsKeptTopicAndLeavesNoHeading)
{
    // Print's topic, with the author's words, kept below the heading while
    // the second version lacks it, and Print back in the version after:
    // its topic stands where it stood, and the heading goes with it.
    std::string edited = freshRun(editorOne);
    insertAfter(edited, "1_File_Print", placeholderEnd, "    /para\n    Prints the file.\n    /endpara\n\n");
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    EXPECT_EQ(update(editorTwo).exitStatus, 0);
    const std::string kept = testfiles::readFile(dir.path / "PROG.kvh");
    ASSERT_NE(kept.find(keptHeading + crlf("/topic 1_File_Print\n")), std::string::npos);
    const toolrun::Outcome outcome = update(editorOne);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), edited);
}

TEST_F(Update, OldFileWithoutItsBannerGetsItBack)
{
    // The author took the banner out, so that the file starts with its
    // first "/topic" line: the update writes kvmenu's lines afresh, the
    // banner among them, and keeps the words, and a byte order mark first.
    std::string edited = freshRun(editorOne);
    insertAfter(edited, "1_Edit_CutCtrlX", placeholderEnd, "    Cuts the selection.\n");
    const std::string withoutBanner = edited.substr(edited.find("/topic "));
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark.empty() ? "without a byte order mark" : "with a byte order mark");
        testfiles::writeFile(dir.path / "PROG.kvh", mark + withoutBanner);
        const toolrun::Outcome outcome = update(editorOne);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), mark + edited);
    }
}

TEST_F(Update, LinkOfAnotherTextIsKnownByItsTarget)
{
    // Open's link gets another text (its dots go) and the author's line
    // under it follows it, also where a new entry's link comes before it.
    struct Case {
        const char* what;
        std::vector<nebuild::Item> after;
    };
    const std::vector<nebuild::Item> before = {popup("&File", {command("&Open...\tCtrl+O"), command("E&xit")})};
    const Case cases[] = {
        {"in its place", {popup("&File", {command("&Open\tCtrl+O"), command("E&xit")})}},
        {"after a new entry", {popup("&File", {command("&New"), command("&Open\tCtrl+O"), command("E&xit")})}},
        {"after two new entries", {popup("&File", {command("&New"), command("&Recent"), command("&Open\tCtrl+O"), command("E&xit")})}},
    };
    const std::string words = crlf("    Opens a file you choose.\n");
    const auto afterOpensLink = [](const std::string& text) {
        return text.find("\r\n", placeAfter(text, "1_INDEX_File", "    /link 1_File_OpenCtrlO,")) + 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = freshRun(before);
        old.insert(afterOpensLink(old), words);
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        std::string expected = freshRun(c.after);
        expected.insert(afterOpensLink(expected), words);
        EXPECT_EQ(update(c.after).exitStatus, 0);
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.kvh"), expected);
    }
}

TEST_F(Update, NamesakesPastTheFirst64KiBKeepTheirOrder)
{
    // A popup of many entries named alike, each a topic 1_File_Open, past
    // the first 64 KiB of the file: the author's words in the n-th stay in
    // the n-th, also when the next version has more of them.
    struct Case {
        const char* what;
        int before;
        int after;
        int wordsIn; // counted from 0
    };
    const Case cases[] = {
        {"two, words in the second", 2, 2, 1},
        {"two, then three", 2, 3, 1},
        {"three hundred, words in the last", 300, 300, 299},
        {"three hundred, then three hundred and one", 300, 301, 299},
    };
    const auto menuOf = [](int count) {
        std::vector<nebuild::Item> entries(static_cast<std::size_t>(count), command("&Open"));
        return std::vector<nebuild::Item>{popup("&File", entries)};
    };
    const auto placeInTopic = [](const std::string& text, int number) {
        std::size_t at = text.find("/topic 1_File_Open\r\n");
        for (int topic = 0; topic < number; ++topic)
            at = text.find("/topic 1_File_Open\r\n", at + 1);
        EXPECT_NE(at, std::string::npos);
        return text.find(placeholderEnd, at) + placeholderEnd.size();
    };
    const std::string words = crlf("    Words for this one.\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = freshRun(menuOf(c.before));
        const std::size_t at = placeInTopic(old, c.wordsIn);
        if (c.before > 100) {
            ASSERT_GT(at, std::size_t{64 << 10});
        }
        old.insert(at, words);
        testfiles::writeFile(dir.path / "PROG.kvh", old);
        std::string expected = freshRun(menuOf(c.after));
        expected.insert(placeInTopic(expected, c.wordsIn), words);
        const toolrun::Outcome outcome = update(menuOf(c.after));
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(testfiles::readFile(dir.path / "PROG.kvh") == expected) << "the words are not in topic " << c.wordsIn;
    }
}

} // namespace
