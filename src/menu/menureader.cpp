#include "menu/menureader.h"

#include "base/codepages.h"

#include <algorithm>
#include <string>

namespace {

// The kinds of template, as their entries are laid out.
enum class TemplateKind {
    sixteenBit, // a 16-bit program's: texts in bytes
    standard,   // a 32-bit or 64-bit program's, of the 16-bit layout: texts in UTF-16
    extended,   // a 32-bit or 64-bit program's extended one
};

struct MenuReading {
    ByteReader& reader;
    MenuRead& read;
    TemplateKind kind = TemplateKind::sixteenBit;
    // A 32-bit or 64-bit program's template: its UTF-16 texts are written
    // in this code page; `start` is where the template begins, from which
    // its 4-byte boundaries count.
    std::uint16_t codePage = 0;
    std::int64_t start = 0;
    std::u16string units{}; // the UTF-16 text being read
};

// UTF-16 units kept of a text: enough for the bytes kept of it, since a
// character takes at least one byte and at most two units.
constexpr std::size_t maxWideUnits = 2 * maxMenuText;

// Reads a UTF-16 text up to and including its NUL unit, and writes what is
// kept of it in the reading's code page.
bool readWideText(MenuReading& reading, std::string& text)
{
    reading.units.clear();
    for (std::uint16_t unit = 0;;) {
        if (!reading.reader.readWord(unit))
            return false;
        if (unit == 0)
            break;
        if (reading.units.size() < maxWideUnits)
            reading.units.push_back(static_cast<char16_t>(unit));
    }
    text.clear();
    if (!appendInCodePage(reading.units, reading.codePage, text, maxMenuText).allHeld)
        reading.read.unheldCharacters = true;
    return true;
}

// An entry's text, as its template holds texts. False when the data ends
// before the text does.
bool readEntryText(MenuReading& reading, std::string& text)
{
    if (reading.kind == TemplateKind::sixteenBit)
        return reading.reader.readText(text, maxMenuText);
    return readWideText(reading, text);
}

bool skipBytes(ByteReader& reader, std::size_t count)
{
    for (; count > 0; --count)
        if (reader.readByte() == EOF)
            return false;
    return true;
}

bool readDword(ByteReader& reader, std::uint32_t& dword)
{
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    if (!reader.readWord(low) || !reader.readWord(high))
        return false;
    dword = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
    return true;
}

// Moves on to the next 4-byte boundary from the template's start.
bool alignToDword(MenuReading& reading)
{
    const auto misalignment = static_cast<std::size_t>((reading.reader.position() - reading.start) & 3);
    return skipBytes(reading.reader, misalignment == 0 ? 0 : 4 - misalignment);
}

// A list under construction: its first and last named node.
struct MenuList {
    MENUNODE* first = nullptr;
    MENUNODE* last = nullptr;
};

void appendNode(MenuReading& reading, MenuList& list, const std::string& name, MENUNODE* child,
                std::uint32_t commandId)
{
    list.last = reading.read.tree.append(list.last, name, child, commandId);
    if (list.first == nullptr)
        list.first = list.last;
}

// What an entry's flags say: whether it opens a popup, whether it is the
// last of its list; and the command id it hands the program.
struct MenuEntry {
    bool popup = false;
    bool last = false;
    std::uint32_t commandId = 0;
};

// Reads the next entry of a standard template (a 16-bit program's, or a
// 32-bit or 64-bit program's): flags, the id unless it is a popup, the text.
bool readStandardEntry(MenuReading& reading, MenuEntry& entry, std::string& text)
{
    std::uint16_t flags = 0;
    std::uint16_t id = 0;
    if (!reading.reader.readWord(flags))
        return false;
    entry.popup = (flags & menuFlagPopup) != 0;
    entry.last = (flags & menuFlagEnd) != 0;
    if (!entry.popup && !reading.reader.readWord(id))
        return false;
    entry.commandId = id;
    return readEntryText(reading, text);
}

// Reads the next entry of an extended template, on its 4-byte boundary; an
// entry of the separator type counts as one without a text.
bool readExtendedEntry(MenuReading& reading, MenuEntry& entry, std::string& text)
{
    std::uint32_t type = 0;
    std::uint32_t state = 0;  // read and not used
    std::uint32_t id = 0;
    std::uint32_t helpId = 0; // read and not used
    std::uint16_t flags = 0;
    if (!alignToDword(reading) || !readDword(reading.reader, type) || !readDword(reading.reader, state) ||
        !readDword(reading.reader, id) || !reading.reader.readWord(flags) || !readEntryText(reading, text) ||
        !alignToDword(reading))
        return false;
    if ((type & extendedTypeSeparator) != 0)
        text.clear();
    entry.popup = (flags & extendedFlagPopup) != 0;
    entry.last = (flags & menuFlagEnd) != 0;
    // A popup of this kind carries an id too, which no command hands on.
    entry.commandId = entry.popup ? 0 : id;
    return !entry.popup || readDword(reading.reader, helpId);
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
        MenuEntry entry;
        const bool read = reading.kind == TemplateKind::extended ? readExtendedEntry(reading, entry, tempName)
                                                                 : readStandardEntry(reading, entry, tempName);
        if (!read) {
            reading.read.end = MenuEnd::endOfData;
            return;
        }
        if (entry.popup) {
            if (level >= maxMenuLevel) {
                reading.read.end = MenuEnd::nestedTooDeeply;
                return;
            }
            if (tempName.empty()) {
                fillMenuStructure(reading, list, level + 1);
            } else {
                MenuList children;
                fillMenuStructure(reading, children, level + 1);
                appendNode(reading, list, tempName, children.first, 0);
            }
            if (reading.read.end != MenuEnd::complete)
                return;
        } else if (!tempName.empty()) {
            appendNode(reading, list, tempName, nullptr, entry.commandId);
        }
        if (entry.last)
            return;
    }
}

