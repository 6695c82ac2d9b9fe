// libFuzzer target: the three-way merge of an update with a record. The
// fuzzer's bytes describe the menus of a first program (their labels,
// entries, nesting, command ids and texts, from small alphabets so that
// namesakes, shared ids and shared labels are common), the changes of a
// second program (entries renamed with their ids, swapped, removed, added,
// menus swapped, the shortcut keys left out), and the author's edits of the
// help source kvmenu wrote for the first (lines added anywhere, any bytes but
// a line end; lines of kvmenu's changed or removed; LF line ends; a byte
// order mark; a last line without its line end). It checks what every
// update with a record must give:
// - the record read back from its map is the record written;
// - with the same program, the edited file back byte for byte;
// - with the second program, every line the author added in the new file
//   once (as it was, or as a comment line beside a line both changed);
// - an update repeated gives the same bytes;
// - going back to the first program, where the author only added lines and
//   the second program only renamed and swapped entries, the edited file.
#include "helpsrc/contextmap.h"
#include "helpsrc/merge.h"
#include "platform/files.h"
#include "scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The fuzzer's bytes, read from the front; zeros once they are used up.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }
    bool empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What `write` puts into an output file, written in memory.
std::string written(const std::function<void(OutFile&)>& write)
{
    std::string bytes;
    OutFile out;
    out.beginWritingInMemory(bytes, "scratch", OutputBuffering::small);
    write(out);
    out.close();
    return bytes;
}

// The help source the record `map` describes; fills in its topic identifiers
// and its seal.
std::string helpSourceOf(ContextMap& map)
{
    std::string bytes = written([&](OutFile& out) { printRecordedHelpSource(map, out); });
    map.sourceLength = bytes.size();
    return bytes;
}

const std::string_view texts[] = {"&File", "&Open", "Open", "E&xit", "&Gray", "&Medium Gray", "Find\tF3", "..."};
const std::string_view labels[] = {"MAIN", "#2", "EDIT"};

MapEntry entryFrom(ByteSource& source, std::uint32_t depth)
{
    return {depth, static_cast<std::uint32_t>(source.below(6)), std::string(texts[source.below(std::size(texts))]), {}};
}

ContextMap firstProgram(ByteSource& source)
{
    ContextMap map;
    const std::size_t menus = 1 + source.below(3);
    for (std::size_t m = 0; m < menus; ++m) {
        MapMenu menu{static_cast<std::int64_t>(m + 1), std::string(labels[source.below(std::size(labels))]),
                     source.below(8) != 0, {}};
        const std::size_t entries = menu.written ? source.below(12) : 0;
        std::uint32_t depth = 0;
        for (std::size_t e = 0; e < entries; ++e) {
            depth = 1 + static_cast<std::uint32_t>(source.below(std::min<std::uint32_t>(depth + 1, 3)));
            menu.entries.push_back(entryFrom(source, depth));
        }
        map.menus.push_back(std::move(menu));
    }
    return map;
}

// The entries of `entries` from `e` on that stand below it, itself included.
std::size_t subtreeEnd(const std::vector<MapEntry>& entries, std::size_t e)
{
    std::size_t end = e + 1;
    while (end < entries.size() && entries[end].depth > entries[e].depth)
        ++end;
    return end;
}

// The second program; `onlyMoved` is cleared by any change other than a
// rename or a swap.
ContextMap secondProgram(ByteSource& source, ContextMap map, bool& onlyMoved)
{
    onlyMoved = true;
    const std::size_t changes = source.below(4);
    for (std::size_t c = 0; c < changes; ++c) {
        MapMenu& menu = map.menus[source.below(map.menus.size())];
        std::vector<MapEntry>& entries = menu.entries;
        switch (source.below(6)) {
        case 0: // renamed, its id kept
            if (!entries.empty())
                entries[source.below(entries.size())].text = std::string(texts[source.below(std::size(texts))]);
            break;
        case 1: { // an entry swapped with its next sibling, each with what is below it
            if (entries.empty())
                break;
            const std::size_t a = source.below(entries.size());
            const std::size_t b = subtreeEnd(entries, a);
            if (b >= entries.size() || entries[b].depth != entries[a].depth)
                break;
            std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(a), entries.begin() + static_cast<std::ptrdiff_t>(b),
                        entries.begin() + static_cast<std::ptrdiff_t>(subtreeEnd(entries, b)));
            break;
        }
        case 2: // removed with what is below it
            if (!entries.empty()) {
                const std::size_t a = source.below(entries.size());
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(a),
                              entries.begin() + static_cast<std::ptrdiff_t>(subtreeEnd(entries, a)));
                onlyMoved = false;
            }
            break;
        case 3: // added at the end of the top-level list
            if (menu.written) {
                entries.push_back(entryFrom(source, 1));
                onlyMoved = false;
            }
            break;
        case 4: // two menus swapped, each keeping its label
            if (map.menus.size() > 1) {
                std::swap(map.menus[0].entries, map.menus[1].entries);
                std::swap(map.menus[0].label, map.menus[1].label);
                std::swap(map.menus[0].written, map.menus[1].written);
            }
            break;
        default:
            map.options.keys = ShortcutKeys::leftOut;
            onlyMoved = false;
            break;
        }
    }
    return map;
}

