// What the command line itself asks for: the help on the options, and the
// version of the program.
#pragma once

#include <string_view>

// The short help that `kvmenu --help` writes on standard output.
inline constexpr std::string_view helpText =
    "Usage: kvmenu file.exe\n"
    "       kvmenu file.exe output\n"
    "       kvmenu --help | -h | --version\n"
    "\n"
    "Reads the menus of file.exe, a 16-bit Windows executable, and writes a help\n"
    "source for the DURUDE help compiler: one topic per menu entry, titled with\n"
    "the entry's text and linked along the menus. The help source goes to output,\n"
    "used exactly as given; without it, to a name made from the input's: what\n"
    "follows its last backslash, less its last extension, then \".kvh\", in the\n"
    "current directory, or beside the input when its path has forward slashes.\n"
    "A file named --help is reached as ./--help.\n"
    "\n"
    "Exit status: 0 when the help source was written completely, 1 after an error.\n"
    "\n"
    "More in the manual page: man kvmenu\n";

// "kvmenu" and the version of the package, as `kvmenu --version` writes it.
std::string_view versionLine();
