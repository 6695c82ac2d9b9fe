// Whole runs with a context map: the maps of real programs, and the day
// after, when `kvmenu --update` brings the author's help source up to date
// by the record of what kvmenu wrote: every line of the author's is in the
// new file exactly once, wherever the program's menus went meanwhile.
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include "base/outfile.h"
#include "helpsrc/contextmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nebuild::Bytes;
using nebuild::command;
using nebuild::Item;
using nebuild::popup;
using nebuild::separator;
using testfiles::crlf;

// How many times `part` stands in `text`.
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Each of the author's lines (those of `text` that hold "AUTHOR") stands
// in `merged` exactly once.
void expectAuthorsLinesOnce(const std::string& text, const std::string& merged)
{
    const std::vector<std::string> mergedLines = linesOf(merged);
    std::size_t seen = 0;
    for (const std::string& line : linesOf(text)) {
        if (line.find("AUTHOR") == std::string::npos)
            continue;
        ++seen;
        EXPECT_EQ(std::count(mergedLines.begin(), mergedLines.end(), line), 1) << line;
    }
    EXPECT_GT(seen, 0u) << "the case has no line of the author's";
}

// The topic `id` of `text`: from its "/topic" line to the next one.
std::string topicRange(const std::string& text, const std::string& id)
{
    const std::size_t start = text.find("/topic " + id + "\r\n");
    if (start == std::string::npos)
        return "";
    const std::size_t end = text.find("/topic ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// `text` with the first `from` after the topic `topic` replaced by `to`
// (CR LF line ends both); the case fails when it is not there.
std::string replacedIn(std::string text, const std::string& topic, const std::string& from, const std::string& to)
{
    const std::size_t topicAt = topic.empty() ? 0 : text.find("/topic " + topic + "\r\n");
    const std::size_t at = topicAt == std::string::npos ? std::string::npos : text.find(crlf(from), topicAt);
    EXPECT_NE(at, std::string::npos) << topic << " has no " << from;
    if (at != std::string::npos)
        text.replace(at, crlf(from).size(), crlf(to));
    return text;
}

std::string placeholder(const std::string& title)
{
    return "    This topics tells about menu option \"" + title + "\"\n    /endpara\n\n";
}

// `text` with an own paragraph of the author's after the placeholder of
// the topic `topic` of title `title`.
std::string withParagraph(const std::string& text, const std::string& topic, const std::string& title,
                          const std::string& words)
{
    return replacedIn(text, topic, placeholder(title),
                      placeholder(title) + "    /para\n    " + words + "\n    /endpara\n\n");
}

std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// `text` without the topic `id`'s block.
std::string withoutTopic(std::string text, const std::string& id)
{
    const std::string range = topicRange(text, id);
    EXPECT_FALSE(range.empty()) << id;
    text.erase(text.find(range), range.size());
    return text;
}

const std::string keptHeading = "// Kept by kvmenu --update: topics whose menu entries are gone\r\n\r\n";

// A program of `menus`, each stored as the menu resource of the integer id
// given with it, in the order given.
Bytes programOf(const std::vector<std::pair<std::uint16_t, std::vector<Item>>>& menus)
{
    nebuild::Exe exe;
    nebuild::TypeBlock block;
    for (const auto& [id, items] : menus)
        block.resources.push_back(nebuild::Resource{nebuild::menuTemplate(items), std::nullopt});
    exe.types.push_back(block);
    nebuild::Built built = nebuild::buildExe(exe);
    // Each entry of the one type block: offset, length, flags, id, two
    // reserved words; behind the shift count and the type's 8 bytes.
    for (std::size_t r = 0; r < menus.size(); ++r)
        nebuild::putU16(built.bytes, built.tableStart + 2 + 8 + 12 * r + 6,
                        static_cast<std::uint16_t>(0x8000 | menus[r].first));
    return built.bytes;
}

Bytes programOf(const std::vector<Item>& menu)
{
    return programOf({{1, menu}});
}

// Version 1 of an editor; each later version changes one thing of it.
std::vector<Item> editor(const std::string& saveText = "&Save", const std::string& openText = "&Open...\tCtrl+O",
                         bool withPrintAndExit = true)
{
    std::vector<Item> file = {command(openText, 100), command(saveText, 101),
                              popup("&Recent", {command("&One", 110), command("&Two", 111)}), separator()};
    if (withPrintAndExit) {
        file.push_back(command("&Print", 102));
        file.push_back(command("E&xit", 103));
    }
    return {popup("&File", file), popup("&Help", {command("&Contents", 200), command("&About", 201)})};
}

const std::vector<Item> viewer = {popup("&View", {command("&Zoom", 300), command("&Fit", 301)})};

class ContextMapRun : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    toolrun::Outcome run(const std::vector<std::string>& arguments)
    {
        return toolrun::runCase({arguments, dir.path});
    }

    // The first day: PROG.EXE of `program` run with --map and `options`;
    // the help source it wrote.
    std::string dayOne(const Bytes& program, std::vector<std::string> options = {})
    {
        testfiles::writeFile(dir.path / "PROG.EXE", program);
        options.insert(options.begin(), "--map");
        options.push_back("PROG.EXE");
        const toolrun::Outcome outcome = run(options);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.errorStream;
        return helpSource();
    }

    // An update of PROG.kvh, holding `edited`, by the program `program`.
    toolrun::Outcome update(const std::string& edited, const Bytes& program,
                            std::vector<std::string> options = {"--update"})
    {
        testfiles::writeFile(dir.path / "PROG.kvh", edited);
        testfiles::writeFile(dir.path / "PROG.EXE", program);
        options.push_back("PROG.EXE");
        return run(options);
    }

    std::string helpSource() { return testfiles::readFile(dir.path / "PROG.kvh"); }
    std::string contextMap() { return testfiles::readFile(dir.path / "PROG.hm"); }

    // Which file is at `name` in the folder: a file written anew and put in
    // place is another.
    ino_t fileAt(const std::string& name)
    {
        struct stat status {};
        EXPECT_EQ(::stat((dir.path / name).c_str(), &status), 0);
        return status.st_ino;
    }
};

// The console of a good run of PROG.EXE that wrote its map, with `said`
// ("\n" line ends) after the announcement.
std::string mapRunConsole(const std::string& said = "")
{
    return toolrun::goodRunConsole("PROG.EXE", "PROG.kvh", said) + crlf("context map written to file PROG.hm\n");
}

TEST_F(ContextMapRun, SameProgramGivesEachEditBackByteForByte)
{
    const std::string fresh = dayOne(programOf(editor()));
    const std::string map = contextMap();
    const std::string ownTopic = "/topic Overview\n\n    /title AUTHOR's overview\n\n    /para\n"
                                 "    AUTHOR: what the program is for.\n    /endpara\n\n/endtopic\n\n";
    const std::string withTitle =
        replacedIn(fresh, "1_File_OpenCtrlO", "    /title Open...    Ctrl+O", "    /title AUTHOR's Open");
    struct Case {
        const char* what;
        std::string edited;
    };
    const Case cases[] = {
        {"an added paragraph", withParagraph(fresh, "1_File_Save", "Save", "AUTHOR: saves the file.")},
        {"a changed title line", withTitle},
        {"a replaced placeholder", replacedIn(fresh, "1_File_Save", "    This topics tells about menu option \"Save\"",
                                              "    AUTHOR: writes the file to disk.")},
        {"a deleted link group",
         replacedIn(fresh, "1_INDEX_File", "    /para\n    /link 1_File_Print,Print\n    /endpara\n\n", "")},
        {"a deleted whole topic", withoutTopic(fresh, "1_Recent_Two")},
        {"an own topic first", replacedIn(fresh, "", "/topic 1_MENU_INDEX\n", ownTopic + "/topic 1_MENU_INDEX\n")},
        {"an own topic between two", replacedIn(fresh, "1_File_Save", "/endtopic\n\n", "/endtopic\n\n" + ownTopic)},
        {"an own topic last", fresh + crlf(ownTopic)},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + withTitle},
        {"line ends of LF alone", withoutCarriageReturns(withTitle)},
        {"the last line without its line end", withTitle.substr(0, withTitle.size() - 2)},
        {"a link of the author's in an own paragraph",
         withParagraph(fresh, "1_Help_About", "About", "AUTHOR: see also\n    /link 1_Help_Contents,Contents")},
        {"empty lines at a topic's end",
         replacedIn(fresh, "1_File_Exit", "    /endpara\n\n/endtopic\n", "    /endpara\n\n\n\n/endtopic\n")},
        {"empty lines after a topic", replacedIn(fresh, "1_File_Exit", "/endtopic\n", "/endtopic\n\n\n")},
        {"lines before the banner", crlf("AUTHOR's notes\n\n") + fresh},
        {"a line right after the banner's first line",
         replacedIn(fresh, "", "/////////////////////////////////////////////////\n//\n",
                    "/////////////////////////////////////////////////\n// AUTHOR's note\n//\n")},
        {"a line right after a topic line",
         replacedIn(fresh, "1_File_Save", "/topic 1_File_Save\n", "/topic 1_File_Save\n    AUTHOR: right below.\n")},
        {"a line of 4,097 bytes", withParagraph(fresh, "1_File_Save", "Save", "//" + std::string(4095, 'a'))},
        {"a line of 70,000 bytes", withParagraph(fresh, "1_File_Save", "Save", std::string(70000, 'w'))},
        {"a line longer than a mebibyte", withParagraph(fresh, "1_File_Save", "Save", std::string(1100000, 'm'))},
        {"every edit at once",
         withParagraph(withParagraph(replacedIn(withoutTopic(withTitle, "1_Recent_Two"), "1_INDEX_File",
                                                "    /para\n    /link 1_File_Print,Print\n    /endpara\n\n", ""),
                                     "1_File_Save", "Save", "AUTHOR: saves the file."),
                       "1_Help_About", "About", "AUTHOR: see also\n    /link 1_Help_Contents,Contents") +
             crlf(ownTopic)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.edited, fresh);
        testfiles::writeFile(dir.path / "PROG.hm", map);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            testfiles::writeFile(dir.path / "PROG.kvh", round == 1 ? c.edited : helpSource());
            const ino_t helpSourceFile = fileAt("PROG.kvh");
            const ino_t mapFile = fileAt("PROG.hm");
            const toolrun::Outcome outcome = update(helpSource(), programOf(editor()));
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.errorStream, mapRunConsole());
            EXPECT_EQ(helpSource(), c.edited);
            // Today's menus are the recorded ones: so is the record. Both
            // files hold what an update would write, and are left as they are.
            EXPECT_EQ(contextMap(), map);
            EXPECT_EQ(fileAt("PROG.kvh"), helpSourceFile);
            EXPECT_EQ(fileAt("PROG.hm"), mapFile);
        }
    }
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"PROG.EXE", "PROG.hm", "PROG.kvh"}));
}

