/*
 * Turns a ContextMap into the text of a map file, reads such text back, and prints the help source
 * of a recorded run again. contextMapText puts the #define lines first and the record below them;
 * readContextMap checks the record line by line, while readRecordEnds looks only at its first line
 * and last two. Writer and readers share the mark, the percent escaping and the order of options,
 * menus with entries, source and end, so a change to one side needs the same change to the other.
 * For a map read back, treeOf rebuilds each written menu's tree, and printRecordedHelpSource
 * prints its topics and fills in their identifiers.
 */
#include "helpsrc/contextmap.h"

#include "base/textout.h"
#include "helpsrc/kvheader.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr std::string_view recordMark = "//:";
// The deepest nesting and the longest text a menu reader hands out; a
// record beyond them is none that kvmenu wrote.
constexpr std::uint32_t deepestEntry = 64;
constexpr std::size_t longestText = 254;

// The space is not plain because takeField splits lines at spaces, and the percent sign because it
// opens an escape. An escaped text is therefore a single field that can be turned back into its
// bytes without doubt.
bool isPlainByte(unsigned char byte)
{
    return byte > 0x20 && byte < 0x7F && byte != '%';
}

// A plain run is copied when a byte to escape, or the end of the text, closes it. For "a b%" the
// run "a" goes out before "%20" and "b" before "%25", and the last append adds nothing.
void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Runs of plain bytes in one piece each.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (isPlainByte(byte))
            continue;
        out.append(text, plainFrom, i - plainFrom);
        const char escaped[] = {'%', digits[byte >> 4], digits[byte & 0x0F]};
        out.append(escaped, sizeof escaped);
        plainFrom = i + 1;
    }
    out.append(text, plainFrom, text.size() - plainFrom);
}

template <typename Number>
void appendNumber(std::string& out, Number number)
{
    // Room for any 64-bit number, which takes at most 20 characters with its sign, so to_chars
    // cannot run out and its error is not looked at. It writes no null, hence the length from its
    // end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// Small letters give -1: the writer uses capitals only, so each escaped byte has a single accepted
// spelling, and "%0a" is refused where "%0A" passes.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of an escaped text, or none when it is no text this file
// writes: every byte that should have been escaped is, and nothing else.
std::optional<std::string> unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!isPlainByte(static_cast<unsigned char>(text[i])))
                return std::nullopt;
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%2" has size 2 and fails here at i = 0, while
        // "%20" has size 3 and passes.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // An escape for a byte that needs none is refused as well: "%41" is a plain "A", while
        // "%25" passes because the percent sign itself is not plain.
        if (high < 0 || low < 0 || isPlainByte(static_cast<unsigned char>(high << 4 | low)))
            return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

// Refuses an empty text and leading zeros: "0" passes, "007" does not. from_chars reports a value
// that does not fit `Number`, and the comparison of `end` refuses trailing bytes, as in "12x". On
// failure `value` may already have changed, so a caller must not use it.
template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The next space-separated field of `line`, taken off its front.
std::string_view takeField(std::string_view& line)
{
    // Without a space, find gives npos, so the field is the whole line and nothing is left of it.
    // Two spaces in a row give an empty field, which the callers refuse.
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    return field;
}

std::string optionsLine(const MapOptions& options)
{
    std::string line(recordMark);
    line += "options shortcuts=";
    line += options.keys == ShortcutKeys::kept ? "kept" : "left-out";
    line += " language=";
    line += options.language ? std::to_string(*options.language) : "none";
    return line;
}

// Each option brings its own leading space, so the result goes straight after "// Options:".
// Shortcuts left out and language 7 give " --no-shortcuts --language 7".
std::string optionWords(const MapOptions& options)
{
    std::string words;
    if (options.keys == ShortcutKeys::leftOut)
        words += " --no-shortcuts";
    if (options.language)
        words += " --language " + std::to_string(*options.language);
    return words.empty() ? std::string(" none") : words;
}

