/*
 * Holds the fixed texts that kvmenu prints about itself and hands them out through three
 * functions. The usage lines stand in a constant of their own, so that they can be shown alone,
 * while the full help joins the same lines with the description of the options and a closing line
 * chosen by the platform of the build. No call changes anything, so the functions can be called in
 * any order.
 */
#include "program/usage.h"

#include "platform/system.h"

namespace {

// The lines that say how kvmenu is called.
constexpr std::string_view usageText =
    "Usage: kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
    "              [--force | --update] file.exe [output]\n"
    "       kvmenu [-q] [--no-shortcuts] [--language N] [--map]\n"
    "              [--force | --update] -d DIR file.exe...\n"
    "       kvmenu --help | -h | --version\n";

// Begins and ends with an empty line, because helpText sets the pieces side by side and adds
// nothing between them. The compiler joins the literals in the same way, so a line that loses its
// \n runs into the next one. An option described here also stands in usageText, and the two must
// be changed together.
constexpr std::string_view helpBody =
    "\n"
    "Reads the menus of file.exe, a 16-bit, 32-bit or 64-bit Windows program, and\n"
    "writes a help source for the DURUDE help compiler: one topic per menu entry,\n"
    "titled with the entry's text and linked along the menus. The help source goes\n"
    "to output, used exactly as given; without it, to the input's name after its\n"
    "last backslash, less everything from its last dot on, then \".kvh\". A forward\n"
    "slash is part of that name: kvmenu sub.d/EDIT writes sub.kvh, and\n"
    "kvmenu ./PROG writes .kvh. An output that is the input or another program\n"
    "is refused. A file named --help is reached as ./--help.\n"
    "\n"
    "With -d DIR (--output-dir DIR), every file named is an input, read in turn:\n"
    "its help source is DIR/NAME.kvh, NAME being its file name after the last\n"
    "slash or backslash, less its extension. DIR is made when missing. A failed\n"
    "input is said and the next one read; a last line counts the inputs written\n"
    "and failed. Two inputs of one NAME: the second is refused.\n"
    "\n"
    "A help source that holds text kvmenu did not write, the author's, is not\n"
    "written over, unless one of these options comes before file.exe:\n"
    "  --update  write the topics of today's menus with every line of the\n"
    "            author's kept in its place, and the topics whose menu entries\n"
    "            are gone at the end; the old file is replaced only once the\n"
    "            new one is complete\n"
    "  --force   write over it (never over the input or a program)\n"
    "\n"
    "Other options, also before the file names (\"--\" ends them):\n"
    "  -q, --quiet     no notice and no progress lines; warnings and errors stay\n"
    "  --no-shortcuts  leave out each menu text's shortcut key, from its first\n"
    "                  tab on: &Open...<TAB>Ctrl+O gives the topic Open...\n"
    "  --language N    the language of a 32-bit or 64-bit program's menus: N is a\n"
    "                  language id (1031 or 0x0407 German); without it, English,\n"
    "                  else the lowest id. Texts are written in the language's\n"
    "                  Windows code page; a character it lacks becomes ?\n"
    "  --map           also write the context map beside the help source\n"
    "                  (EDIT.kvh: EDIT.hm), a #define line per entry's command\n"
    "                  id for F1 help, and a record of what kvmenu wrote, by\n"
    "                  which --update merges the author's edits. A map already\n"
    "                  beside the help source is kept up to date without it.\n"
    "\n"
    "Exit status: 0 when every help source was written completely, 1 after an\n"
    "error.\n"
    "\n";

// Where the full manual is: the manual page, or the text beside kvmenu.exe
// in the Windows zip.
constexpr std::string_view manualLine = windowsBuild ? "More in MANUAL.txt, beside kvmenu.exe in its zip.\n"
                                                     : "More in the manual page: man kvmenu\n";

} // namespace

std::string_view usageLines()
{
    // The view points into a string literal, which lives as long as the program, so the caller may
    // keep it and has nothing to free.
    return usageText;
}

// Builds a new string on each call, since the joined text exists nowhere as one constant.
std::string helpText()
{
    // Each piece is made a string first, because + does not join two string views.
    return std::string(usageText) + std::string(helpBody) + std::string(manualLine);
}

// DORERE_VERSION has to be a quoted literal, as the compiler joins it to its neighbours: "1.2"
// would give the line "kvmenu 1.2".
std::string_view versionLine()
{
    // The one version of the build, which names every package.
    return "kvmenu " DORERE_VERSION "\n";
}
