// The menus of 32-bit and 64-bit programs (PE): which menus the resource
// directory gives, in which language and code page, how each template kind
// is read, and the directories that cannot be walked. A PE holding the same
// menus as a 16-bit program gives that program's help source byte for
// byte, so most rows compare the two runs.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "pe_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

using testfiles::crlf;

// The texts of the tests' PE menus are ASCII, for the 16-bit builder's bytes.
std::string ascii(const std::u16string& text)
{
    // Keeps the low byte of each UTF-16 unit, which is right only below 0x80. A unit such as
    // U+0424 would become 0x24, so the code page test writes its expected bytes by hand instead of
    // coming through here.
    std::string bytes;
    for (const char16_t unit : text)
        bytes.push_back(static_cast<char>(unit));
    return bytes;
}

// Turns a PE menu tree into the 16-bit builder's items, calling itself for each popup's list. The
// result is what the PE menu has to match, so the rules for separators and popups without a text
// are applied here as the program should see them.
std::vector<nebuild::Item> neItems(const std::vector<pebuild::Item>& items)
{
    std::vector<nebuild::Item> converted;
    for (const pebuild::Item& item : items) {
        nebuild::Item ne = item.popup ? nebuild::popup(ascii(item.text), neItems(item.items))
                                      : nebuild::command(ascii(item.text), static_cast<std::uint16_t>(item.id));
        // An entry that is no popup counts as a separator when its text is empty or when its type
        // has the bit 0x800. A command with the text "Not an entry" and type 0x800 therefore loses
        // both its text and its id.
        if (!item.popup && (item.text.empty() || (item.type & 0x800) != 0))
            ne = nebuild::separator();
        // A popup with the separator bit keeps its entries but loses its text. It must not become
        // a separator, since its children would then be missing from the expected menu.
        if (item.popup && (item.type & 0x800) != 0)
            ne = nebuild::popup("", neItems(item.items));
        converted.push_back(std::move(ne));
    }
    return converted;
}

// Runs the program on files in a temporary directory and compares what it writes. Every run uses
// the same two file names, so a test that compares two runs has to read the first output before it
// starts the second.
class PeMenus : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    // Replaces IN.EXE and runs the program in the temporary directory, with the options in front
    // of the two file names. As the names never change, the console texts of a PE run and a 16-bit
    // run can be compared directly.
    toolrun::Outcome run(const pebuild::Bytes& input, std::vector<std::string> options = {})
    {
        testfiles::writeFile(dir.path / "IN.EXE", input);
        options.insert(options.end(), {"IN.EXE", "OUT.kvh"});
        return toolrun::runCase({options, dir.path});
    }

    // Gives the OUT.kvh that is there now, which is that of the latest run.
    std::string output() const { return testfiles::readFile(dir.path / "OUT.kvh"); }

    // Runs the PE and the 16-bit program; both must give the same help
    // source, and the PE's console is the other's with `warnings` (after
    // the menus' own) added before the final line.
    void expectSameAs16Bit(const pebuild::Bytes& pe, const nebuild::Bytes& ne, const std::string& warnings = "",
                           std::vector<std::string> options = {})
    {
        // The 16-bit program goes first and its output is kept at once, because the PE run writes
        // to the same OUT.kvh. The options go to both runs, so a difference can come only from the
        // input.
        const toolrun::Outcome sixteen = run(ne, options);
        const std::string expected = output();
        const toolrun::Outcome outcome = run(pe, options);
        EXPECT_EQ(outcome.exitStatus, sixteen.exitStatus);
        EXPECT_EQ(outcome.standardOutput, sixteen.standardOutput);
        const std::string finalLine = crlf("output written to file OUT.kvh\n");
        std::string console = sixteen.errorStream;
        // Guards the subtraction below: with a console shorter than the final line the unsigned
        // difference would wrap round to a huge position. ASSERT leaves this helper only, not the
        // test that called it.
        ASSERT_GE(console.size(), finalLine.size());
        // The 16-bit console already holds the warnings that the menu itself causes, such as one
        // about nesting. What only a PE can bring about, such as the note on other languages, goes
        // between those and the final line.
        console.insert(console.size() - finalLine.size(), crlf(warnings));
        EXPECT_EQ(outcome.errorStream, console);
        EXPECT_EQ(output(), expected);
    }

    // Expects a run that gives up on the resource directory: exit status 1, the error as the last
    // console line with no "output written" after it, and an output file that holds the banner and
    // nothing else.
    void expectBadDirectory(const pebuild::Bytes& pe)
    {
        const toolrun::Outcome outcome = run(pe);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() +
                                           crlf("Processing file IN.EXE ...\nError: bad PE resource directory\n"));
        EXPECT_EQ(output(), expected::banner());
    }
};

