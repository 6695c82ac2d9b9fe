#include "menu/menureader.h"

#include "base/failure.h"

#include <string>

namespace {

struct MenuReading {
    ByteReader& reader;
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
        if (!reading.reader.readWord(flags)) {
            reading.read.end = MenuEnd::endOfData;
            return;
        }
        if ((flags & menuFlagPopup) != 0) {
            if (!reading.reader.readText(tempName, maxMenuText)) {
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
            if (!reading.reader.readWord(id) || !reading.reader.readText(tempName, maxMenuText)) {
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
    ByteReader reader(exeFile);
    // A position the input cannot be brought to (a device, say) is the
    // table's failure: it named a menu that cannot be reached.
    if (!reader.seekTo(start))
        failWithSystemError("ReadResourceTable: fseek: ");
    const ByteReader::Limit fence = reader.limitTo(limit);
    // Neither field of the header changes how the entries are read.
    MENUHEADER header{};
    if (!reader.readWord(header.version) || !reader.readWord(header.reserved)) {
        read.end = MenuEnd::endOfData;
    } else {
        MenuReading reading{reader, read};
        MenuList topLevel;
        fillMenuStructure(reading, topLevel, 1);
        read.tree.menuRoot = topLevel.first;
    }
    if (read.end == MenuEnd::endOfData && reader.stoppedAtLimit())
        read.end = MenuEnd::reachedLimit;
    read.endPosition = reader.position();
    return read;
}

MenuRead MenuBytes::readOnce(ByteInput& exeFile, std::int64_t start)
{
    // A menu may read up to where the first of the earlier menus behind it
    // starts; one that starts inside an earlier one may read nothing at all.
    const std::int64_t limit = read_.contains(start) ? start : read_.nextStartAfter(start);
    MenuRead menu = readMenu(exeFile, start, limit);
    // The bytes of a menu that ran into an earlier one are kept too: no
    // later menu may read them either.
    read_.add(start, menu.endPosition);
    if (menu.end == MenuEnd::reachedLimit) {
        menu.end = MenuEnd::overlapsEarlierMenu;
        menu.tree.menuRoot = nullptr;
    }
    return menu;
}