// The author's edits of `base`: the edited file, and the lines the author
// added, each made unique by a mark.
struct Edited {
    std::string text;
    std::vector<std::string> added;
    bool onlyAdded = true;
};

Edited authorsEdits(ByteSource& source, std::string_view base)
{
    Edited edited;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < base.size();) {
        const std::size_t end = base.find("\r\n", at);
        lines.push_back(base.substr(at, end - at));
        at = end + 2;
    }
    if (source.below(8) == 0)
        edited.text = "\xEF\xBB\xBF";
    const auto addLine = [&] {
        std::string line = "@" + std::to_string(edited.added.size()) + "@";
        const std::size_t length = source.below(6);
        for (std::size_t i = 0; i < length; ++i) {
            const char c = static_cast<char>(source.next());
            line += c == '\n' || c == '\r' || c == '@' ? ' ' : c;
        }
        edited.added.push_back(line);
        edited.text += line + "\r\n";
    };
    for (const std::string_view line : lines) {
        switch (source.empty() ? 9 : source.below(16)) {
        case 0:
        case 1:
            addLine();
            edited.text.append(line).append("\r\n");
            break;
        case 2: // removed
            edited.onlyAdded = false;
            break;
        case 3: // changed
            edited.text.append(line).append(" (edited)\r\n");
            edited.onlyAdded = false;
            break;
        case 4: // an LF line end
            edited.text.append(line).append("\n");
            edited.onlyAdded = false;
            break;
        default:
            edited.text.append(line).append("\r\n");
            break;
        }
    }
    if (source.below(4) == 0)
        addLine();
    if (source.below(8) == 0 && edited.text.ends_with("\r\n")) {
        edited.text.resize(edited.text.size() - 2);
        edited.onlyAdded = false;
    }
    return edited;
}

std::string merged(std::string_view base, std::string_view old, std::string_view fresh, const ContextMap& baseMap,
                   const ContextMap& freshMap)
{
    // The author's file is read from a file, as an update reads it.
    std::FILE* oldFile = std::tmpfile();
    check(oldFile != nullptr && std::fwrite(old.data(), 1, old.size(), oldFile) == old.size(), "old file written");
    bool shapeKnown = false;
    std::string bytes = written([&](OutFile& out) {
        const MergeResult result = writeMerged(MergeSources{base, oldFile, fresh, baseMap, freshMap}, out);
        check(!result.readFailed, "old file read");
        shapeKnown = result.shapeKnown;
    });
    std::fclose(oldFile);
    check(shapeKnown, "the files have the shape of their records");
    return bytes;
}

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteSource source(data, size);
    ContextMap first = firstProgram(source);
    const std::string base = helpSourceOf(first);

    const std::optional<ContextMap> readBack = readContextMap(contextMapText(first).bytes);
    check(readBack.has_value() && readBack->menus.size() == first.menus.size(), "the record reads back");
    for (std::size_t m = 0; m < first.menus.size(); ++m) {
        check(readBack->menus[m].label == first.menus[m].label &&
                  readBack->menus[m].written == first.menus[m].written &&
                  readBack->menus[m].entries.size() == first.menus[m].entries.size(),
              "each menu reads back");
        for (std::size_t e = 0; e < first.menus[m].entries.size(); ++e)
            check(readBack->menus[m].entries[e].text == first.menus[m].entries[e].text &&
                      readBack->menus[m].entries[e].commandId == first.menus[m].entries[e].commandId &&
                      readBack->menus[m].entries[e].depth == first.menus[m].entries[e].depth,
                  "each entry reads back");
    }

    bool onlyMoved = true;
    ContextMap second = secondProgram(source, first, onlyMoved);
    const std::string fresh = helpSourceOf(second);
    const Edited old = authorsEdits(source, base);

    check(merged(base, old.text, base, first, first) == old.text, "the same program gives the edited file back");

    const std::string update = merged(base, old.text, fresh, first, second);
    for (const std::string& line : old.added)
        check(occurrences(update, line + "\r\n") + (update.ends_with(line) ? 1 : 0) == 1 ||
                  occurrences(update, "// " + line) == 1,
              "every line the author added is in the new file once");
    check(merged(fresh, update, fresh, second, second) == update, "a second update gives the same bytes");

    if (onlyMoved && old.onlyAdded && second.options == first.options)
        check(merged(fresh, update, base, second, first) == old.text, "going back gives the edited file back");
    return 0;
}