using pebuild::command;
using pebuild::popup;
using pebuild::separator;

// Holds one of each thing a menu can contain: popups, a popup inside a popup, a separator,
// shortcuts behind a tab, a doubled ampersand and a command at the top level. The ids fit into 16
// bits, so neItems loses nothing when it casts them.
const std::vector<pebuild::Item> editMenu = {
    popup(u"&File", {command(u"&New", 100), command(u"&Open...\tCtrl+O", 101), separator(),
                     command(u"E&xit\tAlt+F4", 106)}),
    popup(u"&Edit", {command(u"Cu&t", 201), popup(u"&Case", {command(u"&Upper", 303), command(u"&Lower", 304)}),
                     command(u"Fish && Chips", 205)}),
    command(u"F1=&Help", 400),
};

TEST_F(PeMenus, BothTemplatesOfBothWordSizesGiveThe16BitHelpSource)
{
    // One 16-bit program serves as the measure for every row, so the rows are also compared with
    // one another.
    const nebuild::Bytes sixteen = nebuild::exeWithMenus({nebuild::menuTemplate(neItems(editMenu))});
    struct Case {
        const char* what;
        pebuild::Bytes input;
    };
    pebuild::Pe behindCode;
    behindCode.text = pebuild::Bytes(1000, 0xCC); // .rsrc's file offset is not its RVA
    // The braces nest as type, resource, language: type id 4 (menus) without a name, in it the
    // resource with id 1, in it the template for language 0x0409. The other tests fill in their
    // types the same way.
    behindCode.types = {{{}, 4, {{{}, 1, {{0x0409, pebuild::extendedTemplate(editMenu, 77)}}}}}};
    // Copied once everything else is set, so that the two programs differ in nothing but the word
    // size.
    pebuild::Pe pe32 = behindCode;
    pe32.pe32plus = false;
    const Case cases[] = {
        {"standard template, PE32+", pebuild::peWithMenus({pebuild::standardTemplate(editMenu)})},
        {"standard template, PE32", pebuild::peWithMenus({pebuild::standardTemplate(editMenu)}, false)},
        {"standard template with a header of 6 bytes", pebuild::peWithMenus({pebuild::standardTemplate(editMenu, 6)})},
        {"extended template, PE32+", pebuild::peWithMenus({pebuild::extendedTemplate(editMenu, 5)})},
        {"extended template with a larger offset", pebuild::peWithMenus({pebuild::extendedTemplate(editMenu, 0, 12)})},
        {"extended template behind a code section, PE32+", pebuild::buildPe(behindCode).bytes},
        {"extended template behind a code section, PE32", pebuild::buildPe(pe32).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAs16Bit(c.input, sixteen);
    }
}

TEST_F(PeMenus, TheTreeRulesAreThoseOf16BitMenus)
{
    // This entry has a text and the separator type at once. It stays out of the table below, whose
    // rows go through both template kinds, and is checked with an extended template alone at the
    // end of the test.
    pebuild::Item namedSeparator = command(u"Not an entry", 5);
    namedSeparator.type = 0x800;
    std::vector<pebuild::Item> deep = {command(u"&Bottom")};
    // Each pass puts the whole list so far into a new popup, which leaves the command below 70
    // popups. That has to stay above the program's nesting limit, or the row for the limit would
    // test nothing.
    for (int level = 0; level < 70; ++level)
        deep = {popup(u"P", deep)};
    // With 300 characters the text is well past the 254 bytes that are kept. The command behind it
    // in the row shows that reading goes on at the right place after a cut.
    const std::u16string longText(300, u'x');
    struct Case {
        const char* what;
        std::vector<pebuild::Item> items;
        std::string warnings{};
    };
    const Case cases[] = {
        {"a popup without a text gives its entries to the list that holds it",
         {popup(u"&File", {command(u"&Open")}), popup(u"", {command(u"&Gone"), command(u"&Back")}),
          command(u"&Last")}},
        {"a list that starts and ends with separators", {separator(), command(u"&One"), separator()}},
        {"texts longer than 254 bytes are cut", {command(longText), command(u"&After")}},
        {"the nesting limit", deep, "Warning: menu 1 is nested too deeply; the rest of it is dropped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nebuild::Bytes sixteen = nebuild::exeWithMenus({nebuild::menuTemplate(neItems(c.items))});
        // Both template kinds are built from the same items, so a rule that held for one reader
        // only would show up here.
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(extended ? "extended" : "standard");
            const pebuild::Bytes pe = pebuild::peWithMenus(
                {extended ? pebuild::extendedTemplate(c.items) : pebuild::standardTemplate(c.items)});
            // The 16-bit program is run again for each template kind, because the PE run of the
            // pass before has replaced OUT.kvh.
            const toolrun::Outcome sixteenRun = run(sixteen);
            const std::string expected = output();
            const toolrun::Outcome outcome = run(pe);
            EXPECT_EQ(outcome.errorStream, sixteenRun.errorStream);
            EXPECT_EQ(output(), expected);
        }
    }
    // An extended entry of the separator type is none, whatever its text.
    expectSameAs16Bit(pebuild::peWithMenus({pebuild::extendedTemplate({command(u"&A"), namedSeparator, command(u"&B")})}),
                      nebuild::exeWithMenus({nebuild::menuTemplate(
                          {nebuild::command("&A"), nebuild::separator(), nebuild::command("&B")})}));
}

// One menu resource of each name and id, each a command naming it, so that
// the topics show the order of the menus.
TEST_F(PeMenus, MenusComeInTheDirectorysOrderNamesFirst)
{
    // The command's text is the resource's own name, so the help source tells which resource a
    // topic came from.
    const auto named = [](const char16_t* name) {
        return pebuild::Resource{std::u16string(name), 0, {{0x0409, pebuild::standardTemplate({command(name)})}}};
    };
    const auto numbered = [](std::uint16_t id, const char16_t* text) {
        return pebuild::Resource{std::nullopt, id, {{0x0409, pebuild::standardTemplate({command(text)})}}};
    };
    pebuild::Pe sorted;
    // The resources are listed in an order that is sorted neither by name nor by id. Stored in the
    // usual way, names come first in alphabetical order and then ids in rising order: ALPHA, ZED,
    // 2, 7.
    sorted.types = {{{}, 4, {numbered(7, u"Seven"), named(u"ZED"), numbered(2, u"Two"), named(u"ALPHA")}}};
    // Builds one 16-bit menu for each text, in the order given, so the list passed in is the order
    // of menus expected.
    const auto sixteen = [](std::vector<std::string> texts) {
        std::vector<nebuild::Bytes> templates;
        for (const std::string& text : texts)
            templates.push_back(nebuild::menuTemplate({nebuild::command(text)}));
        return nebuild::exeWithMenus(templates);
    };
    {
        SCOPED_TRACE("stored as tools store them");
        expectSameAs16Bit(pebuild::buildPe(sorted).bytes, sixteen({"ALPHA", "ZED", "Two", "Seven"}));
    }
    {
        SCOPED_TRACE("stored in another order: the stored order counts");
        pebuild::Pe asStored = sorted;
        // Now the entries are stored as listed: 7, ZED, 2, ALPHA. The program has to follow that
        // order, so sorting the menus itself would fail here even though the block above would
        // still pass.
        asStored.keepOrder = true;
        expectSameAs16Bit(pebuild::buildPe(asStored).bytes, sixteen({"Seven", "ZED", "Two", "ALPHA"}));
    }
    {
        SCOPED_TRACE("other types before and after, and a type named MENU");
        pebuild::Pe mixed = sorted;
        // A type counts as menus by its id 4 and not by a name. The menu "NOT" inside the type
        // named MENU must therefore leave no trace in the help source.
        mixed.types.insert(mixed.types.begin(),
                           pebuild::TypeDir{std::u16string(u"MENU"), 0, {named(u"NOT")}});
        // These types hold proper menu templates too. If the program read types 2 or 5 by mistake,
        // the commands "Bitmap" and "Dialog" would appear as topics.
        mixed.types.push_back({{}, 2, {numbered(1, u"Bitmap")}});
        mixed.types.push_back({{}, 5, {numbered(1, u"Dialog")}});
        expectSameAs16Bit(pebuild::buildPe(mixed).bytes, sixteen({"ALPHA", "ZED", "Two", "Seven"}));
    }
}

// Builds a PE with a single menu resource that has one template for each language given. The texts
// differ, so the command in the output tells which language was taken.
pebuild::Bytes oneMenuIn(std::vector<std::pair<std::uint16_t, std::u16string>> languages)
{
    pebuild::Resource resource;
    for (const auto& [id, text] : languages)
        resource.languages.push_back({id, pebuild::standardTemplate({command(text)})});
    pebuild::Pe pe;
    pe.types = {{{}, 4, {resource}}};
    return pebuild::buildPe(pe).bytes;
}

TEST_F(PeMenus, OneLanguageIsTakenOfEachMenu)
{
    // The low ten bits of a language id are its primary language: 0x0809 and 0x0409 both give 9,
    // 0x0407 gives 7. The lower English id stands last in the list, so taking the first English
    // one found would give "Colour" and fail.
    const pebuild::Bytes three = oneMenuIn({{0x0809, u"Colour"}, {0x0407, u"Farbe"}, {0x0409, u"Color"}});
    const pebuild::Bytes noEnglish = oneMenuIn({{0x0419, u"Cvet"}, {0x040C, u"Couleur"}});
    // One of the three languages is read whichever is asked for, so the count left out is 2 in
    // each row that uses this note.
    const std::string twoLeftOut = "Note: IN.EXE has menus in 2 other languages, left out; --language N reads another\n";
    struct Case {
        const char* what;
        // The last row binds this reference to a temporary. That lives as long as the table
        // because the rows are aggregates initialised with braces; giving Case a constructor would
        // end its life too early.
        const pebuild::Bytes& input;
        std::vector<std::string> options;
        std::string text;
        std::string note;
    };
    // 2057 is 0x0809 in decimal. 0x0C09 is not there, but its primary language is 9, so the lowest
    // id with 9 is taken, 0x0409. A plain 7 has no sublanguage and finds 0x0407 in the same way.
    // In noEnglish 0x040C is lower than 0x0419, which gives "Couleur".
    const Case cases[] = {
        {"English first: the lowest id of primary language 9", three, {}, "Color", twoLeftOut},
        {"exactly the id asked for", three, {"--language", "0x0407"}, "Farbe", twoLeftOut},
        {"decimal", three, {"--language", "2057"}, "Colour", twoLeftOut},
        {"else the lowest of its primary language", three, {"--language", "0x0C09"}, "Color", twoLeftOut},
        {"the neutral sublanguage finds its language", three, {"--language", "7"}, "Farbe", twoLeftOut},
        {"the last --language counts", three, {"--language", "0x0407", "--language", "0x809"}, "Colour", twoLeftOut},
        {"without English, the lowest id", noEnglish, {}, "Couleur",
         "Note: IN.EXE has menus in 1 other language, left out; --language N reads another\n"},
        {"a single language leaves none out", oneMenuIn({{0x0407, u"Farbe"}}), {}, "Farbe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAs16Bit(c.input, nebuild::exeWithMenus({nebuild::menuTemplate({nebuild::command(c.text)})}), c.note,
                          c.options);
    }
}

TEST_F(PeMenus, ALanguageNoMenuHasLeavesItOut)
{
    // Menu 1 exists in English only, menu 2 in German only and menu 3 in both, so asking for one
    // language drops some menus and keeps others.
    pebuild::Pe pe;
    pe.types = {{{},
                 4,
                 {{{}, 1, {{0x0409, pebuild::standardTemplate({command(u"&One")})}}},
                  {{}, 2, {{0x0407, pebuild::standardTemplate({command(u"&Zwei")})}}},
                  {{}, 3, {{0x0409, pebuild::standardTemplate({command(u"&Three")})},
                           {0x0407, pebuild::standardTemplate({command(u"&Drei")})}}}}}};
    const pebuild::Bytes input = pebuild::buildPe(pe).bytes;
    {
        SCOPED_TRACE("the menus left out take no number");
        // With 0x0407 the resources 2 and 3 remain and become menus 1 and 2, as in a 16-bit
        // program that has just these two. English is missing from the result in two resources but
        // counts as one language in the note.
        expectSameAs16Bit(input,
                          nebuild::exeWithMenus({nebuild::menuTemplate({nebuild::command("&Zwei")}),
                                                 nebuild::menuTemplate({nebuild::command("&Drei")})}),
                          "Note: IN.EXE has menus in 1 other language, left out; --language N reads another\n",
                          {"--language", "0x0407"});
    }
    {
        SCOPED_TRACE("every menu left out");
        // No menu has primary language 0x11, so the program finds nothing to fall back on. Once a
        // language is asked for, it does not turn to English; it leaves out both languages, warns
        // and still ends with status 0.
        const toolrun::Outcome outcome = run(input, {"--language", "0x0411"});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole("IN.EXE", "OUT.kvh",
                                          "Note: IN.EXE has menus in 2 other languages, left out; --language N reads "
                                          "another\nWarning: IN.EXE has no menu resources\n"));
        EXPECT_EQ(output(), expected::banner());
    }
}

