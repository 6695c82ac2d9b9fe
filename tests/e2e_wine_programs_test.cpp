// kvmenu on Wine's own 32-bit and 64-bit programs, against 16-bit programs
// built to hold the same menus. wrestool lists each program's menus and
// gives their templates; a decoder here reads them into the NE builder's
// menus, in the language kvmenu is to take. Both programs must give the
// same help source byte for byte, and the same console but for the lines
// that only a program with languages and UTF-16 texts gives.
#include "base/codepages.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nebuild::Item;

const char* const wineFolders[] = {
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    "/usr/lib/i386-linux-gnu/wine/i386-windows",
};
const char* const wineProgramNames[] = {
    "notepad.exe", "wordpad.exe", "regedit.exe", "winefile.exe", "taskmgr.exe", "winhlp32.exe", "oleview.exe",
    "progman.exe", "clock.exe",   "view.exe",    "winemine.exe", "winedbg.exe", "shell32.dll",  "user32.dll",
    "comdlg32.dll",
};

// What a command run by the shell writes on its standard output; none when
// it fails.
std::optional<std::string> commandOutput(const std::string& command)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    if (pclose(pipe) != 0)
        return std::nullopt;
    return output;
}

// Why the cases cannot run here; empty when they can.
std::string skipReason(const std::vector<fs::path>& programs)
{
    if (!commandOutput("command -v wrestool >/dev/null"))
        return "wrestool is not installed (Debian package icoutils)";
    if (programs.empty())
        return "none of Wine's programs is installed (Debian packages wine64, wine32)";
    return "";
}

std::vector<fs::path> wineProgramsFound()
{
    std::vector<fs::path> found;
    for (const char* folder : wineFolders)
        for (const char* name : wineProgramNames)
            if (fs::is_regular_file(fs::path(folder) / name))
                found.push_back(fs::path(folder) / name);
    return found;
}

// A menu of the resource directory, as `wrestool -l` lists it: its name as
// wrestool writes it for the shell, an id or a quoted name (513, 'EDITMENU'),
// given back to its --name option as it is; and its languages.
struct ListedMenu {
    std::string name;
    std::vector<std::uint16_t> languages;
};