// Where and how a template's reading ended: a stop for want of bytes at the
// reader's limit is not the end of the data, nor one at a read that the
// system failed.
void endReading(MenuRead& read, const ByteReader& reader, const ByteInput& exeFile)
{
    if (read.end == MenuEnd::endOfData && reader.stoppedAtLimit())
        read.end = MenuEnd::reachedLimit;
    read.endPosition = reader.position();
    read.failure = exeFile.failure();
}

// A template whose position the input cannot be brought to (a device,
// say): the table named a menu that cannot be reached.
MenuRead unreachable(const ByteReader& reader, std::int64_t start)
{
    MenuRead read;
    read.failure = reader.failure(ReadFailureKind::menuUnreachable);
    read.endPosition = start;
    return read;
}

constexpr std::uint16_t standardTemplate = 0;
constexpr std::uint16_t extendedTemplate = 1;

} // namespace

MenuRead readMenu(ByteInput& exeFile, std::int64_t start, std::int64_t limit)
{
    MenuRead read;
    ByteReader reader(exeFile);
    if (!reader.seekTo(start))
        return unreachable(reader, start);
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
    endReading(read, reader, exeFile);
    return read;
}

MenuRead readWideMenu(ByteInput& exeFile, std::int64_t start, std::int64_t limit, std::uint16_t codePage)
{
    MenuRead read;
    ByteReader reader(exeFile);
    if (!reader.seekTo(start))
        return unreachable(reader, start);
    const ByteReader::Limit fence = reader.limitTo(limit);
    std::uint16_t version = 0;
    std::uint16_t entriesOffset = 0; // the header's size; the extended kind's help id lies in it
    if (!reader.readWord(version)) {
        read.end = MenuEnd::endOfData;
    } else if (version != standardTemplate && version != extendedTemplate) {
        read.end = MenuEnd::unknownTemplate;
    } else if (!reader.readWord(entriesOffset) || !skipBytes(reader, entriesOffset)) {
        read.end = MenuEnd::endOfData;
    } else {
        MenuReading reading{reader, read, version == extendedTemplate ? TemplateKind::extended : TemplateKind::standard,
                            codePage, start};
        MenuList topLevel;
        fillMenuStructure(reading, topLevel, 1);
        read.tree.menuRoot = topLevel.first;
    }
    endReading(read, reader, exeFile);
    return read;
}

MenuRead MenuBytes::readOnce(ByteInput& exeFile, std::int64_t start)
{
    MenuRead menu = readMenu(exeFile, start, earlierMenuFrom(start));
    if (!menu.failure)
        keep(start, menu, true);
    return menu;
}

MenuRead MenuBytes::readOnce(ByteInput& exeFile, std::int64_t start, const WideTemplate& wide)
{
    const std::int64_t earlierMenu = earlierMenuFrom(start);
    MenuRead menu = readWideMenu(exeFile, start, std::min(earlierMenu, wide.dataEnd), wide.codePage);
    // Stopped where an earlier menu starts, or at the end of the data
    // before one.
    if (!menu.failure)
        keep(start, menu, earlierMenu <= wide.dataEnd);
    return menu;
}

std::int64_t MenuBytes::earlierMenuFrom(std::int64_t start) const
{
    // A menu may read up to where the first of the earlier menus behind it
    // starts; one that starts inside an earlier one may read nothing at all.
    return read_.contains(start) ? start : read_.nextStartAfter(start);
}

void MenuBytes::keep(std::int64_t start, MenuRead& menu, bool limitIsEarlierMenu)
{
    // The bytes of a menu that ran into an earlier one are kept too: no
    // later menu may read them either.
    read_.add(start, menu.endPosition);
    if (menu.end != MenuEnd::reachedLimit)
        return;
    if (!limitIsEarlierMenu) {
        menu.end = MenuEnd::endOfData;
        return;
    }
    // Nothing of it is written, so nothing of it is warned about.
    menu.end = MenuEnd::overlapsEarlierMenu;
    menu.tree.menuRoot = nullptr;
    menu.unheldCharacters = false;
}