TEST_F(PeMenus, TextsAreWrittenInTheirLanguagesCodePage)
{
    // The text goes into the PE as UTF-16, while the bytes go into the 16-bit program as they are.
    // The bytes are thus the expected result of the conversion, written by hand.
    struct Case {
        const char* what;
        std::uint16_t language;
        std::u16string text;
        std::string bytes;
        std::string warnings{};
    };
    // Some literals are split because a \x escape takes in every hex digit that follows: without
    // the break, "\xDF" and "en" would read as \xDFE. A surrogate pair is one character and gives
    // one question mark, as does a lone surrogate. The yen sign must not turn into a similar
    // character of code page 932.
    const Case cases[] = {
        {"Western European", 0x0407, u"&Schlie\u00DFen \u20AC", "&Schlie\xDF" "en \x80"},
        {"Cyrillic", 0x0419, u"&\u0424\u0430\u0439\u043B", "&\xD4\xE0\xE9\xEB"},
        {"Greek", 0x0408, u"&\u0391\u03C1\u03C7\u03B5\u03AF\u03BF", "&\xC1\xF1\xF7\xE5\xDF\xEF"},
        {"Japanese", 0x0411, u"\u30D5\u30A1\u30A4\u30EB(&F)", "\x83t\x83@\x83" "C\x83\x8B(&F)"},
        {"Chinese of the PRC", 0x0804, u"\u6587\u4EF6(&F)", "\xCE\xC4\xBC\xFE(&F)"},
        {"Chinese of Taiwan", 0x0404, u"\u6A94\u6848(&F)", "\xC0\xC9\xAE\xD7(&F)"},
        {"Korean", 0x0412, u"\uD30C\uC77C(&F)", "\xC6\xC4\xC0\xCF(&F)"},
        {"Cyrillic in an English menu", 0x0409, u"&\u0424\u0430\u0439\u043B", "&????",
         "Warning: menu 1 has characters that code page 1252 cannot hold; each is written as ?\n"},
        {"no look-alike: a yen sign in Japanese", 0x0411, u"\u00A5100", "?100",
         "Warning: menu 1 has characters that code page 932 cannot hold; each is written as ?\n"},
        {"a lone surrogate, and a pair outside the BMP", 0x0409, u"A\xD800" u"B\U0001F600", "A?B?",
         "Warning: menu 1 has characters that code page 1252 cannot hold; each is written as ?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAs16Bit(oneMenuIn({{c.language, c.text}}),
                          nebuild::exeWithMenus({nebuild::menuTemplate({nebuild::command(c.bytes)})}), c.warnings);
    }
}