TEST_F(ContextMapRun, AnEntryOfTheSameIdKeepsTheWordsUnderItsNewName)
{
    struct Case {
        const char* what;
        std::vector<Item> today;
        const char* was;
        const char* title;
        const char* now;
    };
    const Case cases[] = {
        {"a new text", editor("Save &Now"), "1_File_Save", "Save", "1_File_SaveNow"},
        {"a new shortcut", editor("&Save", "&Open...\tCtrl+Shift+O"), "1_File_OpenCtrlO", "Open...    Ctrl+O",
         "1_File_OpenCtrlShiftO"},
        {"another popup", [] {
             std::vector<Item> moved = editor();
             moved[0].items.erase(moved[0].items.begin() + 1);
             moved[1].items.push_back(command("&Save", 101));
             return moved;
         }(),
         "1_File_Save", "Save", "1_Help_Save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.path / "PROG.hm");
        fs::remove(dir.path / "PROG.kvh");
        const std::string edited = withParagraph(dayOne(programOf(editor())), c.was, c.title, "AUTHOR's words.");
        const toolrun::Outcome outcome = update(edited, programOf(c.today));
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, mapRunConsole(std::string("Note: topic ") + c.was + " is now " + c.now + "\n"));
        const std::string merged = helpSource();
        expectAuthorsLinesOnce(edited, merged);
        EXPECT_NE(topicRange(merged, c.now).find("    AUTHOR's words.\r\n"), std::string::npos);
        EXPECT_EQ(topicRange(merged, c.was), "");
        EXPECT_EQ(countOf(merged, "/link " + std::string(c.was) + ","), 0u);
        EXPECT_EQ(countOf(merged, "/link " + std::string(c.now) + ","), 1u);
        // Once the new names are recorded, the next update renames nothing.
        const toolrun::Outcome again = update(merged, programOf(c.today));
        EXPECT_EQ(again.errorStream, mapRunConsole());
        EXPECT_EQ(helpSource(), merged);
    }
}

