// Reading one menu template from the input into a MenuTree.
//
// A template is a 4-byte MENUHEADER, then the entries in order: flags, the
// id unless the entry is a popup, and a NUL-terminated text. A popup's
// entries follow it at once; the end bit marks the last entry of a list.
#pragma once

#include "base/byteinput.h"
#include "menu/menunode.h"

#include <cstddef>
#include <cstdint>

// The header of a menu template; read, never examined.
struct MENUHEADER {
    std::uint16_t version;
    std::uint16_t reserved;
};

// Why reading a template stopped.
enum class MenuEnd {
    complete,        // the top-level list's end bit was read
    endOfData,       // the input's data ended first (at the file's end, at a read
                     // limit, or at a failed read: the input tells which); every
                     // open list ends there
    nestedTooDeeply, // a popup would open a list below maxMenuLevel
};

constexpr std::uint16_t menuFlagPopup = 0x0010;
constexpr std::uint16_t menuFlagEnd = 0x0080;

// The top-level list is level 1; a list deeper than this is not read.
constexpr int maxMenuLevel = 64;

// Texts keep at most this many bytes; the rest is read and dropped.
constexpr std::size_t maxMenuText = 254;

// A menu as read, and how the reading ended.
struct MenuRead {
    MenuTree tree;
    MenuEnd end = MenuEnd::complete;
};

// Reads the template that starts at the input's position. Entries whose text
// is empty (separators) leave no node; the entries of a popup with an empty
// text take its place in the list that holds it. On an early stop the entries read completely
// so far are kept.
MenuRead readMenu(ByteInput& exeFile);
