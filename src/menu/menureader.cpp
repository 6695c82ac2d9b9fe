#include "menu/menureader.h"

#include <string>

namespace {

struct MenuReading {
    ByteInput& exeFile;
    MenuRead& read;
};

// A list under construction: its first and last named node.
struct MenuList {
    MENUNODE* first = nullptr;
    MENUNODE* last = nullptr;
};

void appendNode(MenuReading& reading, MenuList& list, const std::string& name, MENUNODE* child)
{
    list.last = reading.read.tree.append(list.last, name, child);
    if (list.first == nullptr)
        list.first = list.last;
}

// Reads one list at nesting `level`, the nested lists below its popups
// included, up to the entry that carries the end bit. Returns the list's
// first named node, or none. An early stop is left in `reading.read.end` and
// ends every list that is open.
MENUNODE* fillMenuStructure(MenuReading& reading, int level)
{
    MenuList list;
    std::string tempName;
    for (;;) {
        std::uint16_t flags = 0;
        if (!reading.exeFile.readWord(flags)) {
            reading.read.end = MenuEnd::endOfData;
            return list.first;
        }
        if ((flags & menuFlagPopup) != 0) {
            if (!reading.exeFile.readText(tempName, maxMenuText)) {
                reading.read.end = MenuEnd::endOfData;
                return list.first;
            }
            if (level >= maxMenuLevel) {
                reading.read.end = MenuEnd::nestedTooDeeply;
                return list.first;
            }
            // A popup with an empty text still has its list read, so that the
            // entries after it stay at their own level; the list is dropped.
            MENUNODE* child = fillMenuStructure(reading, level + 1);
            if (!tempName.empty())
                appendNode(reading, list, tempName, child);
            if (reading.read.end != MenuEnd::complete)
                return list.first;
        } else {
            std::uint16_t id = 0; // read and not used
            if (!reading.exeFile.readWord(id) || !reading.exeFile.readText(tempName, maxMenuText)) {
                reading.read.end = MenuEnd::endOfData;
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

MenuRead readMenu(ByteInput& exeFile)
{
    MenuRead read;
    // Neither field of the header changes how the entries are read.
    MENUHEADER header{};
    if (!exeFile.readWord(header.version) || !exeFile.readWord(header.reserved)) {
        read.end = MenuEnd::endOfData;
        return read;
    }
    MenuReading reading{exeFile, read};
    read.tree.menuRoot = fillMenuStructure(reading, 1);
    return read;
}