TEST_F(ContextMapRun, MenusStoredInAnotherOrderKeepTheirWords)
{
    // The editor is resource 7 and the viewer resource 3: today the viewer
    // is stored first, so each menu's number, and every identifier, changes.
    std::string edited = dayOne(programOf({{7, editor()}, {3, viewer}}));
    edited = withParagraph(edited, "1_File_Save", "Save", "AUTHOR: the editor saves.");
    edited = withParagraph(edited, "2_View_Zoom", "Zoom", "AUTHOR: the viewer zooms.");
    edited = replacedIn(edited, "2_INDEX_View", "    /title View", "    /title AUTHOR's View");
    const toolrun::Outcome outcome = update(edited, programOf({{3, viewer}, {7, editor()}}));
    EXPECT_EQ(outcome.exitStatus, 0);
    const std::string merged = helpSource();
    expectAuthorsLinesOnce(edited, merged);
    EXPECT_NE(topicRange(merged, "2_File_Save").find("AUTHOR: the editor saves."), std::string::npos);
    EXPECT_NE(topicRange(merged, "1_View_Zoom").find("AUTHOR: the viewer zooms."), std::string::npos);
    EXPECT_NE(topicRange(merged, "1_INDEX_View").find("    /title AUTHOR's View\r\n"), std::string::npos);
    EXPECT_EQ(topicRange(merged, "1_INDEX_View").find("    /title View\r\n"), std::string::npos);
    for (const char* note : {"Note: topic 1_File_Save is now 2_File_Save", "Note: topic 2_View_Zoom is now 1_View_Zoom",
                             "Note: topic 1_MENU_INDEX is now 2_MENU_INDEX"})
        EXPECT_EQ(countOf(outcome.errorStream, note), 1u) << note;
    EXPECT_EQ(countOf(outcome.errorStream, "Warning"), 0u) << outcome.errorStream;
    // The menus in today's order, each at its own number.
    const std::size_t viewerAt = merged.find("/topic 1_MENU_INDEX\r\n");
    const std::size_t editorAt = merged.find("/topic 2_MENU_INDEX\r\n");
    EXPECT_LT(viewerAt, editorAt);
    EXPECT_EQ(countOf(merged, "/topic 1_"), 4u);
}

TEST_F(ContextMapRun, AFileMadeWithoutShortcutsStaysWithout)
{
    const std::string fresh = dayOne(programOf(editor()), {"--no-shortcuts"});
    ASSERT_NE(fresh.find("/topic 1_File_Open\r\n"), std::string::npos);
    const std::string edited = withParagraph(fresh, "1_File_Open", "Open...", "AUTHOR: opens a file.");
    const toolrun::Outcome outcome = update(edited, programOf(editor()));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() + crlf("Note: PROG.kvh was made with --no-shortcuts, which the update keeps\n") +
                  mapRunConsole().substr(toolrun::expectedNotice().size()));
    EXPECT_EQ(helpSource(), edited);
    const std::optional<ContextMap> record = readContextMap(contextMap());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->options.keys, ShortcutKeys::leftOut);
}