// Leading zeros are kept because readSourceLine demands exactly eight digits: 0x1A2B becomes
// "00001A2B". The ninth char holds the null that snprintf adds.
std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// The map's own lines, for the help project: the program, the options,
// each menu, and its topics by command id.
void appendMapLines(std::string& out, const ContextMap& map, std::vector<SharedCommandId>& shared)
{
    // The names are escaped because a line break in one would end the comment and leave the rest
    // of the name as a line of its own in the included file.
    std::string line = "// The topics of the help source ";
    appendEscaped(line, map.helpSource);
    line += ", made from the program ";
    appendEscaped(line, map.program);
    appendLine(out, line);
    appendLine(out, "// by the command id that each menu entry hands the program; the numbers are decimal.");
    appendLine(out, "// #include this file in the [MAP] section of the help project.");
    appendLine(out, "// Options:" + optionWords(map.options));
    // The first topic of each id, and where the id stands in `shared`.
    std::unordered_map<std::uint32_t, std::pair<std::string_view, std::size_t>> firstOf;
    // Marks an id that has only one topic so far; no index into a vector reaches this value.
    constexpr std::size_t notShared = static_cast<std::size_t>(-1);
    for (const MapMenu& menu : map.menus) {
        appendLine(out, "//");
        line = "// Menu " + std::to_string(menu.number) + ": ";
        appendEscaped(line, menu.label);
        if (!menu.written)
            line += " (skipped: no topics)";
        appendLine(out, line);
        for (const MapEntry& entry : menu.entries) {
            // Without a command id there is nothing to map, so such an entry appears in the record
            // alone.
            if (entry.commandId == 0)
                continue;
            // try_emplace leaves a known id as it is, so the first topic keeps it. The stored view
            // points into `map`, which does not change while this runs.
            const auto [first, isNew] = firstOf.try_emplace(entry.commandId, entry.topicId, notShared);
            if (isNew) {
                out.append("#define ").append(entry.topicId).append(" ");
                appendNumber(out, entry.commandId);
                out.append(lineEnd);
                continue;
            }
            // An id enters `shared` once, at its second topic. With id 40 on topics A, B and C, A
            // gets the #define, B adds {40, A} and a comment line, and C adds a comment line only.
            if (first->second.second == notShared) {
                first->second.second = shared.size();
                shared.push_back({entry.commandId, std::string(first->second.first)});
            }
            appendLine(out, "// " + entry.topicId + " has command id " + std::to_string(entry.commandId) +
                                " too; the map gives it to " + std::string(first->second.first));
        }
    }
}

// The options line must hold the first mark in the file, since readRecordEnds takes the first mark
// for it; the lines above it must therefore not begin with "//:". In each line the escaped text
// comes last, after fields parted by single spaces.
void appendRecordLines(std::string& out, const ContextMap& map)
{
    appendLine(out, "//");
    appendLine(out, "// What kvmenu wrote, for kvmenu --update to make it again; keep these lines as they are.");
    appendLine(out, optionsLine(map.options));
    for (const MapMenu& menu : map.menus) {
        out.append(recordMark).append("menu ");
        appendNumber(out, menu.number);
        out.append(menu.written ? " written " : " skipped ");
        appendEscaped(out, menu.label);
        out.append(lineEnd);
        for (const MapEntry& entry : menu.entries) {
            out.append(recordMark).append("entry ");
            appendNumber(out, entry.depth);
            out.append(" ");
            appendNumber(out, entry.commandId);
            out.append(" ");
            appendEscaped(out, entry.text);
            out.append(lineEnd);
        }
    }
    appendLine(out, std::string(recordMark) + "source " + std::to_string(map.sourceLength) + " " +
                        hex8(map.sourceChecksum));
    appendLine(out, std::string(recordMark) + "end");
}

// "none" leaves `options.language` as it came in, so the caller must pass options whose language
// is still unset.
bool readOptions(std::string_view fields, MapOptions& options)
{
    const std::string_view keys = takeField(fields);
    const std::string_view language = takeField(fields);
    if (!fields.empty())
        return false;
    if (keys == "shortcuts=kept")
        options.keys = ShortcutKeys::kept;
    else if (keys == "shortcuts=left-out")
        options.keys = ShortcutKeys::leftOut;
    else
        return false;
    constexpr std::string_view languageWord = "language=";
    if (!language.starts_with(languageWord))
        return false;
    const std::string_view value = language.substr(languageWord.size());
    if (value == "none")
        return true;
    // The 16-bit type sets the range: 65535 is read, 65536 fails.
    std::uint16_t id = 0;
    if (!readNumber(value, id))
        return false;
    options.language = id;
    return true;
}

