#include "helpsrc/topics.h"

#include "helpsrc/cleaning.h"
#include "textout.h"

#include <array>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace {

// The rows of a topic block, in order, one line each. In them {N} stands
// for the menu's number, {P} for the parent's identifier form, {T} for the
// topic's and {TITLE} for its display form; in the link rows, written once
// per linked entry, {L} and {LTITLE} stand for the entry's two forms.
constexpr std::string_view headRows[] = {
    "",
    "/topic {N}_{P}_{T}",
    "",
    "    /title {TITLE}",
    "    /keywords menu,{TITLE}",
};
constexpr std::string_view browseRow = "    /browse {N}_{P},AUTO"; // only below a parent text
constexpr std::string_view bodyRows[] = {
    "",
    "    /para \\sa150 \\brdrb \\brdrth",
    "    /text \\b\\fs40,{TITLE}",
    "    /endpara",
    "",
    "    /para",
    "    This topics tells about menu option \"{TITLE}\"",
    "    /endpara",
    "",
};
constexpr std::string_view linkRows[] = {
    "    /para",
    "    /link {N}_{T}_{L},{LTITLE}",
    "    /endpara",
    "",
};
constexpr std::string_view endRows[] = {
    "/endtopic",
    "",
};

enum Slot { number, parentName, topicName, title, linkName, linkTitle, noSlot };
constexpr std::array<std::string_view, noSlot> slotMarks = {"{N}", "{P}", "{T}", "{TITLE}", "{L}", "{LTITLE}"};
using SlotValues = std::array<std::string_view, noSlot>;

// Rows made ready for filling in: their text, line ends included, cut at
// each slot. Every topic block is the same few pieces with other values, so
// it is assembled from them rather than line by line. The values are only
// copied, never searched for marks.
struct Piece {
    std::string text; // written as it stands, then the slot's value
    Slot slot = noSlot;
};
using RowTemplate = std::vector<Piece>;

// Joins the groups of rows into one template.
RowTemplate rowTemplate(std::initializer_list<std::span<const std::string_view>> rowGroups)
{
    std::string joined;
    for (std::span<const std::string_view> rows : rowGroups) {
        for (std::string_view row : rows)
            appendLine(joined, {row});
    }
    RowTemplate pieces;
    std::string_view rest = joined;
    std::size_t searchFrom = 0;
    for (;;) {
        const std::size_t brace = rest.find('{', searchFrom);
        Slot found = noSlot;
        for (std::size_t s = 0; s < slotMarks.size() && brace != std::string_view::npos; ++s) {
            if (rest.substr(brace, slotMarks[s].size()) == slotMarks[s])
                found = static_cast<Slot>(s);
        }
        if (brace == std::string_view::npos) {
            pieces.push_back({std::string(rest), noSlot});
            return pieces;
        }
        if (found == noSlot) {
            searchFrom = brace + 1; // a brace of the text itself
            continue;
        }
        pieces.push_back({std::string(rest.substr(0, brace)), found});
        rest.remove_prefix(brace + slotMarks[found].size());
        searchFrom = 0;
    }
}

void fill(std::string& block, const RowTemplate& pieces, const SlotValues& values)
{
    // Sized once, then copied into: a topic is some twenty short pieces, and
    // growing the block piece by piece cost more than copying them.
    std::size_t length = 0;
    for (const Piece& piece : pieces)
        length += piece.text.size() + (piece.slot != noSlot ? values[piece.slot].size() : 0);
    std::size_t at = block.size();
    block.resize(at + length);
    char* out = block.data();
    for (const Piece& piece : pieces) {
        std::memcpy(out + at, piece.text.data(), piece.text.size());
        at += piece.text.size();
        if (piece.slot != noSlot) {
            std::memcpy(out + at, values[piece.slot].data(), values[piece.slot].size());
            at += values[piece.slot].size();
        }
    }
}

// An entry's text in both cleaned forms. Each entry's text appears in up to
// five places (its topic, its link, its children's identifiers and links);
// it is cleaned once, when its list is first needed.
struct CleanText {
    std::string_view name;  // identifier form
    std::string_view title; // display form
};

// The cleaned texts of one list, one after another in one buffer that is
// reused from list to list.
struct CleanList {
    struct Bounds {
        std::size_t nameStart;
        std::size_t titleStart;
        std::size_t titleEnd;
    };
    std::string texts;
    std::vector<Bounds> entries;

    std::size_t size() const { return entries.size(); }
    CleanText operator[](std::size_t i) const
    {
        const std::string_view all = texts;
        const Bounds& b = entries[i];
        return {all.substr(b.nameStart, b.titleStart - b.nameStart),
                all.substr(b.titleStart, b.titleEnd - b.titleStart)};
    }
};

struct TopicTemplates {
    RowTemplate headWithBrowse;
    RowTemplate headWithoutBrowse;
    RowTemplate link;
    RowTemplate end;
};

