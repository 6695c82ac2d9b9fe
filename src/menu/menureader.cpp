#include "menu/menureader.h"

#include "base/failure.h"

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

// Reads one list of the template at nesting `level`, the nested lists below
// its popups included, up to the entry that carries the end bit, appending
// its named entries to `list`. A popup without a text (the way a context
// menu holds its entries) gets no node: its entries join `list` in its
// place, in template order, so that none of them is lost; its level still
// counts towards the nesting limit, as the bytes nest it. An early stop is
// left in `reading.read.end` and ends every list that is open.
void fillMenuStructure(MenuReading& reading, MenuList& list, int level)
{
    std::string tempName;
    for (;;) {
        std::uint16_t flags = 0;
        if (!reading.exeFile.readWord(flags)) {
            reading.read.end = MenuEnd::endOfData;
            return;
        }
        if ((flags & menuFlagPopup) != 0) {
            if (!reading.exeFile.readText(tempName, maxMenuText)) {
                reading.read.end = MenuEnd::endOfData;
                return;
            }
            if (level >= maxMenuLevel) {
                reading.read.end = MenuEnd::nestedTooDeeply;
                return;
            }
            if (tempName.empty()) {
                fillMenuStructure(reading, list, level + 1);
            } else {
                MenuList children;
                fillMenuStructure(reading, children, level + 1);
                appendNode(reading, list, tempName, children.first);
            }
            if (reading.read.end != MenuEnd::complete)
                return;
        } else {
            std::uint16_t id = 0; // read and not used
            if (!reading.exeFile.readWord(id) || !reading.exeFile.readText(tempName, maxMenuText)) {
                reading.read.end = MenuEnd::endOfData;
                return;
            }
            if (!tempName.empty())
                appendNode(reading, list, tempName, nullptr);
        }
        if ((flags & menuFlagEnd) != 0)
            return;
    }
}

} // namespace

MenuRead readMenu(ByteInput& exeFile, std::int64_t start, std::int64_t limit)
{
    MenuRead read;
    // A position the input cannot be brought to (a device, say) is the
    // table's failure: it named a menu that cannot be reached.
    if (!exeFile.seekTo(start))
        failWithSystemError("ReadResourceTable: fseek: ");
    {
        const ByteInput::Limit fence = exeFile.limitTo(limit);
        // Neither field of the header changes how the entries are read.
        MENUHEADER header{};
        if (!exeFile.readWord(header.version) || !exeFile.readWord(header.reserved)) {
            read.end = MenuEnd::endOfData;
        } else {
            MenuReading reading{exeFile, read};
            MenuList topLevel;
            fillMenuStructure(reading, topLevel, 1);
            read.tree.menuRoot = topLevel.first;
        }
        if (read.end == MenuEnd::endOfData && exeFile.stoppedAtLimit())
            read.end = MenuEnd::reachedLimit;
    }
    read.endPosition = exeFile.position();
    return read;
}
