// libFuzzer target: `kvmenu --update` in process, on help sources that an
// author edited. The fuzzer's bytes describe a small menu, which is written
// into the sample program in the place of its own, the next version of that
// menu, and the author's edits to the help source kvmenu writes for the
// first one. It checks what every update must give:
// - with the same program, the edited file back byte for byte, when the
//   author only added lines of their own (any bytes but a line end, in any
//   place, kvmenu's look too) or gave a byte order mark;
// - whatever the edits, and with the next version too: nothing of the
//   author's lost (every line that is none of kvmenu's is in the new file),
//   CR LF line ends, and the same bytes again from a second update.
// Edits of kvmenu's own lines (a line deleted or changed, an LF line end, a
// last line cut short) and lines that kvmenu takes for its own structure (a
// "/topic" line, which starts a topic of the author's that an update moves
// to the end when the menus do not have it, and the heading above those)
// come back as kvmenu writes them, not as they were: for those the second
// update is checked, not the first.
//
// And the record of the context map of a fresh run gives that run's help
// source back byte for byte, as an update with the record makes it again.
//
// An input whose first byte is odd is an old help source as it is, updated
// with the sample program.
#include "base/outfile.h"
#include "helpsrc/contextmap.h"
#include "helpsrc/helplines.h"
#include "program/run.h"
#include "scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The fuzzer's bytes, read from the front; zeros once they are used up.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t below(std::size_t bound)
    {
        const std::size_t low = next();
        const std::size_t high = next();
        return bound == 0 ? 0 : (low | high << 8) % bound;
    }
    bool empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One run of kvmenu with `arguments`; its exit status and error stream.
struct Run {
    int status = 0;
    std::string errors;
};

Run runKvmenuWith(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"kvmenu"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const std::string errorsPath = scratchDirectory() + "/errors";
    std::FILE* standardOutput = std::fopen("/dev/null", "wb");
    std::FILE* errorStream = std::fopen(errorsPath.c_str(), "wb");
    check(standardOutput != nullptr && errorStream != nullptr, "console files opened");
    Run run;
    run.status = runKvmenu(static_cast<int>(argv.size() - 1), argv.data(), standardOutput, errorStream);
    std::fclose(standardOutput);
    std::fclose(errorStream);
    run.errors = readAll(errorsPath);
    return run;
}

// A menu entry: a command, or a popup with its entries.
struct Entry {
    std::string text;
    bool popup = false;
    std::vector<Entry> items;
};

// Texts that make namesakes, shortcut keys, and a text of no letters.
constexpr std::string_view entryTexts[] = {
    "&File", "&Edit", "&Open", "Open...\tCtrl+O", "&Save", "Save &As...", "E&xit",  "&Recent",
    "&Help", "&About", "&New",  "File",           "Open",  "&&Print",     "--",     "",
};

Entry entryFrom(ByteSource& bytes, int depth)
{
    const std::uint8_t shape = bytes.next();
    Entry entry{std::string(entryTexts[shape % std::size(entryTexts)]), depth < 2 && (shape & 0x30) == 0x30, {}};
    if (entry.popup) {
        const std::size_t count = 1 + bytes.below(4);
        for (std::size_t i = 0; i < count; ++i)
            entry.items.push_back(entryFrom(bytes, depth + 1));
    }
    return entry;
}

std::vector<Entry> menuFrom(ByteSource& bytes)
{
    std::vector<Entry> menu;
    const std::size_t count = 1 + bytes.below(3);
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry = entryFrom(bytes, 1);
        if (!entry.popup) {
            entry.popup = true;
            entry.items.push_back(entryFrom(bytes, 2));
        }
        menu.push_back(std::move(entry));
    }
    return menu;
}

// Every list of entries of `menu`, the top one first.
void listsOf(std::vector<Entry>& entries, std::vector<std::vector<Entry>*>& lists)
{
    lists.push_back(&entries);
    for (Entry& entry : entries) {
        if (entry.popup)
            listsOf(entry.items, lists);
    }
}

