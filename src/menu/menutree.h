// The menu model: one menu template read into a tree of named entries.
#pragma once

#include "exe/exeinput.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// The 4-byte header of a menu template; read, never examined.
struct MENUHEADER {
    std::uint16_t version;
    std::uint16_t reserved;
};

// One named entry. A popup's entries hang below it as `child`'s list.
struct MENUNODE {
    std::string name;             // the raw entry text, never empty
    MENUNODE* sibling = nullptr;  // next entry of the same list
    MENUNODE* child = nullptr;    // first entry of the popup's list
};

// One menu's tree. The nodes live in `nodes` (stable addresses) and are freed
// together with it, without recursion however long or deep the lists are.
struct MenuTree {
    std::deque<MENUNODE> nodes;
    MENUNODE* menuRoot = nullptr; // first top-level entry; none for an empty menu
};

// Why reading a template stopped.
enum class MenuEnd {
    complete,        // the top-level list's end bit was read
    endOfData,       // the input ended first; every open list ends there
    nestedTooDeeply, // a popup would open a list below maxMenuLevel
};

constexpr std::uint16_t menuFlagPopup = 0x0010;
constexpr std::uint16_t menuFlagEnd = 0x0080;

// The top-level list is level 1; a list deeper than this is not read.
constexpr int maxMenuLevel = 64;

// Texts keep at most this many bytes; the rest is read and dropped.
constexpr std::size_t maxMenuText = 254;

// Reads the template that starts at the input's current position into `tree`
// (which must be new). Entries whose text is empty (separators) leave no node;
// a popup with an empty text has its nested list read and dropped. On an
// early stop the entries read completely so far are kept.
MenuEnd readMenu(ExeInput& exeFile, MenuTree& tree);