TEST_F(PeMenus, ATemplateIsReadNoFurtherThanItsSectionsRawData)
{
    // The template's last command is cut inside its text by the end of the
    // section's raw data, though the file goes on.
    const std::vector<pebuild::Item> items = {popup(u"&File", {command(u"&Open"), command(u"E&xit")})};
    pebuild::Pe pe;
    pe.types = {{{}, 4, {{{}, 1, {{0x0409, pebuild::standardTemplate(items)}}}}}};
    // Built once without a limit, only to learn where the template lies within the section.
    const pebuild::Built whole = pebuild::buildPe(pe);
    // The raw data is to end 4 bytes before the template does. These are two UTF-16 units, so the
    // text "E&xit" has no terminating zero within the section.
    pe.rsrcRawSize = static_cast<std::uint32_t>(whole.dataOffsets[0] - whole.rsrcFileOffset +
                                                pebuild::standardTemplate(items).size() - 4);
    const pebuild::Built cut = pebuild::buildPe(pe);
    // Equal sizes show that the bytes cut off are still in the file behind the raw data. Otherwise
    // the program could stop at the end of the file, and the section's limit would go untested.
    ASSERT_EQ(cut.bytes.size(), whole.bytes.size());
    // The command whose text has no end is dropped as a whole, while "&Open" before it and the
    // popup around it stay.
    expectSameAs16Bit(cut.bytes,
                      nebuild::exeWithMenus({nebuild::menuTemplate({nebuild::popup("&File", {nebuild::command("&Open")})})}),
                      "Warning: menu 1 is cut short by the end of the file\n");
}