// The next version of `menu`: entries moved, gone, new or renamed.
std::vector<Entry> nextVersion(std::vector<Entry> menu, ByteSource& bytes)
{
    const std::size_t changes = 1 + bytes.below(3);
    for (std::size_t change = 0; change < changes; ++change) {
        std::vector<std::vector<Entry>*> lists;
        listsOf(menu, lists);
        std::vector<Entry>& list = *lists[bytes.below(lists.size())];
        const std::size_t at = bytes.below(list.size());
        switch (bytes.next() % 4) {
        case 0:
            std::swap(list[at], list[bytes.below(list.size())]);
            break;
        case 1:
            if (list.size() > 1)
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 2:
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entryFrom(bytes, 2));
            break;
        default:
            list[at].text = entryTexts[bytes.next() % std::size(entryTexts)];
            break;
        }
    }
    return menu;
}

void appendU16(std::string& bytes, unsigned value)
{
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}

// A 16-bit menu template: flags (0x10 a popup, 0x80 the last of its list),
// a command's id, the text; a popup's entries after it.
void appendEntries(std::string& bytes, const std::vector<Entry>& entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        appendU16(bytes, (entry.popup ? 0x10 : 0) | (i + 1 == entries.size() ? 0x80 : 0));
        if (!entry.popup)
            appendU16(bytes, static_cast<unsigned>(100 + i));
        bytes += entry.text;
        bytes += '\0';
        if (entry.popup)
            appendEntries(bytes, entry.items);
    }
}

// Where the sample program keeps its first menu, from its resource table.
struct MenuPlace {
    std::size_t start = 0;
    std::size_t size = 0;
};

MenuPlace menuPlaceOf(const std::string& exe)
{
    const auto u16 = [&](std::size_t at) -> std::size_t {
        if (at + 2 > exe.size())
            return 0;
        return std::size_t{static_cast<std::uint8_t>(exe[at])} | std::size_t{static_cast<std::uint8_t>(exe[at + 1])} << 8;
    };
    const std::size_t newHeader = u16(0x3C) | u16(0x3E) << 16;
    std::size_t at = newHeader + u16(newHeader + 36);
    const std::size_t shift = u16(at);
    check(shift < 16, "the sample's resources are placed in units it can shift by");
    at += 2;
    for (std::size_t type = u16(at); type != 0; type = u16(at)) {
        const std::size_t count = u16(at + 2);
        at += 8;
        if (type == 0x8004 && count > 0) {
            const MenuPlace place{u16(at) << shift, u16(at + 2) << shift};
            check(place.start + place.size <= exe.size(), "the sample's menu lies inside it");
            return place;
        }
        at += 12 * count;
    }
    check(false, "the sample has a menu");
    return {};
}

// The sample program with `menu` in the place of its own menu.
std::string programWith(const std::vector<Entry>& menu)
{
    static const std::string sample = readAll(DORERE_FUZZ_PROGRAM);
    static const MenuPlace place = menuPlaceOf(sample);
    std::string menuTemplate(4, '\0');
    appendEntries(menuTemplate, menu);
    check(menuTemplate.size() <= place.size, "a small menu fits the sample's room for one");
    std::string program = sample;
    program.replace(place.start, place.size, menuTemplate + std::string(place.size - menuTemplate.size(), '\0'));
    return program;
}

// The lines of a help source, each without its CR LF.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        check(end != std::string::npos, "every line of kvmenu's file ends in CR LF");
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The kind kvmenu's reader gives `body` as a line with CR LF.
LineKind kindOf(const std::string& body)
{
    HelpLine line;
    line.bodyLength = static_cast<std::int64_t>(body.size());
    line.head = body.substr(0, HelpLine::keptBytes);
    line.tail = body.substr(body.size() - std::min(body.size(), HelpLine::tailBytes));
    line.carriageReturns = static_cast<std::int64_t>(std::count(body.begin(), body.end(), '\r'));
    line.lastByteIsCarriageReturn = !body.empty() && body.back() == '\r';
    return kindOfLine(line);
}

