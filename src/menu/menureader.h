// Reading one menu template from the input into a MenuTree.
//
// A 16-bit program's template is a 4-byte MENUHEADER, then the entries in
// order: flags, the id unless the entry is a popup, and a NUL-terminated
// text. A popup's entries follow it at once; the end bit marks the last
// entry of a list.
//
// A 32-bit or 64-bit program's template is one of two kinds, told by its
// first word. The standard one (0): the version, the size of a header that
// follows, then entries as above with their texts in UTF-16. The extended
// one (1): the version, the offset of the entries from behind these two
// words, and a help id; each entry on a 4-byte boundary from the template's
// start: type, state and id (32 bits each), flags (16 bits: 0x01 popup,
// 0x80 end), the UTF-16 text, padding to a 4-byte boundary, and for a popup
// its help id (32 bits) and its entries.
#pragma once

#include "base/byteinput.h"
#include "base/byteranges.h"
#include "base/failure.h"
#include "menu/menunode.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The header of a menu template; read, never examined.
struct MENUHEADER {
    std::uint16_t version;
    std::uint16_t reserved;
};

// Why reading a template stopped.
enum class MenuEnd {
    complete,            // the top-level list's end bit was read
    endOfData,           // the file ended first; every open list ends there
    reachedLimit,        // a read needed a byte at or behind the limit it was given
    nestedTooDeeply,     // a popup would open a list below maxMenuLevel
    overlapsEarlierMenu, // (MenuBytes::readOnce) it would read bytes of an earlier menu
    unknownTemplate,     // (readWideMenu) its first word is no template kind it knows
};

constexpr std::uint16_t menuFlagPopup = 0x0010;
constexpr std::uint16_t menuFlagEnd = 0x0080;
constexpr std::uint16_t extendedFlagPopup = 0x0001;
constexpr std::uint32_t extendedTypeSeparator = 0x0800;

// The top-level list is level 1; a list deeper than this is not read.
constexpr int maxMenuLevel = 64;

// Texts keep at most this many bytes; the rest is read and dropped.
constexpr std::size_t maxMenuText = 254;

// A menu as read, and how the reading ended.
struct MenuRead {
    MenuTree tree;
    MenuEnd end = MenuEnd::complete;
    std::int64_t endPosition = 0; // just behind the last byte read for it
    // (readWideMenu) some character of a text kept is not in the code page
    // and was written as '?'.
    bool unheldCharacters = false;
    // The reading could not go on: the template's position cannot be
    // reached, or the system failed a read. What was read is then no menu
    // to be written.
    std::optional<ReadFailure> failure;
};

// Reads the template whose data starts at file position `start`, taking no
// byte at or behind `limit`. Entries whose text is empty (separators) leave
// no node; the entries of a popup with an empty text take its place in the
// list that holds it. On an early stop the entries read completely so far
// are kept.
MenuRead readMenu(ByteInput& exeFile, std::int64_t start, std::int64_t limit);

// Reads the template of a 32-bit or 64-bit program as readMenu does, either
// kind, with the same rules for the tree; its texts are written in the
// Windows code page `codePage`. An extended entry of the separator type
// leaves no node, whatever its text.
MenuRead readWideMenu(ByteInput& exeFile, std::int64_t start, std::int64_t limit, std::uint16_t codePage);

// Where a 32-bit or 64-bit program's template may be read, and how.
struct WideTemplate {
    std::int64_t dataEnd;   // its section's raw data ends here: a read stops as at the end of the file
    std::uint16_t codePage; // its texts are written in this code page
};

// The rule that every byte of the input is read as part of at most one menu,
// so that what a run writes, and the time it takes, grow at most linearly
// with its input whatever its table says: a table whose entries share their
// data would otherwise write the same topics without bound. It keeps, for
// each menu read, its bytes from its start to behind the last byte read for
// it.
class MenuBytes {
public:
    // Reads the menu whose data starts at `start`, as readMenu does, from
    // bytes that no earlier menu was read from. A menu that starts inside
    // the bytes of an earlier one, or runs into them, is skipped whole: it
    // ends as overlapsEarlierMenu, with no entries. A menu whose reading
    // failed keeps no bytes.
    MenuRead readOnce(ByteInput& exeFile, std::int64_t start);
    // The same for the template of a 32-bit or 64-bit program, read by
    // readWideMenu: one cut at its data's end is cut short, not skipped.
    MenuRead readOnce(ByteInput& exeFile, std::int64_t start, const WideTemplate& wide);

private:
    // Where the first earlier menu at or behind `start` begins.
    std::int64_t earlierMenuFrom(std::int64_t start) const;
    // Keeps the bytes `menu` was read from `start`, and says how a read
    // that stopped at its limit ended: at an earlier menu, skipped whole;
    // else at the end of its data.
    void keep(std::int64_t start, MenuRead& menu, bool limitIsEarlierMenu);

    ByteRanges read_;
};