TEST_F(ContextMapRun, AnOwnTopicStaysWhereItStood)
{
    const std::string fresh = dayOne(programOf(editor()));
    const std::string ownTopic = "/topic Overview\n\n    /title AUTHOR's overview\n/endtopic\n\n";
    const std::string edited = replacedIn(fresh, "1_File_Save", "/endtopic\n\n", "/endtopic\n\n" + ownTopic);
    // Today Open is gone, before it, and Help has an entry more, after it.
    std::vector<Item> today = editor();
    today[0].items.erase(today[0].items.begin());
    today[1].items.push_back(command("&Index", 202));
    const toolrun::Outcome outcome = update(edited, programOf(today));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, mapRunConsole());
    const std::string merged = helpSource();
    expectAuthorsLinesOnce(edited, merged);
    EXPECT_NE(merged.find(crlf(placeholder("Save") + "/endtopic\n\n" + ownTopic + "\n/topic 1_File_Recent\n")),
              std::string::npos);
    EXPECT_EQ(topicRange(merged, "1_File_OpenCtrlO"), "");
    EXPECT_NE(topicRange(merged, "1_Help_Index"), "");
}

TEST_F(ContextMapRun, ATitleEditIsKeptUnlessTheProgramChangedTheTitleToo)
{
    struct Case {
        const char* what;
        std::vector<Item> today;
        std::string topic; // how the topic starts today
        std::string said;
    };
    const Case cases[] = {
        {"the program changed another entry", editor("&Save", "&Open..."),
         crlf("/topic 1_File_Save\n\n    /title AUTHOR's Save\n    /keywords menu,Save\n"),
         "Note: topic 1_File_OpenCtrlO is now 1_File_Open\n"},
        // "&Save!" keeps the identifier 1_File_Save, with another title.
        {"the program changed the title", editor("&Save!"),
         crlf("/topic 1_File_Save\n\n    /title Save!\n//     /title AUTHOR's Save\n    /keywords menu,Save!\n"),
         "Warning: topic 1_File_Save has a line that both the program and the author changed; the author's is kept "
         "below it as a comment line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.path / "PROG.hm");
        fs::remove(dir.path / "PROG.kvh");
        const std::string edited =
            replacedIn(dayOne(programOf(editor())), "1_File_Save", "    /title Save", "    /title AUTHOR's Save");
        const toolrun::Outcome outcome = update(edited, programOf(c.today));
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, mapRunConsole(c.said));
        const std::string merged = helpSource();
        EXPECT_TRUE(topicRange(merged, "1_File_Save").starts_with(c.topic)) << topicRange(merged, "1_File_Save");
        EXPECT_EQ(countOf(merged, "AUTHOR's Save"), 1u);
        // The next update takes the comment line for the author's, and keeps it.
        const toolrun::Outcome again = update(merged, programOf(c.today));
        EXPECT_EQ(again.errorStream, mapRunConsole());
        EXPECT_EQ(helpSource(), merged);
    }
}

TEST_F(ContextMapRun, AConflictIsSaidWhereverTheAuthorsRunOfLinesBegins)
{
    // The author makes one topic of Print's and Exit's: the lines from
    // Print's placeholder to Exit's title are the author's. Today Print is
    // gone and Exit has another title: the author's lines are kept as
    // comment lines, which the warning must say, of Exit's topic.
    const std::string fresh = dayOne(programOf(editor()));
    const std::size_t from = fresh.find("    This topics tells about menu option \"Print\"");
    const std::size_t to = fresh.find("    /title Exit\r\n") + 17;
    std::string edited = fresh;
    edited.replace(from, to - from, crlf("    AUTHOR: prints, then exits.\n"));
    std::vector<Item> today = editor("&Save", "&Open...\tCtrl+O", false);
    today[0].items.push_back(command("E&xit!", 103));
    const toolrun::Outcome outcome = update(edited, programOf(today));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              mapRunConsole("Warning: topic 1_File_Exit has a line that both the program and the author changed; "
                            "the author's is kept below it as a comment line\n"));
    EXPECT_TRUE(topicRange(helpSource(), "1_File_Exit")
                    .starts_with(crlf("/topic 1_File_Exit\n\n    /title Exit!\n//     AUTHOR: prints, then exits.\n")))
        << topicRange(helpSource(), "1_File_Exit");
}