TEST_F(PeMenus, ATemplateOfAnUnknownKindIsSkippedAndKeepsItsNumber)
{
    pebuild::Bytes unknown = pebuild::standardTemplate({command(u"&Gone")});
    // Overwrites the template's first word, its version. A standard template has 0 there and an
    // extended one 1, so 2 is neither.
    pebuild::putU16(unknown, 0, 2);
    const toolrun::Outcome outcome =
        run(pebuild::peWithMenus({unknown, pebuild::standardTemplate({command(u"&Go")})}));
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::goodRunConsole("IN.EXE", "OUT.kvh",
                                      "Warning: menu 1 has a template of an unknown kind; it is skipped\n"));
    // The good menu is still number 2. A template that is skipped uses up its number, unlike a
    // menu left out for its language.
    EXPECT_EQ(output(), expected::banner() + expected::goTopics(2));
}

TEST_F(PeMenus, AProgramWithoutMenusSaysSo)
{
    // This PE does hold a menu. Resources are the third data directory, so a count of 2 says that
    // there is no such entry, and the program must not look at it.
    pebuild::Pe twoDirectories;
    twoDirectories.types = {{{}, 4, {{{}, 1, {{0x0409, pebuild::standardTemplate({command(u"&Go")})}}}}}};
    twoDirectories.numberOfRvaAndSizes = 2;
    pebuild::Pe noAddress = twoDirectories;
    // The count is put back to 16, so that the address 0 is the only reason left for finding no
    // menus.
    noAddress.numberOfRvaAndSizes = 16;
    noAddress.resourceDirectoryRva = 0;
    pebuild::Pe otherTypes;
    // The type with id 2 holds 40 bytes that are not a menu, and the type named MENU holds a
    // proper one. Neither has the type id 4, so neither may be read.
    otherTypes.types = {{{}, 2, {{{}, 1, {{0x0409, pebuild::Bytes(40, 1)}}}}},
                        {std::u16string(u"MENU"), 0, {{{}, 1, {{0x0409, pebuild::standardTemplate({command(u"&Go")})}}}}}};
    pebuild::Pe emptyMenuType;
    emptyMenuType.types = {{{}, 4, {}}};
    struct Case {
        const char* what;
        pebuild::Bytes input;
    };
    const Case cases[] = {
        {"fewer than three data directories", pebuild::buildPe(twoDirectories).bytes},
        {"a resource directory at address 0", pebuild::buildPe(noAddress).bytes},
        {"resources of other types only, one named MENU", pebuild::buildPe(otherTypes).bytes},
        {"a menu type without menus", pebuild::buildPe(emptyMenuType).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Having no menus is not an error: the program warns and ends with status 0, where a
        // directory it cannot walk gives status 1.
        const toolrun::Outcome outcome = run(c.input);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole("IN.EXE", "OUT.kvh", "Warning: IN.EXE has no menu resources\n"));
        EXPECT_EQ(output(), expected::banner());
    }
}

