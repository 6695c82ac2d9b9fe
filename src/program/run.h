// One run of kvmenu, from the notice to the final message, and the run of
// one input that it makes once, or once for each input of a batch.
#pragma once

#include "platform/files.h"
#include "program/console.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a run hands the web page beside its help source, so that the page
// draws the menus without reading the help source's format: every menu
// counted, in order, with its label (its resource name, or "#" and its
// number) and, when it was written, its index topic and its entries in the
// order of their topics, each with its nesting, command id and topic
// identifier; and the topics that an update kept at the end though their
// entries are gone.
struct OutlineEntry {
    std::uint32_t depth = 1;     // 1 for the top-level list
    std::uint32_t commandId = 0; // 0: none (a popup)
    std::string topicId;
};

struct OutlineMenu {
    std::int64_t number = 0;
    std::string label;
    std::string indexTopicId; // empty: the menu was skipped
    std::vector<OutlineEntry> entries;
};

struct RunOutline {
    std::vector<OutlineMenu> menus;
    std::vector<std::string> keptTopicIds;
};

// Runs kvmenu on the command line `argv` (argv[1] the input, argv[2] the
// optional output path), with console streams `standardOutput` and
// `errorStream`. Returns the exit status: 0 on success, 1 after a failure
// report. Every failure is reported here, once; nothing ends the process.
// `outline`, when given, receives the run's outline (see RunOutline).
int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream,
              RunOutline* outline = nullptr);

// What the command line asks of each input's run.
struct RunOptions {
    bool force = false;       // the author's text is written over
    bool update = false;      // the author's text is kept, the topics follow the menus
    bool quiet = false;       // no progress lines; warnings and errors stay
    bool noShortcuts = false; // menu texts without their shortcut keys
    bool map = false;         // the context map is written beside the help source
    // When set, receives the run's outline (see RunOutline).
    RunOutline* outline = nullptr;
    // The language of a 32-bit or 64-bit program's menus; none: English, or
    // the lowest.
    std::optional<std::uint16_t> language = std::nullopt;
    // The input's headers are checked before its output is opened, so that
    // a file that is no program leaves no help source and claims no name (a
    // batch's rule; a single run makes its output first).
    bool headersFirst = false;
};

struct InputOutcome {
    int status = 1;             // 0 when the help source was written completely
    bool outputReached = false; // whether the output passed its checks and was opened
    bool mapReached = false;    // the same of its context map
};

// The whole run of the input `inputName` into the help source `outName`,
// refused when that is one of `earlierOutputs`. Its failure, out of memory
// included, is reported here and ends this input only; what it held is
// freed when it returns.
InputOutcome runInput(const std::string& inputName, const std::string& outName, const RunOptions& options,
                      std::span<const FileIdentity> earlierOutputs, const Console& console);
