#include "helpsrc/topics.h"

#include "helpsrc/cleaning.h"
#include "helpsrc/topicformat.h"
#include "helpsrc/topicnames.h"

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Writing one group of the compiled topic rows, with code made for each group
// when the program is built: the group's length is summed once, its block is
// taken from the output in one piece, and each literal piece, whose length is
// a constant of the build, is copied with a few fixed moves. This is most
// of the work of a large output, done for every row of every topic: one
// filler for all groups, which loops over the pieces and measures each one
// as it goes, costs the largest outputs a noticeable share of their time
// against cat copying the same bytes.

template <RowPiece piece>
void putPiece(OutBlock& block, const SlotValues& values)
{
    block.put(std::string_view(topicFormat.text.data() + piece.start, piece.length));
    if constexpr (piece.slot != noSlot)
        block.put(values[piece.slot]);
}

template <Slot slot>
std::size_t slotLength(const SlotValues& values)
{
    if constexpr (slot == noSlot)
        return 0;
    else
        return values[slot].size();
}

template <std::size_t group>
void fillGroupOf(OutFile& file, const SlotValues& values)
{
    constexpr RowGroup g = topicFormat.groups[group];
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        OutBlock block = file.block(g.textLength +
                                    (slotLength<topicFormat.pieces[g.firstPiece + i].slot>(values) + ... + 0));
        (putPiece<topicFormat.pieces[g.firstPiece + i]>(block, values), ...);
    }(std::make_index_sequence<g.endPiece - g.firstPiece>{});
}

using GroupFiller = void (*)(OutFile&, const SlotValues&);

// The filler of each group, by the group's number.
constexpr auto groupFillers = []<std::size_t... g>(std::index_sequence<g...>) {
    return std::array<GroupFiller, sizeof...(g)>{&fillGroupOf<g>...};
}(std::make_index_sequence<topicFormat.groups.size()>{});

// An entry's text in both cleaned forms.
struct CleanText {
    std::string_view id;    // identifier form
    std::string_view title; // title form
};

// The cleaned texts of one list, one after another in one buffer that is
// reused from list to list. Each entry's text appears in up to five places
// (its topic, its link, its children's identifiers and links); it is cleaned
// once, when its list is first needed.
struct CleanList {
    struct Bounds {
        std::size_t idStart;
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
        return {all.substr(b.idStart, b.titleStart - b.idStart), all.substr(b.titleStart, b.titleEnd - b.titleStart)};
    }
};

// What the topics of one menu share: the output, the menu's number, one
// cleaned list per nesting depth in use, reused from topic to topic instead
// of made anew, and the identifiers written so far.
struct TopicWriter {
    OutFile& file;
    std::string number;
    std::string cleaned;          // one text cleaned, on its way into a list
    std::deque<CleanList> levels; // a deque: growing it leaves the lists in place
    ShortcutKeys keys;
    TopicNames names;
    std::vector<std::string> repeatedIds; // in the order their second topic was written
    std::vector<WrittenTopic>* written;
};

// Cleans the list that starts at `first` into the list kept for `depth`.
const CleanList& cleanList(TopicWriter& w, std::size_t depth, const MENUNODE* first)
{
    while (w.levels.size() <= depth)
        w.levels.emplace_back();
    CleanList& list = w.levels[depth];
    list.texts.clear();
    list.entries.clear();
    // Room for the whole list at once: both forms of a text seldom take more
    // than twice its length.
    std::size_t count = 0;
    std::size_t textBytes = 0;
    for (const MENUNODE* node = first; node != nullptr; node = node->sibling) {
        ++count;
        textBytes += node->name.size();
    }
    list.entries.reserve(count);
    list.texts.reserve(2 * textBytes);
    for (const MENUNODE* node = first; node != nullptr; node = node->sibling) {
        const std::string_view text = entryText(node->name, w.keys);
        const std::size_t idStart = list.texts.size();
        list.texts += goodTopicName(text, w.cleaned);
        const std::size_t titleStart = list.texts.size();
        list.texts += goodTitle(text, w.cleaned);
        list.entries.push_back({idStart, titleStart, list.texts.size()});
    }
    return list;
}

// One topic block for the entry `node` (none for the index topic), linking
// to each entry of `links` (none when null).
void printKVTopic(TopicWriter& w, const CleanText& topic, const MENUNODE* node, const TopicNames::Parent& parent,
                  const CleanList* links, std::size_t depth)
{
    const auto identifier = [&] {
        std::string id = w.number;
        id.append("_").append(parent.id).append("_").append(topic.id);
        return id;
    };
    if (w.names.firstRepeat(parent, topic.id, node))
        w.repeatedIds.push_back(identifier());
    if (w.written != nullptr)
        w.written->push_back({node, node == nullptr ? 0 : static_cast<std::uint32_t>(depth + 1), identifier()});
    SlotValues values{w.number, parent.id, topic.id, topic.title, {}, {}};
    for (std::size_t group = 0; group < topicFormat.groups.size(); ++group) {
        if (topicFormat.groups[group].use == RowUse::once) {
            groupFillers[group](w.file, values);
            continue;
        }
        for (std::size_t i = 0; links != nullptr && i < links->size(); ++i) {
            const CleanText link = (*links)[i];
            values[linkId] = link.id;
            values[linkTitle] = link.title;
            groupFillers[group](w.file, values);
        }
    }
}

// The topics of the list that starts at `node` and of everything below it,
// in pre-order: a popup's topic, then everything below it, then its sibling.
// `list` holds the list's cleaned texts, kept at `depth`; `parentId` is
// the identifier form of the list's parent, the entry `parentNode` (none
// for the top-level list). The recursion goes only as deep as the popups
// nest, which the menu reader bounds.
void printMenuTree(TopicWriter& w, const MENUNODE* node, const CleanList& list, std::size_t depth,
                   std::string_view parentId, const MENUNODE* parentNode)
{
    const TopicNames::Parent parent = w.names.parent(parentId, parentNode);
    for (std::size_t i = 0; node != nullptr; node = node->sibling, ++i) {
        const CleanText topic = list[i];
        const CleanList* children = node->child != nullptr ? &cleanList(w, depth + 1, node->child) : nullptr;
        printKVTopic(w, topic, node, parent, children, depth);
        if (children != nullptr)
            printMenuTree(w, node->child, *children, depth + 1, topic.id, node);
    }
}

} // namespace

std::vector<std::string> printDURUDE(const MENUNODE* root, OutFile& durudeFile, std::int64_t menuCount,
                                     ShortcutKeys keys, std::vector<WrittenTopic>* written)
{
    TopicWriter writer{durudeFile, std::to_string(menuCount), {}, {}, keys, TopicNames(keys), {}, written};
    const CleanList& topLevel = cleanList(writer, 0, root);
    printKVTopic(writer, CleanText{"INDEX", "INDEX"}, nullptr, writer.names.parent("MENU", nullptr), &topLevel, 0);
    printMenuTree(writer, root, topLevel, 0, "INDEX", nullptr);
    return std::move(writer.repeatedIds);
}
