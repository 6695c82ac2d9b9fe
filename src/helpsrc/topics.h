// The topics of one menu: an index topic linking to the top-level entries,
// then one topic per entry, depth first, each linking to its popup's entries.
//
// A topic's identifier is N_Pn_Tn: the menu's number, the parent's text and
// the entry's text, both in identifier form. Its browse sequence is N_Pn.
// What a topic block holds, row by row, is in topicformat.h.
#pragma once

#include "base/outfile.h"
#include "helpsrc/cleaning.h"
#include "menu/menunode.h"

#include <cstdint>
#include <string>
#include <vector>

// One topic as it was written.
struct WrittenTopic {
    const MENUNODE* node; // the entry, in the menu's tree; none for the index topic
    std::uint32_t depth;  // 1 for the top-level list, 0 for the index topic
    std::string id;
};

// All topics of the menu numbered `menuCount` whose top-level list starts at
// `root` (none for an empty menu), made of the entries' texts with or
// without their shortcut keys, as `keys` says. Returns the identifiers that more than
// one of its topics carry (a help compiler keeps only one such topic), each
// once, in the order their second topic was written. `written`, when given,
// receives every topic in the order written: the index topic, then each
// entry's.
[[nodiscard]] std::vector<std::string> printDURUDE(const MENUNODE* root, OutFile& durudeFile,
                                                   std::int64_t menuCount,
                                                   ShortcutKeys keys = ShortcutKeys::kept,
                                                   std::vector<WrittenTopic>* written = nullptr);