// The label is all that remains after two fields, so a further space in it makes unescaped fail.
// The number must be the expected one, which catches a menu line that was removed, repeated or
// moved.
bool readMenuLine(std::string_view fields, std::int64_t expectedNumber, MapMenu& menu)
{
    const std::string_view number = takeField(fields);
    const std::string_view state = takeField(fields);
    std::optional<std::string> label = unescaped(fields);
    if (!readNumber(number, menu.number) || menu.number != expectedNumber || !label || label->empty())
        return false;
    if (state != "written" && state != "skipped")
        return false;
    menu.written = state == "written";
    menu.label = std::move(*label);
    return true;
}

bool readEntryLine(std::string_view fields, MapMenu& menu)
{
    MapEntry entry;
    const std::string_view depth = takeField(fields);
    const std::string_view id = takeField(fields);
    std::optional<std::string> text = unescaped(fields);
    if (!menu.written || !readNumber(depth, entry.depth) || !readNumber(id, entry.commandId) || !text ||
        text->empty() || text->size() > longestText)
        return false;
    // Each entry is the first of its list or follows one at most one level up.
    const std::uint32_t deepest = menu.entries.empty() ? 1 : menu.entries.back().depth + 1;
    // After an entry of depth 2 the next may have depth 1, 2 or 3, and the first of a menu only 1.
    // treeOf relies on this: it hangs the first entry of a list at depth 3 on the last entry at
    // depth 2, which must exist.
    if (entry.depth < 1 || entry.depth > deepest || entry.depth > deepestEntry)
        return false;
    entry.text = std::move(*text);
    menu.entries.push_back(std::move(entry));
    return true;
}

