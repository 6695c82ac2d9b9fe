// The command line: options first, then the file names.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { run, help, version, usage };
    Action action = Action::run;
    bool force = false;  // --force: write over the author's text
    bool update = false; // --update: keep the author's text, follow the menus
    // The input, then the output, then arguments that are ignored.
    std::vector<std::string> files;
};

// Reads `argv`. Options come before the file names and are only these exact
// words: --help, -h, --version, --force and --update; "--" ends them, and
// every other argument is a file name. Without a file name, or with both
// --force and --update, the action is the usage.
CommandLine parseCommandLine(int argc, const char* const* argv);