// A resource section written by hand: the root at 0, its entry for the
// menus leading to the directory of resources at 0x18, whose entry leads to
// the directory of languages at 0x30, whose entry leads to the data entry
// at 0x48, which points at the template at 0x58.
struct HandMade {
    pebuild::Bytes section = pebuild::Bytes(0x100, 0);
    static constexpr std::uint32_t rva = 0x2000;
    // The top bit of an entry's second field says that the offset leads to another directory;
    // without it the offset leads to a data entry. In the first field the same bit marks a name
    // instead of an id.
    static constexpr std::uint32_t subdirectory = 0x80000000;

    HandMade()
    {
        // A directory takes 16 bytes and 8 more for each entry, so one with a single entry is 0x18
        // long. That puts the parts at 0, 0x18, 0x30 and 0x48, and the 16 bytes of the data entry
        // put the template at 0x58. A longer directory moves everything behind it.
        directory(0x00, 0, {{4, subdirectory | 0x18}});
        directory(0x18, 0, {{1, subdirectory | 0x30}});
        directory(0x30, 0, {{0x0409, 0x48}});
        dataEntry(0x48, 0x58);
        placeMenu(0x58);
    }

    // The template of one command, "&Go", at `at`.
    void placeMenu(std::size_t at)
    {
        const pebuild::Bytes menu = pebuild::standardTemplate({command(u"&Go")});
        // Copies into the section without making it larger, so the caller has to leave enough room
        // behind the offset.
        std::copy(menu.begin(), menu.end(), section.begin() + static_cast<long>(at));
    }

    // Writes the two entry counts and the entries, each a pair of name or id and offset. Named
    // entries come first, and `named` must not exceed the number of entries, or the count of ids
    // would wrap round. For a directory at 0x18 the first entry's fields lie at 0x28 and 0x2C. A
    // second call at the same place replaces the first, which the tests use to change one link.
    void directory(std::size_t at, std::uint16_t named, std::vector<std::pair<std::uint32_t, std::uint32_t>> entries)
    {
        pebuild::putU16(section, at + 12, named);
        pebuild::putU16(section, at + 14, static_cast<std::uint16_t>(entries.size() - named));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            pebuild::putU32(section, at + 16 + 8 * i, entries[i].first);
            pebuild::putU32(section, at + 20 + 8 * i, entries[i].second);
        }
    }

    // The data's address counts from the start of the image, while the offsets in directories
    // count from the start of the section. For a template at 0x58 the field holds 0x2058.
    void dataEntry(std::size_t at, std::uint32_t offsetOfData)
    {
        pebuild::putU32(section, at, rva + offsetOfData);
        pebuild::putU32(section, at + 4, 0x20);
    }

    pebuild::Bytes exe() const { return pebuild::peWithResourceSection(section, rva); }
};