TEST_F(ContextMapRun, AGoneEntrysTopicIsKeptOnlyWithTheAuthorsWords)
{
    const std::string fresh = dayOne(programOf(editor()));
    const std::string map = contextMap();
    // Today Print and Exit are gone.
    const std::vector<Item> today = editor("&Save", "&Open...\tCtrl+O", false);
    std::string ownPrinting = fresh;
    const std::string printTopic = topicRange(fresh, "1_File_Print");
    ownPrinting.replace(ownPrinting.find(printTopic), printTopic.size(),
                        crlf("/topic AUTHOR_Printing\n\n    /title AUTHOR's Printing\n/endtopic\n\n\n"));
    enum class Print { kept, gone, notChecked };
    struct Case {
        const char* what;
        std::string edited;
        Print print;
    };
    const Case cases[] = {
        {"a paragraph in Print's topic", withParagraph(fresh, "1_File_Print", "Print", "AUTHOR: prints it."),
         Print::kept},
        {"Print's title changed", replacedIn(fresh, "1_File_Print", "    /title Print", "    /title AUTHOR's Print"),
         Print::kept},
        {"no edit in either topic", fresh, Print::gone},
        {"Print's placeholder deleted", replacedIn(fresh, "1_File_Print", placeholder("Print"), "    /endpara\n\n"),
         Print::gone},
        {"both topics deleted", withoutTopic(withoutTopic(fresh, "1_File_Print"), "1_File_Exit"), Print::gone},
        // The author's topic may be taken for what is left of Print's.
        {"Print's topic put in the author's own words", ownPrinting, Print::notChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / "PROG.hm", map);
        const toolrun::Outcome outcome = update(c.edited, programOf(today));
        EXPECT_EQ(outcome.exitStatus, 0);
        const std::string merged = helpSource();
        if (c.print != Print::notChecked) {
            const bool kept = c.print == Print::kept;
            EXPECT_EQ(outcome.errorStream,
                      mapRunConsole(kept ? "Warning: topic 1_File_Print is no longer in the menus; it is kept at the "
                                           "end\n"
                                         : ""));
            // Print's block as the author left it, without the empty line
            // that the next block starts with.
            const std::string printRange = topicRange(c.edited, "1_File_Print");
            const std::string end = kept ? keptHeading + "\r\n" + printRange.substr(0, printRange.size() - 2)
                                         : crlf(placeholder("About") + "/endtopic\n\n");
            EXPECT_TRUE(merged.ends_with(end)) << merged.substr(merged.size() - std::min<std::size_t>(600, merged.size()));
            EXPECT_EQ(countOf(merged, "/topic 1_File_Print\r\n"), kept ? 1u : 0u);
            EXPECT_EQ(countOf(merged, keptHeading), kept ? 1u : 0u);
        }
        EXPECT_EQ(countOf(merged, "/topic 1_File_Exit\r\n"), 0u);
        EXPECT_EQ(countOf(merged, "/link 1_File_Exit,"), 0u);
        EXPECT_EQ(countOf(merged, "/link 1_File_Print,"), 0u);
        if (c.edited.find("AUTHOR") != std::string::npos)
            expectAuthorsLinesOnce(c.edited, merged);
    }
}

TEST_F(ContextMapRun, APlainRunWritesOnlyOverWhatKvmenuWrote)
{
    const std::string fresh = dayOne(programOf(editor()));
    const std::string map = contextMap();
    // After the author's edit, the file is refused as it is.
    const std::string edited = replacedIn(fresh, "1_File_Save", "    /title Save", "    /title AUTHOR's Save");
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"PROG.EXE"}, std::vector<std::string>{"--map", "PROG.EXE"}}) {
        SCOPED_TRACE(arguments.front());
        const toolrun::Outcome refused = run(arguments);
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_EQ(refused.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Error: output file PROG.kvh holds text that kvmenu did not write, exiting . . .\n"
                           "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n"));
        EXPECT_EQ(helpSource(), edited);
        EXPECT_EQ(contextMap(), map);
    }
    // A file just as kvmenu wrote it is written over, and so is its map,
    // with no --map: a map of kvmenu's is there.
    testfiles::writeFile(dir.path / "PROG.kvh", fresh);
    std::vector<Item> today = editor();
    today[1].items.push_back(command("&Index", 202));
    testfiles::writeFile(dir.path / "PROG.EXE", programOf(today));
    const toolrun::Outcome allowed = run({"PROG.EXE"});
    EXPECT_EQ(allowed.exitStatus, 0);
    EXPECT_EQ(allowed.errorStream, mapRunConsole());
    const std::string todaysSource = helpSource();
    const std::string todaysMap = contextMap();
    EXPECT_NE(todaysSource, fresh);
    // The same as a first run of today's program.
    testfiles::TempDir other;
    testfiles::writeFile(other.path / "PROG.EXE", programOf(today));
    EXPECT_EQ(toolrun::runCase({{"--map", "PROG.EXE"}, other.path}).exitStatus, 0);
    EXPECT_EQ(todaysSource, testfiles::readFile(other.path / "PROG.kvh"));
    EXPECT_EQ(todaysMap, testfiles::readFile(other.path / "PROG.hm"));
    // --force writes over the author's text.
    testfiles::writeFile(dir.path / "PROG.kvh", edited);
    const toolrun::Outcome forced = run({"--force", "PROG.EXE"});
    EXPECT_EQ(forced.exitStatus, 0);
    EXPECT_EQ(helpSource(), todaysSource);
    EXPECT_EQ(contextMap(), todaysMap);
}

