// What the command line itself asks for: the help on the options, and the
// version of the program.
#pragma once

#include <string>
#include <string_view>

// The usage lines alone, for a command line that cannot be run.
std::string_view usageLines();

// The short help that `kvmenu --help` writes on standard output, ending
// with where this build's manual is.
std::string helpText();

// "kvmenu" and the version of the package, as `kvmenu --version` writes it.
std::string_view versionLine();