// Shows that the layout is good before anything is changed, so that a failure in the next test can
// be put down to the one change its row makes.
TEST_F(PeMenus, TheHandMadeDirectoryIsRead)
{
    const toolrun::Outcome outcome = run(HandMade().exe());
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
    EXPECT_EQ(output(), expected::banner() + expected::goTopics());
}

TEST_F(PeMenus, ADirectoryThatCannotBeWalkedLeavesTheBannerAlone)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // constants through their argument.
        void (*change)(HandMade&);
    };
    // Each row breaks one link or count. With 40 entries the directory at 0x30 would end at 0x180,
    // past the section's 0x100 bytes. Offset 0x10 lies inside the root's own entry, so the two
    // directories share bytes. The last row gives the template an address that belongs to no
    // section.
    const Case cases[] = {
        {"the menus' entry leads back to the root", [](HandMade& m) { m.directory(0x00, 0, {{4, m.subdirectory}}); }},
        {"a resource leads back to the directory of resources",
         [](HandMade& m) { m.directory(0x18, 0, {{1, m.subdirectory | 0x18}}); }},
        {"a resource leads to the root", [](HandMade& m) { m.directory(0x18, 0, {{1, m.subdirectory}}); }},
        {"a directory outside the section", [](HandMade& m) { m.directory(0x18, 0, {{1, m.subdirectory | 0x7FFFFF00}}); }},
        {"a directory whose entries run out of the section",
         [](HandMade& m) { pebuild::putU16(m.section, 0x30 + 14, 40); }},
        {"a data entry outside the section", [](HandMade& m) { m.directory(0x30, 0, {{0x0409, 0xFFFFFF0}}); }},
        {"two directories whose bytes overlap", [](HandMade& m) { m.directory(0x00, 0, {{4, m.subdirectory | 0x10}}); }},
        {"the menus' entry leads to data", [](HandMade& m) { m.directory(0x00, 0, {{4, 0x48}}); }},
        {"a resource leads to data", [](HandMade& m) { m.directory(0x18, 0, {{1, 0x48}}); }},
        {"a language leads to a directory", [](HandMade& m) { m.directory(0x30, 0, {{0x0409, m.subdirectory | 0x80}}); }},
        {"a template's address in no section", [](HandMade& m) { pebuild::putU32(m.section, 0x48, 0x90000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from a fresh layout, so the changes do not add up.
        HandMade made;
        c.change(made);
        expectBadDirectory(made.exe());
    }
}

TEST_F(PeMenus, HeadersThatCannotBeReadLeaveTheBannerAlone)
{
    const pebuild::Bytes good = pebuild::peWithMenus({pebuild::standardTemplate({command(u"&Go")})});
    // The DOS header holds the offset of the PE signature at 0x3C. The low two bytes are enough
    // for the small files built here.
    const std::size_t signature = static_cast<std::size_t>(good[0x3C] | good[0x3D] << 8);
    struct Case {
        const char* what;
        pebuild::Bytes input;
    };
    // Behind the 4 bytes of the signature come the 20 of the file header, so the optional header
    // starts at signature + 24. The cuts in the table leave none of the file header, 10 bytes of
    // it, and 50 bytes of the optional header.
    const auto cut = [&](std::size_t size) { return pebuild::Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
    const auto with16 = [&](std::size_t at, std::uint16_t value) {
        pebuild::Bytes changed = good;
        pebuild::putU16(changed, at, value);
        return changed;
    };
    pebuild::Pe outside;
    outside.types = {{{}, 4, {{{}, 1, {{0x0409, pebuild::standardTemplate({command(u"&Go")})}}}}}};
    outside.resourceDirectoryRva = 0x80000;
    pebuild::Pe smallHeader = outside;
    // Takes back the address outside the sections that came with the copy, so that the header's
    // size is the only fault. Its 0x60 bytes end before the data directories of a PE32+ header,
    // which start at 0x70.
    smallHeader.resourceDirectoryRva.reset();
    smallHeader.sizeOfOptionalHeader = 0x60;
    const Case cases[] = {
        {"cut right behind the signature", cut(signature + 4)},
        {"cut inside the file header", cut(signature + 14)},
        {"cut inside the optional header", cut(signature + 24 + 50)},
        {"an optional header of another kind", with16(signature + 24, 0x107)},
        {"an optional header too small for its data directories", pebuild::buildPe(smallHeader).bytes},
        {"a resource directory in no section", pebuild::buildPe(outside).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectBadDirectory(c.input);
    }
}

TEST_F(PeMenus, NoDirectoryIsWalkedTwice)
{
    {
        SCOPED_TRACE("two names that share one directory of languages: the second reads no byte again");
        HandMade made;
        // Clears the layout from the constructor, since the second entry makes a directory 8 bytes
        // longer and everything behind it has to move.
        made.section.assign(0x100, 0);
        made.directory(0x00, 0, {{4, made.subdirectory | 0x18}});
        // Two resources lead to the same directory of languages. The first is read as usual; the
        // second still counts as menu 2, but is skipped with a warning because its template has
        // been read already.
        made.directory(0x18, 0, {{1, made.subdirectory | 0x38}, {2, made.subdirectory | 0x38}});
        made.directory(0x38, 0, {{0x0409, 0x50}});
        made.dataEntry(0x50, 0x60);
        made.placeMenu(0x60);
        const toolrun::Outcome outcome = run(made.exe());
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh",
                                                               "Warning: menu 2 overlaps an earlier menu; it is skipped\n"));
        EXPECT_EQ(output(), expected::banner() + expected::goTopics());
    }
    {
        SCOPED_TRACE("a second entry for the menus that leads to the same directory adds none");
        HandMade made;
        made.section.assign(0x100, 0);
        // Here the root has two entries for type 4, which makes it 0x20 long. The second leads to
        // a directory already walked and adds no menus, so unlike the case above there is no
        // warning either.
        made.directory(0x00, 0, {{4, made.subdirectory | 0x20}, {4, made.subdirectory | 0x20}});
        made.directory(0x20, 0, {{1, made.subdirectory | 0x38}});
        made.directory(0x38, 0, {{0x0409, 0x50}});
        made.dataEntry(0x50, 0x60);
        made.placeMenu(0x60);
        const toolrun::Outcome outcome = run(made.exe());
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(output(), expected::banner() + expected::goTopics());
    }
}

TEST_F(PeMenus, AHostileDirectoryCostsTimeLinearInItsBytes)
{
    // 131,070 resources, the most one directory holds, all sharing one
    // directory of languages: one menu, and one warning for each other.
    HandMade made;
    // A directory has two 16-bit counts, one for names and one for ids, and each can be at most
    // 0xFFFF.
    const std::size_t count = 0xFFFF * 2;
    const std::size_t resources = 0x18;
    // The shared directory of languages comes right behind the entries, at 0x18 + 16 + 8 * 131,070
    // = 0x100018.
    const std::size_t languages = resources + 16 + 8 * count;
    made.section.assign(languages + 0x100, 0);
    made.directory(0x00, 0, {{4, made.subdirectory | static_cast<std::uint32_t>(resources)}});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(
        count, {0, made.subdirectory | static_cast<std::uint32_t>(languages)});
    // The first 0xFFFF entries have the top bit set and count as names, all with the same offset;
    // the rest are ids. This matches the 0xFFFF named entries passed to directory() below.
    for (std::size_t i = 0; i < count; ++i)
        entries[i].first = i < 0xFFFF ? (made.subdirectory | 0x10) : static_cast<std::uint32_t>(i);
    made.directory(resources, 0xFFFF, entries);
    made.directory(languages, 0, {{0x0409, static_cast<std::uint32_t>(languages + 0x18)}});
    made.dataEntry(languages + 0x18, static_cast<std::uint32_t>(languages + 0x28));
    made.placeMenu(languages + 0x28);
    const toolrun::Outcome outcome = run(made.exe());
    EXPECT_EQ(outcome.exitStatus, 0);
    std::size_t skipped = 0;
    // Counts the warnings by searching on from one place behind each hit. The first resource gives
    // the menu, so there must be one warning fewer than there are resources.
    for (std::size_t at = outcome.errorStream.find("overlaps an earlier menu"); at != std::string::npos;
         at = outcome.errorStream.find("overlaps an earlier menu", at + 1))
        ++skipped;
    EXPECT_EQ(skipped, count - 1);
    EXPECT_EQ(output(), expected::banner() + expected::goTopics());
}

TEST_F(PeMenus, TheLanguageChangesNothingOfA16BitProgram)
{
    const nebuild::Bytes sixteen = nebuild::exeWithMenus({nebuild::goMenu()});
    // The output of the run without the option is kept before the second run replaces it. Both the
    // console and the help source must then be the same, so the option is accepted for a 16-bit
    // program but has no effect.
    const toolrun::Outcome plain = run(sixteen);
    const std::string written = output();
    const toolrun::Outcome withLanguage = run(sixteen, {"--language", "0x0411"});
    EXPECT_EQ(withLanguage.errorStream, plain.errorStream);
    EXPECT_EQ(output(), written);
}

} // namespace