// Made once per process: they never change.
const TopicTemplates& topicTemplates()
{
    static const TopicTemplates templates{
        rowTemplate({headRows, std::span(&browseRow, 1), bodyRows}),
        rowTemplate({headRows, bodyRows}),
        rowTemplate({linkRows}),
        rowTemplate({endRows}),
    };
    return templates;
}

// What the topics of one menu share: the stream, the menu's number, the
// topics built and not yet written, and one cleaned list per nesting depth in
// use. All are reused from topic to topic instead of made anew.
struct TopicWriter {
    std::FILE* file;
    std::string number;
    const TopicTemplates& templates;
    std::string block;
    std::deque<CleanList> levels; // a deque: growing it leaves the lists in place
};

// Topics are handed to the stream in blocks of about this size rather than
// one by one. Small enough to stay within a page or two of memory, which a
// small run pays for by the page.
constexpr std::size_t topicBlockSize = 1 << 10;

void writePending(TopicWriter& w)
{
    writeLines(w.file, w.block);
    w.block.clear();
}

TopicWriter topicWriterFor(std::FILE* file, std::int64_t menuCount)
{
    TopicWriter writer{file, std::to_string(menuCount), topicTemplates(), {}, {}};
    writer.block.reserve(topicBlockSize + 1024);
    return writer;
}

// Cleans the list that starts at `first` into the list kept for `depth`.
const CleanList& cleanList(TopicWriter& w, std::size_t depth, const MENUNODE* first)
{
    while (w.levels.size() <= depth)
        w.levels.emplace_back();
    CleanList& list = w.levels[depth];
    list.texts.clear();
    list.entries.clear();
    for (const MENUNODE* node = first; node != nullptr; node = node->sibling) {
        const std::size_t start = list.texts.size();
        list.texts.resize(start + (1 + maxTitleGrowth) * node->name.size());
        char* base = list.texts.data();
        char* nameEnd = writeTopicName(node->name, base + start);
        char* titleEnd = writeTitle(node->name, nameEnd);
        list.texts.resize(static_cast<std::size_t>(titleEnd - base));
        list.entries.push_back({start, static_cast<std::size_t>(nameEnd - base), list.texts.size()});
    }
    return list;
}

// One topic block: `parentName` is the parent's identifier form, and `links`
// the cleaned texts of the entries it links to.
void writeTopic(TopicWriter& w, const CleanText& topic, std::string_view parentName, bool hasParent,
                const CleanList* links)
{
    SlotValues values{w.number, parentName, topic.name, topic.title, {}, {}};
    fill(w.block, hasParent ? w.templates.headWithBrowse : w.templates.headWithoutBrowse, values);
    for (std::size_t i = 0; links != nullptr && i < links->size(); ++i) {
        const CleanText link = (*links)[i];
        values[linkName] = link.name;
        values[linkTitle] = link.title;
        fill(w.block, w.templates.link, values);
    }
    fill(w.block, w.templates.end, values);
    if (w.block.size() >= topicBlockSize)
        writePending(w);
}

// Pre-order: a popup's topic, then everything below it, then its sibling.
// `list` holds the cleaned texts of the list that starts at `node`, kept at
// `depth`. The recursion goes only as deep as the popups nest, which the menu
// reader bounds.
void writeTree(TopicWriter& w, const MENUNODE* node, const CleanList& list, std::size_t depth,
               std::string_view parentName, bool hasParent)
{
    for (std::size_t i = 0; node != nullptr; node = node->sibling, ++i) {
        const CleanText topic = list[i];
        const CleanList* children = node->child != nullptr ? &cleanList(w, depth + 1, node->child) : nullptr;
        writeTopic(w, topic, parentName, hasParent, children);
        if (children != nullptr)
            writeTree(w, node->child, *children, depth + 1, topic.name, true);
    }
}

} // namespace

void printKVTopic(std::FILE* file, std::string_view topicName, std::string_view parentName,
                  const MENUNODE* links, std::int64_t menuCount)
{
    TopicWriter writer = topicWriterFor(file, menuCount);
    std::string name;
    std::string title;
    std::string parent;
    writeTopic(writer, CleanText{goodTopicName(topicName, name), goodTitle(topicName, title)},
               goodTopicName(parentName, parent), !parentName.empty(), &cleanList(writer, 0, links));
    writePending(writer);
}

void printMenuTree(std::FILE* kvfile, const MENUNODE* node, std::string_view parentName,
                   std::int64_t menuCount)
{
    TopicWriter writer = topicWriterFor(kvfile, menuCount);
    std::string parent;
    writeTree(writer, node, cleanList(writer, 0, node), 0, goodTopicName(parentName, parent), !parentName.empty());
    writePending(writer);
}

void printDURUDE(const MENUNODE* root, std::FILE* durudeFile, std::int64_t menuCount)
{
    TopicWriter writer = topicWriterFor(durudeFile, menuCount);
    const CleanList& topLevel = cleanList(writer, 0, root);
    writeTopic(writer, CleanText{"INDEX", "INDEX"}, "MENU", true, &topLevel);
    writeTree(writer, root, topLevel, 0, "INDEX", true);
    writePending(writer);
}
