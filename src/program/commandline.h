// The command line: options first, then the file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Action { run, help, version, usage };
    Action action = Action::run;
    bool force = false;       // --force: write over the author's text
    bool update = false;      // --update: keep the author's text, follow the menus
    bool quiet = false;       // -q, --quiet: no notice and no progress lines
    bool noShortcuts = false; // --no-shortcuts: menu texts without their shortcut keys
    bool map = false;         // --map: the context map beside the help source
    // --language N: the language of a 32-bit or 64-bit program's menus.
    std::optional<std::uint16_t> language;
    // -d DIR, --output-dir DIR: every file name is an input, its help source
    // goes into DIR.
    std::optional<std::string> outputDir;
    // With an output folder, the inputs; without, the input, then the
    // output, then arguments that are ignored.
    std::vector<std::string> files;
};

// Reads `argv`. Options come before the file names and are only these exact
// words: --help, -h, --version, --force, --update, -q, --quiet,
// --no-shortcuts, --map, -d or --output-dir with the folder as the next word, and
// --language with a language id as the next word (decimal, or hexadecimal
// after 0x; at most 0xFFFF; the last one given counts); "--" ends them, and
// every other argument is a file name. Without a file name, with -d and no
// folder after it, with --language and no valid id after it, or with both
// --force and --update, the action is the usage.
CommandLine parseCommandLine(int argc, const char* const* argv);