TEST_F(ContextMapRun, AMapOfSomeoneElsesIsRefusedUnlessForced)
{
    testfiles::writeFile(dir.path / "PROG.EXE", programOf(editor()));
    const std::string theirs = "#define THEIR_TOPIC 1\r\n";
    testfiles::writeFile(dir.path / "PROG.hm", theirs);
    for (const char* option : {"", "--update"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> arguments{"--map", "PROG.EXE"};
        if (*option != '\0')
            arguments.insert(arguments.begin(), option);
        const toolrun::Outcome refused = run(arguments);
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_EQ(refused.errorStream,
                  toolrun::expectedNotice() +
                      crlf("Error: output file PROG.hm holds text that kvmenu did not write, exiting . . .\n"
                           "Run kvmenu --force to write over it.\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "PROG.hm"), theirs);
        EXPECT_FALSE(fs::exists(dir.path / "PROG.kvh"));
    }
    // Without --map, a file that is no map of kvmenu's is none of its
    // business.
    const toolrun::Outcome plain = run({"PROG.EXE"});
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.errorStream, toolrun::goodRunConsole("PROG.EXE", "PROG.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "PROG.hm"), theirs);
    const toolrun::Outcome forced = run({"--force", "--map", "PROG.EXE"});
    EXPECT_EQ(forced.exitStatus, 0);
    EXPECT_EQ(forced.errorStream, mapRunConsole());
    EXPECT_TRUE(readContextMap(contextMap()));
}

TEST_F(ContextMapRun, AHelpSourceNamedLikeItsMapIsRefused)
{
    testfiles::writeFile(dir.path / "PROG.EXE", programOf(editor()));
    const toolrun::Outcome outcome = run({"--map", "PROG.EXE", "PROG.hm"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream,
              toolrun::expectedNotice() +
                  crlf("Error: output file PROG.hm has the name of its own context map, exiting . . .\n"));
    EXPECT_EQ(testfiles::filesIn(dir.path), std::vector<std::string>{"PROG.EXE"});
}

TEST_F(ContextMapRun, ARecordThatCannotMakeItsFileIsNotUsed)
{
    const std::string fresh = dayOne(programOf(editor()));
    const std::string map = contextMap();
    struct Case {
        const char* what;
        std::string from;
        std::string to;
    };
    // A text that the file does not hold gives a file of another seal; a
    // record broken between its first and last lines, or at them, is none.
    const Case cases[] = {
        {"an entry's text changed", "//:entry 2 101 &Save\r\n", "//:entry 2 101 &Safe\r\n"},
        {"an entry line broken", "//:entry 2 101 &Save\r\n", "//:entry 2 101 %2G\r\n"},
        {"a menu line changed", "//:menu 1 written", "//:menu 1 hidden"},
        {"the source line gone", map.substr(map.find("//:source "), map.find("//:end") - map.find("//:source ")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changedMap = map;
        const std::size_t at = changedMap.find(c.from);
        ASSERT_NE(at, std::string::npos);
        changedMap.replace(at, c.from.size(), c.to);
        testfiles::writeFile(dir.path / "PROG.hm", changedMap);
        const std::string edited = withParagraph(fresh, "1_File_Save", "Save", "AUTHOR: saves the file.");
        const toolrun::Outcome outcome = update(edited, programOf(editor()));
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream,
                  mapRunConsole("Warning: context map PROG.hm does not describe what kvmenu wrote into PROG.kvh; the "
                                "update goes without it\n"));
        expectAuthorsLinesOnce(edited, helpSource());
        // The map is made afresh: the next update has its record again.
        const toolrun::Outcome again = update(helpSource(), programOf(editor()));
        EXPECT_EQ(again.errorStream, mapRunConsole());
        EXPECT_EQ(contextMap(), map);
    }
}

TEST_F(ContextMapRun, EachInputOfABatchHasItsMapInTheFolder)
{
    testfiles::writeFile(dir.path / "ONE.EXE", programOf(editor()));
    testfiles::writeFile(dir.path / "TWO.EXE", programOf(viewer));
    const toolrun::Outcome outcome = run({"-d", "out", "--map", "ONE.EXE", "TWO.EXE"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errorStream;
    EXPECT_EQ(testfiles::filesIn(dir.path / "out"),
              (std::vector<std::string>{"ONE.hm", "ONE.kvh", "TWO.hm", "TWO.kvh"}));
    const std::string separator = toolrun::targetIsWindows() ? "\\" : "/";
    for (const char* name : {"ONE", "TWO"}) {
        SCOPED_TRACE(name);
        const std::string map = testfiles::readFile(dir.path / "out" / (std::string(name) + ".hm"));
        const std::optional<ContextMap> record = readContextMap(map);
        ASSERT_TRUE(record);
        const std::string source = testfiles::readFile(dir.path / "out" / (std::string(name) + ".kvh"));
        EXPECT_EQ(record->sourceLength, source.size());
        EXPECT_EQ(countOf(outcome.errorStream, crlf("output written to file out" + separator + name +
                                                    ".kvh\ncontext map written to file out" + separator + name +
                                                    ".hm\n")),
                  1u);
    }
}

// The recorded help source of `record`, made in `dir`.
std::string recordedHelpSource(ContextMap record, const fs::path& dir)
{
    OutFile out;
    if (!testfiles::openOutFile(out, dir / "RECORDED.kvh") || !out.beginWriting(OutputBuffering::small))
        return "";
    printRecordedHelpSource(record, out);
    out.close();
    return testfiles::readFile(dir / "RECORDED.kvh");
}

TEST_F(ContextMapRun, ARecordAtTheReadersLimitsMakesItsFileAgain)
{
    // Texts cut at the longest the reader keeps, every byte value in them,
    // and lists nested as deep as it reads them.
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    std::vector<Item> deepest = {command("&Deepest", 5)};
    for (int level = 0; level < 70; ++level)
        deepest = {popup(std::string("&Level ").append(std::to_string(level)), deepest),
                   command(std::string("%").append(std::to_string(level)), 9)};
    const auto program = [&](const std::string& firstText) {
        return programOf({{1,
                           {command(firstText, 1), command(everyByte.substr(127), 2),
                            command(std::string(300, 'L') + "\tCtrl+L", 3)}},
                          {2, deepest}});
    };
    const std::string source = dayOne(program(everyByte.substr(0, 127)));
    const std::optional<ContextMap> record = readContextMap(contextMap());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->menus.size(), 2u);
    EXPECT_EQ(recordedHelpSource(*record, dir.path), source);
    // And an update goes by it: only the merge follows an entry by its id.
    const toolrun::Outcome outcome = update(source, program("&Renamed"));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(countOf(outcome.errorStream,
                      crlf("Note: topic 1_INDEX_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz is now "
                           "1_INDEX_Renamed\n")),
              1u)
        << outcome.errorStream;
    EXPECT_EQ(countOf(outcome.errorStream, "context map"), 1u) << outcome.errorStream;
}

TEST_F(ContextMapRun, AFirstMapIsWrittenByAnUpdateAndUsedByTheNext)
{
    // A help source of the days before maps, with the author's words.
    testfiles::writeFile(dir.path / "PROG.EXE", programOf(editor()));
    ASSERT_EQ(run({"PROG.EXE"}).exitStatus, 0);
    const std::string edited = withParagraph(helpSource(), "1_File_Save", "Save", "AUTHOR: saves the file.");
    const toolrun::Outcome first = update(edited, programOf(editor()), {"--update", "--map"});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(first.errorStream, mapRunConsole());
    EXPECT_EQ(helpSource(), edited);
    const toolrun::Outcome second = update(edited, programOf(editor("Save &Now")));
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_EQ(second.errorStream, mapRunConsole("Note: topic 1_File_Save is now 1_File_SaveNow\n"));
    expectAuthorsLinesOnce(edited, helpSource());
    EXPECT_NE(topicRange(helpSource(), "1_File_SaveNow").find("AUTHOR: saves the file."), std::string::npos);
}

// A command entry as the .ids file of a fixture program lists it: its
// menu's number, its command id and its text.
struct ListedEntry {
    std::int64_t menu;
    std::uint32_t commandId;
    std::string text;
};

std::vector<ListedEntry> listedEntries(const fs::path& idsFile)
{
    std::vector<ListedEntry> entries;
    std::istringstream lines(testfiles::readFile(idsFile));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        std::string text = line.substr(tab2 + 1);
        // Rebuilt rather than replaced in place, which GCC 12's release
        // build takes for an overlapping copy.
        std::string unescaped;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const bool tab = text.compare(at, 2, "\\t") == 0;
            unescaped += tab ? '\t' : text[at];
            at += tab ? 1 : 0;
        }
        text = std::move(unescaped);
        entries.push_back({std::stoll(line.substr(0, tab1)),
                           static_cast<std::uint32_t>(std::stoul(line.substr(tab1 + 1, tab2 - tab1 - 1))), text});
    }
    return entries;
}

// The title form of a menu text, as the topics show it.
std::string titleOf(const std::string& text)
{
    std::string title;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&')
            title += text[++i];
        else if (text[i] == '\t')
            title += "    ";
        else if (text[i] != '&')
            title += text[i];
    }
    return title;
}

// One line of a map that gives a command id to a topic, or says that
// another topic has it.
struct MapLine {
    std::int64_t menu;
    std::string topicId;
    std::uint32_t commandId;
    std::string givenTo; // empty on a #define line
};

std::vector<MapLine> mapLinesOf(const std::string& map)
{
    const std::string has = " has command id ";
    const std::string givenTo = " too; the map gives it to ";
    std::vector<MapLine> lines;
    std::int64_t menu = 0;
    for (const std::string& line : linesOf(map)) {
        if (line.starts_with("#define ")) {
            const std::size_t space = line.find(' ', 8);
            lines.push_back({menu, line.substr(8, space - 8),
                             static_cast<std::uint32_t>(std::stoul(line.substr(space + 1))), ""});
        } else if (line.starts_with("// Menu ")) {
            menu = std::stoll(line.substr(8));
        } else if (const std::size_t at = line.find(has); line.starts_with("// ") && at != std::string::npos) {
            const std::size_t too = line.find(givenTo, at);
            lines.push_back({menu, line.substr(3, at - 3),
                             static_cast<std::uint32_t>(std::stoul(line.substr(at + has.size()))),
                             too == std::string::npos ? "?" : line.substr(too + givenTo.size())});
        }
    }
    return lines;
}

// An update with a record seals today's help source without keeping it,
// and makes it again from today's record when the merge needs its lines:
// the record of every real program must give back its help source.
TEST(RealProgramMaps, TheRecordGivesBackTheHelpSourceByteForByte)
{
    struct Case {
        const char* folder;
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {PROGRAMS_DIR, "MENUDEMO", {}},
        {PROGRAMS_DIR, "POPPAD", {}},
        {PROGRAMS_DIR, "MDIDEMO", {"--no-shortcuts"}},
        {SAMPLES_DIR, "EDITPAD", {}},
        {SAMPLES_DIR, "SKETCH", {"--no-shortcuts"}},
        {SAMPLES_DIR, "EDITPAD32", {}},
        {SAMPLES_DIR, "WORLDPAD", {}},
        {SAMPLES_DIR, "WORLDPAD", {"--language", "0x419"}},
        {SAMPLES_DIR, "WORLDPAD", {"--language", "1041", "--no-shortcuts"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[0]));
        const std::string exe = std::string(c.name) + ".EXE";
        testfiles::TempDir dir;
        fs::copy_file(fs::path(c.folder) / exe, dir.path / exe);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.begin(), "--map");
        arguments.push_back(exe);
        const toolrun::Outcome outcome = toolrun::runCase({arguments, dir.path});
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.errorStream;
        const std::optional<ContextMap> record =
            readContextMap(testfiles::readFile(dir.path / (std::string(c.name) + ".hm")));
        ASSERT_TRUE(record);
        EXPECT_EQ(recordedHelpSource(*record, dir.path),
                  testfiles::readFile(dir.path / (std::string(c.name) + ".kvh")));
    }
}

TEST(RealProgramMaps, EveryCommandEntryHasItsTopicsNumber)
{
    struct Case {
        const char* name;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"MENUDEMO", {"MENUDEMO"}},
        {"POPPAD", {"POPPAD"}},
        {"MDIDEMO", {"MDIMENUHELLO", "MDIMENUINIT", "MDIMENURECT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path programs = PROGRAMS_DIR;
        const std::string exe = std::string(c.name) + ".EXE";
        testfiles::TempDir dir;
        fs::copy_file(programs / exe, dir.path / exe);
        const toolrun::Outcome outcome = toolrun::runCase({{"--map", exe}, dir.path});
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.errorStream;
        const std::string source = testfiles::readFile(dir.path / (std::string(c.name) + ".kvh"));
        const std::string map = testfiles::readFile(dir.path / (std::string(c.name) + ".hm"));
        const std::vector<ListedEntry> listed = listedEntries(programs / (std::string(c.name) + ".ids"));
        const std::vector<MapLine> mapLines = mapLinesOf(map);

        // One line for each command entry, in its menu, in order, of the
        // entry's number and of the topic of its title; a shared id gives
        // its number to the first topic of it.
        ASSERT_EQ(mapLines.size(), listed.size());
        std::map<std::uint32_t, std::string> firstTopicOf;
        std::vector<std::uint32_t> sharedInOrder;
        for (std::size_t e = 0; e < listed.size(); ++e) {
            SCOPED_TRACE(listed[e].text);
            const MapLine& line = mapLines[e];
            EXPECT_EQ(line.menu, listed[e].menu);
            EXPECT_EQ(line.commandId, listed[e].commandId);
            EXPECT_NE(topicRange(source, line.topicId).find("    /title " + titleOf(listed[e].text) + "\r\n"),
                      std::string::npos)
                << line.topicId;
            EXPECT_EQ(countOf(map, " " + line.topicId + " "), 1u) << line.topicId;
            const auto [first, isFirst] = firstTopicOf.try_emplace(line.commandId, line.topicId);
            EXPECT_EQ(line.givenTo, isFirst ? "" : first->second);
            if (!isFirst && std::count(sharedInOrder.begin(), sharedInOrder.end(), line.commandId) == 0)
                sharedInOrder.push_back(line.commandId);
        }
        std::string warnings;
        for (const std::uint32_t id : sharedInOrder)
            warnings += "Warning: command id " + std::to_string(id) +
                        " is the id of more than one topic; the map gives it to " + firstTopicOf[id] + "\n";
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole(exe, std::string(c.name) + ".kvh", warnings) +
                                           crlf("context map written to file " + std::string(c.name) + ".hm\n"));
        EXPECT_EQ(std::string(c.name) == "MDIDEMO", !sharedInOrder.empty());

        // Lines of CR LF.
        EXPECT_EQ(countOf(map, "\n"), countOf(map, "\r\n"));
        EXPECT_EQ(countOf(map, "\r"), countOf(map, "\r\n"));
        EXPECT_TRUE(map.ends_with("//:end\r\n"));

        // The record reads back: the menus by their labels, every command
        // entry, and the help source made again byte for byte.
        const std::optional<ContextMap> record = readContextMap(map);
        ASSERT_TRUE(record);
        std::vector<std::string> labels;
        std::vector<ListedEntry> recorded;
        for (const MapMenu& menu : record->menus) {
            labels.push_back(menu.label);
            EXPECT_TRUE(menu.written);
            for (const MapEntry& entry : menu.entries)
                if (entry.commandId != 0)
                    recorded.push_back({menu.number, entry.commandId, entry.text});
        }
        EXPECT_EQ(labels, c.labels);
        ASSERT_EQ(recorded.size(), listed.size());
        for (std::size_t e = 0; e < listed.size(); ++e) {
            EXPECT_EQ(recorded[e].menu, listed[e].menu);
            EXPECT_EQ(recorded[e].commandId, listed[e].commandId);
            EXPECT_EQ(recorded[e].text, listed[e].text);
        }
        EXPECT_EQ(record->sourceLength, source.size());
        EXPECT_EQ(recordedHelpSource(*record, dir.path), source);
    }
}

} // namespace