// A help source as the author edits it, line by line.
struct Edited {
    std::vector<std::string> lines;
    std::string byteOrderMark;
    std::string lastLineEnd = "\r\n";
    std::vector<std::size_t> lfLineEnds; // lines whose CR the author's editor dropped
    bool givenBack = true;               // only edits that an update gives back as they are

    std::string text() const
    {
        std::string made = byteOrderMark;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool lf = std::find(lfLineEnds.begin(), lfLineEnds.end(), i) != lfLineEnds.end();
            made += lines[i] + (i + 1 == lines.size() ? lastLineEnd : lf ? "\n" : "\r\n");
        }
        return made;
    }
};

// A line of the author's, of kvmenu's look or not.
std::string lineOfTheAuthors(ByteSource& bytes, const std::vector<std::string>& lines)
{
    const std::string someLine = lines.empty() ? std::string() : lines[bytes.below(lines.size())];
    std::string target = "1_File_Mine";
    if (someLine.starts_with("/topic "))
        target = someLine.substr(7);
    switch (bytes.next() % 12) {
    case 0:
        return "";
    case 1:
        return "    /para";
    case 2:
        return "    /endpara";
    case 3:
        return "    /link " + target + ",Mine";
    case 4:
        return "    /title Mine";
    case 5:
        return "/endtopic";
    case 6:
        return "    This topics tells about menu option \"Mine\"";
    case 7:
        return "    Words of the author's.";
    case 8:
        return someLine;
    case 9:
        return "    /link 1_File_" + std::string(5000, 'x') + ",Long";
    default: {
        // Any bytes but LF; a CR too.
        std::string raw;
        for (std::size_t length = bytes.below(24); length > 0; --length) {
            const char byte = static_cast<char>(bytes.next());
            raw += byte == '\n' ? '\r' : byte;
        }
        return raw;
    }
    }
}

// Whether an update gives the author's line `line` back as it is: not one
// that kvmenu reads as a topic's start or as the heading of kept topics.
bool givenBackAsItIs(const std::string& line)
{
    const LineKind kind = kindOf(line);
    return kind != topicLineKind() && kind != keptHeadingKind();
}

void edit(Edited& edited, ByteSource& bytes)
{
    std::vector<std::string>& lines = edited.lines;
    const std::size_t at = bytes.below(lines.size() + 1);
    switch (bytes.next() % 16) {
    case 0: {
        // A paragraph of the author's, of a link group's shape.
        const std::string link = lineOfTheAuthors(bytes, lines);
        edited.givenBack = edited.givenBack && givenBackAsItIs(link);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), {"    /para", link, "    /endpara", ""});
        break;
    }
    case 1:
        edited.byteOrderMark = byteOrderMark;
        break;
    case 2:
        if (at < lines.size()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            edited.givenBack = false;
        }
        break;
    case 3:
        if (at < lines.size()) {
            lines[at] += lineOfTheAuthors(bytes, lines);
            edited.givenBack = false;
        }
        break;
    case 4:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.next() % 2 == 0 ? std::string(keptTopicsHeading) : "/topic 1_File_Mine");
        edited.givenBack = false;
        break;
    case 5:
        if (bytes.next() % 2 == 0)
            edited.lfLineEnds.push_back(at);
        else
            edited.lastLineEnd = bytes.next() % 2 == 0 ? "" : "\n";
        edited.givenBack = false;
        break;
    default: {
        std::string line = lineOfTheAuthors(bytes, lines);
        edited.givenBack = edited.givenBack && givenBackAsItIs(line);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        break;
    }
    }
}