bool readSourceLine(std::string_view fields, std::uint64_t& sourceLength, std::uint32_t& sourceChecksum)
{
    const std::string_view length = takeField(fields);
    if (!readNumber(length, sourceLength) || fields.size() != 8)
        return false;
    sourceChecksum = 0;
    for (const char c : fields) {
        const int digit = hexValue(c);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits, and eight digits fill the 32 bits
        // exactly, so none is shifted out. "0000001F" ends with 1 * 16 + 15 = 31.
        sourceChecksum = sourceChecksum << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// The record line that begins at `start` (just after a line end), its mark
// and line end taken off; none when it has no line end.
std::optional<std::string_view> recordLineAt(std::string_view bytes, std::size_t start)
{
    const std::size_t newline = bytes.find('\n', start);
    if (newline == std::string_view::npos)
        return std::nullopt;
    std::string_view line = bytes.substr(start, newline - start);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // Callers pass only the position of a mark they have found, so the line holds at least these
    // bytes.
    line.remove_prefix(recordMark.size());
    return line;
}

} // namespace

// A null `written` gives a skipped menu, while an empty list gives a written one without entries.
// The topic without a node belongs to no entry and is kept apart as the index topic. Entries keep
// the order of their topics, by which printRecordedHelpSource later pairs identifiers with them.
MapMenu mapMenu(std::int64_t number, std::string label, const std::vector<WrittenTopic>* written)
{
    MapMenu menu{number, std::move(label), written != nullptr, {}};
    if (written == nullptr)
        return menu;
    menu.entries.reserve(written->size());
    for (const WrittenTopic& topic : *written) {
        if (topic.node == nullptr)
            menu.indexTopicId = topic.id;
        else
            menu.entries.push_back({topic.depth, topic.node->commandId, std::string(topic.node->name), topic.id});
    }
    return menu;
}

// The source length and checksum are copied into the record as they stand, so they must be set in
// `map` before this is called.
ContextMapText contextMapText(const ContextMap& map)
{
    ContextMapText text;
    // Room for every line at once: an entry's two lines, its text escaped
    // at worst, and the lines around them.
    std::size_t room = 4096 + 3 * (map.helpSource.size() + map.program.size());
    for (const MapMenu& menu : map.menus) {
        room += 64 + 3 * menu.label.size();
        for (const MapEntry& entry : menu.entries)
            room += 96 + entry.topicId.size() + 3 * entry.text.size();
    }
    // The sum is an estimate, with three bytes for each byte that may be escaped. Comment lines
    // for shared ids name a second topic that it does not count; the string grows by itself if the
    // room runs out.
    text.bytes.reserve(room);
    appendLine(text.bytes, contextMapFirstLine);
    appendMapLines(text.bytes, map, text.shared);
    appendRecordLines(text.bytes, map);
    return text;
}

// The line end is checked too, since "// kvmenu context map 12" begins with the same bytes. A bare
// LF is accepted, so a file whose line ends were converted can still be read.
bool beginsContextMap(std::string_view head)
{
    return head.starts_with(contextMapFirstLine) &&
           (head.substr(contextMapFirstLine.size()).starts_with("\r\n") ||
            head.substr(contextMapFirstLine.size()).starts_with("\n"));
}

std::optional<ContextMap> readContextMap(std::string_view bytes)
{
    if (!beginsContextMap(bytes))
        return std::nullopt;
    ContextMap map;
    // The kind of record line awaited. While it is `menu`, a menu, entry or source line may come,
    // so a record without menus is valid; the source line moves it to `end`, and the end line to
    // `done`.
    enum class Next { options, menu, end, done } next = Next::options;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        // A line cut short, without its line end, is no line of a whole record.
        if (newline == std::string_view::npos)
            return std::nullopt;
        std::string_view line = bytes.substr(0, newline);
        bytes.remove_prefix(newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Other lines are passed over wherever they stand, so a change to the #define lines goes
        // unnoticed here.
        if (!line.starts_with(recordMark))
            continue;
        if (next == Next::done)
            return std::nullopt;
        line.remove_prefix(recordMark.size());
        const std::string_view word = takeField(line);
        // Stays false for an unknown word or one out of its turn, and a single bad record line
        // refuses the whole file.
        bool good = false;
        if (next == Next::options) {
            good = word == "options" && readOptions(line, map.options);
            next = Next::menu;
        } else if (word == "menu" && next == Next::menu) {
            // Counted before emplace_back adds the menu, so the first menu line must say 1.
            const auto number = static_cast<std::int64_t>(map.menus.size()) + 1;
            good = readMenuLine(line, number, map.menus.emplace_back());
        } else if (word == "entry" && next == Next::menu) {
            good = !map.menus.empty() && readEntryLine(line, map.menus.back());
        } else if (word == "source" && next == Next::menu) {
            good = readSourceLine(line, map.sourceLength, map.sourceChecksum);
            next = Next::end;
        } else if (word == "end" && next == Next::end) {
            good = line.empty();
            next = Next::done;
        }
        if (!good)
            return std::nullopt;
    }
    // The bytes ran out before the end line, as when whole lines are missing at the bottom.
    if (next != Next::done)
        return std::nullopt;
    return map;
}

std::optional<RecordEnds> readRecordEnds(std::string_view bytes)
{
    if (!beginsContextMap(bytes))
        return std::nullopt;
    // Record lines are the lines that begin with the mark: the first is the
    // options line, the last the end line and the one before it the source
    // line, whatever other lines stand between or after them.
    constexpr std::string_view markedLine = "\n//:";
    // The LF in front lets a mark count only at the start of a line; the assertion keeps the two
    // spellings of the mark the same.
    static_assert(markedLine.substr(1) == recordMark);
    const std::size_t first = bytes.find(markedLine);
    const std::size_t last = bytes.rfind(markedLine);
    if (first == std::string_view::npos || last == first)
        return std::nullopt;
    // `last` lies beyond `first` here, so last - 1 cannot wrap around and the search finds the
    // first mark at the latest.
    const std::size_t source = bytes.rfind(markedLine, last - 1);
    std::optional<std::string_view> options = recordLineAt(bytes, first + 1);
    std::optional<std::string_view> sealed = recordLineAt(bytes, source + 1);
    const std::optional<std::string_view> end = recordLineAt(bytes, last + 1);
    RecordEnds ends;
    // When `source` equals `first`, only two marked lines exist and the source line is missing.
    if (!options || !sealed || !end || *end != "end" || source == first)
        return std::nullopt;
    // takeField must run first: it takes the word off the line, and readOptions then sees the
    // fields alone.
    if (takeField(*options) != "options" || !readOptions(*options, ends.options))
        return std::nullopt;
    if (takeField(*sealed) != "source" || !readSourceLine(*sealed, ends.sourceLength, ends.sourceChecksum))
        return std::nullopt;
    return ends;
}

MenuTree treeOf(const MapMenu& menu)
{
    MenuTree tree;
    // The last node of each open list, by depth.
    std::vector<MENUNODE*> last(1, nullptr);
    for (const MapEntry& entry : menu.entries) {
        // Cutting the vector closes the deeper lists, and a list opened again starts from null.
        // For depths 1, 2, 1, 2 the third entry drops last[2], so the fourth begins a child list
        // under the third instead of following the second.
        last.resize(entry.depth + 1, nullptr);
        MENUNODE* node = tree.append(last[entry.depth], entry.text, nullptr, entry.commandId);
        // The first entry of a list has no predecessor and must be hung in place: as the root at
        // depth 1, else as the child of the last entry one level up. That entry exists only while
        // no depth rises by more than one at a time, which `menu` must guarantee.
        if (last[entry.depth] == nullptr) {
            if (entry.depth == 1)
                tree.menuRoot = node;
            else
                last[entry.depth - 1]->child = node;
        }
        last[entry.depth] = node;
    }
    return tree;
}

// "out.d/menus.src" gives "out.d/menus.hm". In "out.d/menus" the last dot lies before `nameStart`,
// so nothing is cut and the result is the same; ".menus" gives ".menus.hm".
std::string contextMapName(std::string_view helpSource)
{
    const std::size_t slash = helpSource.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = helpSource.rfind('.');
    const std::size_t stem = dot != std::string_view::npos && dot > nameStart ? dot : helpSource.size();
    return std::string(helpSource.substr(0, stem)) + ".hm";
}

void printRecordedHelpSource(ContextMap& map, OutFile& out)
{
    printKVHeader(out);
    std::vector<WrittenTopic> written;
    for (MapMenu& menu : map.menus) {
        if (!menu.written)
            continue;
        // The topics in `written` refer to nodes of this tree, so it has to live until their
        // identifiers are taken below.
        const MenuTree tree = treeOf(menu);
        written.clear();
        // Its repeated identifiers were said when it was first written.
        (void)printDURUDE(tree.menuRoot, out, menu.number, map.options.keys, &written);
        // The index topic first, then the entries' in their order.
        std::size_t entry = 0;
        // Position alone pairs a topic with its entry, and the bound keeps surplus topics from
        // writing past the entries. The identifiers can be moved out because `written` is emptied
        // before the next menu.
        for (WrittenTopic& topic : written) {
            if (topic.node == nullptr)
                menu.indexTopicId = std::move(topic.id);
            else if (entry < menu.entries.size())
                menu.entries[entry++].topicId = std::move(topic.id);
        }
    }
}

// Everything is compared before the first identifier is copied, so `a` is unchanged when the
// answer is false. Menu numbers, the two names, and the source length and checksum are not
// compared.
bool takeTopicIdsOfSameMenus(ContextMap& a, const ContextMap& b)
{
    if (!(a.options == b.options) || a.menus.size() != b.menus.size())
        return false;
    for (std::size_t m = 0; m < a.menus.size(); ++m) {
        const MapMenu& x = a.menus[m];
        const MapMenu& y = b.menus[m];
        if (x.label != y.label || x.written != y.written || x.entries.size() != y.entries.size())
            return false;
        for (std::size_t e = 0; e < x.entries.size(); ++e)
            if (x.entries[e].depth != y.entries[e].depth || x.entries[e].commandId != y.entries[e].commandId ||
                x.entries[e].text != y.entries[e].text)
                return false;
    }
    // Menu and entry counts were found equal above, so the indexes of `a` are valid in `b`.
    for (std::size_t m = 0; m < a.menus.size(); ++m) {
        a.menus[m].indexTopicId = b.menus[m].indexTopicId;
        for (std::size_t e = 0; e < a.menus[m].entries.size(); ++e)
            a.menus[m].entries[e].topicId = b.menus[m].entries[e].topicId;
    }
    return true;
}