// The menus in the directory's order: a line per menu and language, the
// languages of one menu next to each other.
std::vector<ListedMenu> listMenus(const fs::path& program)
{
    const std::optional<std::string> listing = commandOutput("wrestool -l --type=4 '" + program.string() + "'");
    if (!listing) {
        ADD_FAILURE() << "wrestool -l failed";
        return {};
    }
    std::vector<ListedMenu> menus;
    for (std::size_t at = 0, end; (end = listing->find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = listing->substr(at, end - at);
        const std::size_t name = line.find("--name=") + 7;
        const std::size_t language = line.find(" --language=");
        const std::string menuName = line.substr(name, language - name);
        if (menus.empty() || menus.back().name != menuName)
            menus.push_back({menuName, {}});
        menus.back().languages.push_back(static_cast<std::uint16_t>(std::stoul(line.substr(language + 12))));
    }
    return menus;
}

// The language kvmenu reads of a menu: with `wanted`, exactly it, else the
// lowest of its primary language (the low 10 bits), else none; without it,
// the lowest English one, else the lowest.
std::optional<std::uint16_t> chosenLanguage(std::vector<std::uint16_t> languages, std::optional<std::uint16_t> wanted)
{
    std::sort(languages.begin(), languages.end());
    if (wanted && std::count(languages.begin(), languages.end(), *wanted) > 0)
        return wanted;
    const std::uint16_t primary = wanted ? (*wanted & 0x3FF) : 0x09;
    for (const std::uint16_t language : languages)
        if ((language & 0x3FF) == primary)
            return language;
    if (!wanted && !languages.empty())
        return languages.front();
    return std::nullopt;
}

// Reads a template as wrestool gives it. A read past its end throws
// (std::string::at), which fails the case.
struct TemplateReader {
    const std::string& bytes;
    std::uint16_t codePage;
    std::size_t at = 0;
    bool allHeld = true; // every character of the texts is in the code page

    std::uint16_t word()
    {
        const auto low = static_cast<std::uint8_t>(bytes.at(at));
        const auto high = static_cast<std::uint8_t>(bytes.at(at + 1));
        at += 2;
        return static_cast<std::uint16_t>(low | high << 8);
    }
    std::uint32_t dword()
    {
        const std::uint32_t low = word();
        return low | static_cast<std::uint32_t>(word()) << 16;
    }
    void alignToDword() { at = (at + 3) & ~std::size_t{3}; }
    // A UTF-16 text and its NUL, as the 16-bit program's bytes: in full,
    // since the 16-bit reader cuts a long text itself.
    std::string text()
    {
        std::u16string units;
        for (std::uint16_t unit; (unit = word()) != 0;)
            units.push_back(static_cast<char16_t>(unit));
        std::string converted;
        allHeld = appendInCodePage(units, codePage, converted, 2 * units.size()).allHeld && allHeld;
        return converted;
    }

    // Standard: flags (0x10 popup, 0x80 end), the id unless a popup, text.
    std::vector<Item> standardList()
    {
        std::vector<Item> items;
        for (;;) {
            const std::uint16_t flags = word();
            if ((flags & 0x10) != 0) {
                std::string popupText = text();
                items.push_back(nebuild::popup(std::move(popupText), standardList()));
            } else {
                const std::uint16_t id = word();
                items.push_back(nebuild::command(text(), id));
            }
            if ((flags & 0x80) != 0)
                return items;
        }
    }

    // Extended, each entry on a 4-byte boundary: type, state, id, flags
    // (0x01 popup, 0x80 end), text, padding, and for a popup its help id.
    std::vector<Item> extendedList()
    {
        std::vector<Item> items;
        for (;;) {
            alignToDword();
            const std::uint32_t type = dword();
            dword(); // state
            const std::uint32_t id = dword();
            const std::uint16_t flags = word();
            std::string entryText = text();
            alignToDword();
            if ((flags & 0x01) != 0) {
                dword(); // help id
                items.push_back(nebuild::popup(std::move(entryText), extendedList()));
            } else if ((type & 0x800) != 0) {
                items.push_back(nebuild::separator());
            } else {
                items.push_back(nebuild::command(std::move(entryText), static_cast<std::uint16_t>(id)));
            }
            if ((flags & 0x80) != 0)
                return items;
        }
    }

    std::vector<Item> menu()
    {
        const std::uint16_t version = word();
        const std::uint16_t offset = word();
        at = 4 + offset;
        if (version == 0)
            return standardList();
        if (version == 1)
            return extendedList();
        throw std::runtime_error("template of version " + std::to_string(version));
    }
};

// What kvmenu must make of a program: the 16-bit program with the same
// menus, and the lines only the program itself gives.
struct Expected {
    nebuild::Bytes sixteenBit;
    std::vector<bool> allHeld;                // per menu taken
    std::vector<std::uint16_t> codePages;     // per menu taken
    std::size_t languagesLeftOut = 0;
};

Expected expectedOf(const fs::path& program, std::optional<std::uint16_t> wanted)
{
    Expected expected;
    std::vector<nebuild::Bytes> templates;
    std::set<std::uint16_t> seen;
    std::set<std::uint16_t> taken;
    for (const ListedMenu& menu : listMenus(program)) {
        seen.insert(menu.languages.begin(), menu.languages.end());
        const std::optional<std::uint16_t> language = chosenLanguage(menu.languages, wanted);
        if (!language)
            continue;
        taken.insert(*language);
        const std::optional<std::string> bytes =
            commandOutput("wrestool -x --raw --type=4 --name=" + menu.name + " --language=" +
                          std::to_string(*language) + " '" + program.string() + "'");
        if (!bytes) {
            ADD_FAILURE() << "wrestool -x failed on menu " << menu.name;
            continue;
        }
        TemplateReader reader{*bytes, ansiCodePageOf(*language)};
        templates.push_back(nebuild::menuTemplate(reader.menu()));
        expected.allHeld.push_back(reader.allHeld);
        expected.codePages.push_back(reader.codePage);
    }
    expected.sixteenBit = nebuild::exeWithMenus(templates);
    expected.languagesLeftOut = seen.size() - taken.size();
    return expected;
}

// The lines of a good run's console between the announcement and the end,
// without their line ends.
std::vector<std::string> warningLines(const std::string& console, const std::string& input, const std::string& output)
{
    const std::string bare = toolrun::goodRunConsole(input, output);
    const std::size_t headSize = bare.find("output written");
    const std::size_t tailSize = bare.size() - headSize;
    std::vector<std::string> lines;
    if (console.size() < bare.size() || console.compare(0, headSize, bare, 0, headSize) != 0 ||
        console.compare(console.size() - tailSize, tailSize, bare, headSize) != 0) {
        ADD_FAILURE() << "not a good run's console:\n" << console;
        return lines;
    }
    const std::string middle = console.substr(headSize, console.size() - bare.size());
    for (std::size_t at = 0, end; (end = middle.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(middle.substr(at, end - at));
    return lines;
}

// The console lines of a program, from those of its 16-bit twin: before
// each menu's own warnings, one for characters its code page cannot hold;
// behind the last menu's, the note on the languages left out, then the
// lines about the whole run.
std::string programWarnings(const std::vector<std::string>& sixteenBitLines, const Expected& expected,
                            const std::string& input)
{
    const std::string menuPrefix = "Warning: menu ";
    std::string warnings;
    std::size_t menusWarnedAbout = 0;
    const auto warnUpTo = [&](std::size_t menu) {
        for (; menusWarnedAbout < menu; ++menusWarnedAbout)
            if (!expected.allHeld[menusWarnedAbout])
                warnings += menuPrefix + std::to_string(menusWarnedAbout + 1) + " has characters that code page " +
                            std::to_string(expected.codePages[menusWarnedAbout]) + " cannot hold; each is written as ?\n";
    };
    std::string wholeRun;
    for (const std::string& line : sixteenBitLines) {
        if (line.rfind(menuPrefix, 0) == 0) {
            warnUpTo(std::stoul(line.substr(menuPrefix.size())));
            warnings += line + "\n";
        } else {
            wholeRun += line + "\n";
        }
    }
    warnUpTo(expected.allHeld.size());
    const std::size_t leftOut = expected.languagesLeftOut;
    if (leftOut > 0)
        warnings += "Note: " + input + " has menus in " + std::to_string(leftOut) +
                    (leftOut == 1 ? " other language" : " other languages") +
                    ", left out; --language N reads another\n";
    return warnings + wholeRun;
}

// kvmenu on `program` and on its 16-bit twin, each under the program's own
// name in a folder of its own.
void expectSameAsSixteenBit(const fs::path& program, std::optional<std::uint16_t> wanted)
{
    const Expected expected = expectedOf(program, wanted);
    testfiles::TempDir dir;
    const std::string input = program.filename().string();
    const std::string output = program.stem().string() + ".kvh";
    fs::create_directory(dir.path / "pe");
    fs::create_directory(dir.path / "ne");
    fs::copy_file(program, dir.path / "pe" / input);
    testfiles::writeFile(dir.path / "ne" / input, expected.sixteenBit);

    std::vector<std::string> arguments;
    if (wanted)
        arguments = {"--language", std::to_string(*wanted)};
    arguments.push_back(input);
    const toolrun::Outcome pe = toolrun::runProcess({arguments, dir.path / "pe"});
    const toolrun::Outcome ne = toolrun::runProcess({{input}, dir.path / "ne"});
    EXPECT_EQ(ne.exitStatus, 0);
    EXPECT_EQ(pe.exitStatus, ne.exitStatus);
    EXPECT_EQ(pe.standardOutput, ne.standardOutput);
    EXPECT_EQ(pe.errorStream,
              toolrun::goodRunConsole(input, output,
                                      programWarnings(warningLines(ne.errorStream, input, output), expected, input)));
    EXPECT_EQ(testfiles::readFile(dir.path / "pe" / output), testfiles::readFile(dir.path / "ne" / output));
}

TEST(WinePrograms, EachGivesTheHelpSourceOfASixteenBitProgramWithTheSameMenus)
{
    const std::vector<fs::path> programs = wineProgramsFound();
    if (const std::string reason = skipReason(programs); !reason.empty())
        GTEST_SKIP() << reason;
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        expectSameAsSixteenBit(program, std::nullopt);
    }
}

TEST(WinePrograms, ALanguageAskedForGivesTheHelpSourceOfItsMenus)
{
    std::vector<fs::path> notepads;
    for (const fs::path& program : wineProgramsFound())
        if (program.filename() == "notepad.exe")
            notepads.push_back(program);
    if (const std::string reason = skipReason(notepads); !reason.empty())
        GTEST_SKIP() << reason;
    // Wine's translations are mostly of a primary language only (German is
    // 0x0007), so most of these take the lowest of their primary language.
    const std::uint16_t languages[] = {
        0x0407, // German: code page 1252
        0x0419, // Russian: 1251
        0x0411, // Japanese: 932, two bytes for most characters
        0x0804, // Chinese (Simplified): 936
        0x0408, // Greek: 1253
        0x0418, // Romanian: 1250, which has no S or T with a comma below
        0x0436, // Afrikaans, which none of its menus has: every menu is left out
    };
    for (const fs::path& program : notepads) {
        for (const std::uint16_t language : languages) {
            SCOPED_TRACE(program.string() + " --language " + std::to_string(language));
            expectSameAsSixteenBit(program, language);
        }
    }
}

} // namespace