// The bodies of the lines of `path` that are the author's by their look,
// the lines after a byte order mark, which is the author's on its own.
std::vector<std::string> authorsLines(const std::string& path)
{
    std::vector<std::string> lines;
    const auto start = static_cast<long>(readAll(path).starts_with(byteOrderMark) ? byteOrderMark.size() : 0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr && std::fseek(file, start, SEEK_SET) == 0, "the old file opened");
    HelpLineReader reader(file, start, -1, KeptBody::whole);
    HelpLine line;
    while (reader.next(line)) {
        if (kindOfLine(line) == authorsLine && !(line.end == HelpLine::End::none && beginsKvmenuLine(line)))
            lines.push_back(line.head);
    }
    std::fclose(file);
    return lines;
}

// Updates `old` with `program` twice; checks what every update must give,
// and returns the first update's file and error stream.
Run updateTwice(const std::string& program, const std::string& old, std::string& updated)
{
    const std::string input = scratchDirectory() + "/IN.EXE";
    const std::string output = scratchDirectory() + "/OUT.kvh";
    writeAll(input, program);
    writeAll(output, old);
    const Run first = runKvmenuWith({"--update", input, output});
    updated = readAll(output);
    if (first.status != 0) {
        check(old.compare(0, 2, "MZ") == 0, "only a program is refused");
        check(updated == old, "a refused update leaves the file as it was");
        return first;
    }
    // Every line of the author's, as often as the old file holds it (a topic
    // kept at the end moves its lines there, so the order is the topics').
    std::map<std::string, long> counts;
    for (const std::string& line : linesOf(updated.substr(updated.starts_with(byteOrderMark) ? byteOrderMark.size() : 0)))
        ++counts[line];
    writeAll(scratchDirectory() + "/OLD.kvh", old);
    for (const std::string& line : authorsLines(scratchDirectory() + "/OLD.kvh"))
        check(--counts[line] >= 0, "every line of the author's is in the new file");
    check(runKvmenuWith({"--update", input, output}).status == 0 && readAll(output) == updated,
          "a second update gives the same bytes");
    return first;
}

void checkRecordGivesBack(const std::string& input)
{
    const std::string mapped = scratchDirectory() + "/MAPPED.kvh";
    const std::string mapName = scratchDirectory() + "/MAPPED.hm";
    std::filesystem::remove(mapped);
    std::filesystem::remove(mapName);
    check(runKvmenuWith({"--map", input, mapped}).status == 0, "a fresh run writes its map");
    std::optional<ContextMap> record = readContextMap(readAll(mapName));
    check(record.has_value(), "the map's record reads");
    std::string made;
    OutFile out;
    out.beginWritingInMemory(made, "MADE.kvh", OutputBuffering::small);
    printRecordedHelpSource(*record, out);
    out.close();
    check(made == readAll(mapped), "the record gives back the help source");
}

void checkEditedHelpSource(ByteSource& bytes)
{
    const std::vector<Entry> menu = menuFrom(bytes);
    const std::vector<Entry> next = nextVersion(menu, bytes);
    const std::string program = programWith(menu);
    const std::string input = scratchDirectory() + "/IN.EXE";
    const std::string output = scratchDirectory() + "/OUT.kvh";
    writeAll(input, program);
    std::filesystem::remove(output);
    check(runKvmenuWith({input, output}).status == 0, "a fresh run writes the help source");
    checkRecordGivesBack(input);
    Edited edited;
    edited.lines = linesOf(readAll(output));
    for (std::size_t count = bytes.below(10); count > 0 && !bytes.empty(); --count)
        edit(edited, bytes);
    const std::string old = edited.text();

    std::string updated;
    const Run same = updateTwice(program, old, updated);
    if (edited.givenBack) {
        check(same.status == 0 && updated == old, "an update with the same program gives the author's file back");
        check(same.errors.find("no longer in the menus") == std::string::npos,
              "an update with the same program keeps no topic at the end");
    }
    updateTwice(programWith(next), old, updated);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] % 2 == 1) {
        static const std::string program = readAll(DORERE_FUZZ_PROGRAM);
        std::string updated;
        updateTwice(program, std::string(reinterpret_cast<const char*>(data) + 1, size - 1), updated);
        return 0;
    }
    ByteSource bytes(data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    checkEditedHelpSource(bytes);
    return 0;
}
