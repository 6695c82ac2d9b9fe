#include "menu/menutree.h"

#include "exe/exeinput.h"

#include <algorithm>
#include <cstring>

namespace {

struct MenuReading {
    ExeInput& exeFile;
    MenuTree& tree;
    MenuEnd end = MenuEnd::complete;
};

// Reads an entry's text up to and including its NUL. False when the input
// ends first: the entry then does not count.
bool readMenuText(ExeInput& exeFile, std::string& tempName)
{
    tempName.clear();
    for (;;) {
        const std::uint8_t* start = nullptr;
        const std::size_t available = availableBytes(exeFile, start);
        if (available == 0)
            return false;
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, available));
        const std::size_t length = nul == nullptr ? available : static_cast<std::size_t>(nul - start);
        tempName.append(reinterpret_cast<const char*>(start), std::min(length, maxMenuText - tempName.size()));
        exeFile.position += static_cast<std::int64_t>(length);
        if (nul != nullptr) {
            ++exeFile.position; // the NUL is consumed, not stored
            return true;
        }
    }
}

// A list under construction: its first and last named node.
struct MenuList {
    MENUNODE* first = nullptr;
    MENUNODE* last = nullptr;
};

void appendNode(MenuReading& reading, MenuList& list, std::string& name, MENUNODE* child)
{
    MENUNODE& node = reading.tree.nodes.emplace_back();
    node.name = std::move(name);
    node.child = child;
    if (list.last == nullptr)
        list.first = &node;
    else
        list.last->sibling = &node;
    list.last = &node;
}

// Reads one list at nesting `level`, the nested lists below its popups
// included, up to the entry that carries the end bit. Returns the list's first
// named node, or none. An early stop is left in `reading.end` and ends every
// list that is open.
MENUNODE* fillMenuStructure(MenuReading& reading, int level)
{
    MenuList list;
    std::string tempName;
    for (;;) {
        std::uint16_t flags = 0;
        if (!readWord(reading.exeFile, flags)) {
            reading.end = MenuEnd::endOfData;
            return list.first;
        }
        if ((flags & menuFlagPopup) != 0) {
            if (!readMenuText(reading.exeFile, tempName)) {
                reading.end = MenuEnd::endOfData;
                return list.first;
            }
            if (level >= maxMenuLevel) {
                reading.end = MenuEnd::nestedTooDeeply;
                return list.first;
            }
            // A popup with an empty text still has its list read, so that the
            // entries after it stay at their own level; the list is dropped.
            MENUNODE* child = fillMenuStructure(reading, level + 1);
            if (!tempName.empty())
                appendNode(reading, list, tempName, child);
            if (reading.end != MenuEnd::complete)
                return list.first;
        } else {
            std::uint16_t id = 0; // read and not used
            if (!readWord(reading.exeFile, id) || !readMenuText(reading.exeFile, tempName)) {
                reading.end = MenuEnd::endOfData;
                return list.first;
            }
            if (!tempName.empty())
                appendNode(reading, list, tempName, nullptr);
        }
        if ((flags & menuFlagEnd) != 0)
            return list.first;
    }
}

} // namespace

MenuEnd readMenu(ExeInput& exeFile, MenuTree& tree)
{
    std::uint8_t headerBytes[4];
    if (!readExact(exeFile, headerBytes, sizeof headerBytes))
        return MenuEnd::endOfData;
    // Neither field of the header changes how the entries are read.
    [[maybe_unused]] const MENUHEADER header{le16(headerBytes), le16(headerBytes + 2)};
    MenuReading reading{exeFile, tree};
    tree.menuRoot = fillMenuStructure(reading, 1);
    return reading.end;
}
