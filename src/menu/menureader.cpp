#include "menu/menureader.h"

#include <string>

namespace {

struct MenuReading {
    ByteInput& exeFile;
    MenuTree& tree;
    MenuEnd end = MenuEnd::complete;
};

// A list under construction: its first and last named node.
struct MenuList {
    MENUNODE* first = nullptr;
    MENUNODE* last = nullptr;
};

void appendNode(MenuReading& reading, MenuList& list, const std::string& name, MENUNODE* child)
{
    MENUNODE& node = reading.tree.nodes.emplace_back();
    node.name = reading.tree.texts.keep(name);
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
        if (!reading.exeFile.readWord(flags)) {
            reading.end = MenuEnd::endOfData;
            return list.first;
        }
        if ((flags & menuFlagPopup) != 0) {
            if (!reading.exeFile.readText(tempName, maxMenuText)) {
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
            if (!reading.exeFile.readWord(id) || !reading.exeFile.readText(tempName, maxMenuText)) {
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

MenuEnd readMenu(ByteInput& exeFile, MenuTree& tree)
{
    // Neither field of the header changes how the entries are read.
    MENUHEADER header{};
    if (!exeFile.readWord(header.version) || !exeFile.readWord(header.reserved))
        return MenuEnd::endOfData;
    MenuReading reading{exeFile, tree};
    tree.menuRoot = fillMenuStructure(reading, 1);
    return reading.end;
}
