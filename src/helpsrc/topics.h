// The topics of one menu: an index topic linking to the top-level entries,
// then one topic per entry, depth first, each linking to its popup's entries.
//
// A topic's identifier is N_Pn_Tn: the menu's number, the parent's text and
// the entry's text, both in identifier form. Its browse sequence is N_Pn.
#pragma once

#include "menu/menutree.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

// All topics of the menu numbered `menuCount` whose top-level list starts at
// `root` (none for an empty menu).
void printDURUDE(const MENUNODE* root, std::FILE* durudeFile, std::int64_t menuCount);

// The topics of the list that starts at `node` and of everything below it;
// `parentName` is the raw text of the list's parent.
void printMenuTree(std::FILE* kvfile, const MENUNODE* node, std::string_view parentName,
                   std::int64_t menuCount);

// One topic block, linking to each node of the list `links` (none for no links).
void printKVTopic(std::FILE* file, std::string_view topicName, std::string_view parentName,
                  const MENUNODE* links, std::int64_t menuCount);
