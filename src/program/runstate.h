// What one run of kvmenu works on, owned by the run sequence and passed down.
// A new RunState is a clean start: nothing else outlives a run.
#pragma once

#include "base/outfile.h"
#include "helpsrc/cleaning.h"
#include "helpsrc/contextmap.h"
#include "menu/menureader.h"
#include "program/console.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunOutline;

struct RunState {
    // Menus met so far; the first menu is number 1. 64 bits, so that the
    // numbers, and with them the topic identifiers, never repeat.
    std::int64_t menuCount = 0;
    // The bytes each menu was read from, none of them for two menus.
    MenuBytes menuBytes;
    OutFile durudeFile;              // the help source being written
    InputConsole* console = nullptr; // for progress lines and warnings
    ShortcutKeys shortcutKeys = ShortcutKeys::kept;
    // The language taken of a 32-bit or 64-bit program's menus, when asked.
    std::optional<std::uint16_t> language;
    // When set, receives the run's outline, which the web page draws.
    RunOutline* outline = nullptr;
    // When a context map goes beside the help source: the record of what
    // is written, menu by menu.
    std::optional<ContextMap> map;
};
