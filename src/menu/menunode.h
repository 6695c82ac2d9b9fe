// The menu model: one menu's entries as a tree of named nodes.
#pragma once

#include <deque>
#include <string>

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
