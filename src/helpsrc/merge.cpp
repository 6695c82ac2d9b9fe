#include "helpsrc/merge.h"

#include "base/textout.h"
#include "helpsrc/authorsedits.h"
#include "helpsrc/helplines.h"
#include "helpsrc/kvheader.h"
#include "helpsrc/topicformat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

namespace {

// The rows of a topic block: those before its links, four per link, and
// those after them.
constexpr std::size_t countRows(RowUse use, bool afterLinks)
{
    std::size_t count = 0;
    bool linksSeen = false;
    for (const Row& row : topicRows) {
        linksSeen = linksSeen || useOf(row.role) == RowUse::perLink;
        if (useOf(row.role) == use && (use == RowUse::perLink || linksSeen == afterLinks))
            ++count;
    }
    return count;
}
constexpr std::size_t headRows = countRows(RowUse::once, false);
constexpr std::size_t linkRows = countRows(RowUse::perLink, false);
constexpr std::size_t endRows = countRows(RowUse::once, true);
constexpr std::size_t bannerLines = kvHeader.size() + 2;
constexpr std::size_t none = static_cast<std::size_t>(-1);

// One topic of a kvmenu file, as its record lays it out.
struct TopicPlace {
    std::size_t menu;        // in the record's menus
    std::size_t entry;       // in the menu's entries; none for the index topic
    std::size_t firstLine;
    std::size_t links = 0;
    std::size_t parent = none; // the topic that links to it
    std::size_t position = 0;  // among its parent's links
    std::vector<std::size_t> children; // the topics it links to, in order
};

struct Shape {
    std::vector<TopicPlace> topics;
    std::vector<std::size_t> topicOfLine; // none for the banner's lines
    // Of each written menu, its index topic; of each entry, its topic.
    std::vector<std::size_t> indexTopic;
    std::vector<std::vector<std::size_t>> entryTopic;
};

std::size_t linesOf(const TopicPlace& topic)
{
    return headRows + linkRows * topic.links + endRows;
}

// Lays the record's topics out over `lineCount` lines; none when they do
// not fill exactly that many.
std::optional<Shape> shapeOf(const ContextMap& map, std::size_t lineCount)
{
    Shape shape;
    shape.indexTopic.assign(map.menus.size(), none);
    shape.entryTopic.resize(map.menus.size());
    for (std::size_t m = 0; m < map.menus.size(); ++m) {
        const MapMenu& menu = map.menus[m];
        if (!menu.written)
            continue;
        shape.indexTopic[m] = shape.topics.size();
        shape.topics.push_back({m, none, 0, 0, none, 0, {}});
        // The topic of the last entry at each depth, the index topic at 0.
        std::vector<std::size_t> open{shape.indexTopic[m]};
        for (std::size_t e = 0; e < menu.entries.size(); ++e) {
            const std::size_t depth = menu.entries[e].depth;
            const std::size_t topic = shape.topics.size();
            open.resize(depth);
            TopicPlace& parent = shape.topics[open[depth - 1]];
            const TopicPlace place{m, e, 0, 0, open[depth - 1], parent.children.size(), {}};
            parent.children.push_back(topic);
            ++parent.links;
            shape.topics.push_back(place);
            shape.entryTopic[m].push_back(topic);
            open.push_back(topic);
        }
    }
    std::size_t line = bannerLines;
    for (TopicPlace& topic : shape.topics) {
        topic.firstLine = line;
        line += linesOf(topic);
    }
    if (line != lineCount)
        return std::nullopt;
    shape.topicOfLine.assign(lineCount, none);
    for (std::size_t t = 0; t < shape.topics.size(); ++t)
        for (std::size_t i = 0; i < linesOf(shape.topics[t]); ++i)
            shape.topicOfLine[shape.topics[t].firstLine + i] = t;
    return shape;
}

// The identifier of the topic at `place`.
std::string topicIdOf(const ContextMap& map, const TopicPlace& place)
{
    const MapMenu& menu = map.menus[place.menu];
    return place.entry == none ? menu.indexTopicId : menu.entries[place.entry].topicId;
}

// Which base topic is which of today's, by the rules in the header.
std::vector<std::size_t> matchTopics(const ContextMap& baseMap, const Shape& base, const ContextMap& freshMap,
                                     const Shape& fresh)
{
    std::vector<std::size_t> match(base.topics.size(), none);
    std::vector<bool> taken(fresh.topics.size(), false);
    const auto pair = [&](std::size_t b, std::size_t f) {
        match[b] = f;
        taken[f] = true;
    };
    // Menus by label, in order.
    std::unordered_map<std::string, std::deque<std::size_t>> freshByLabel;
    for (std::size_t m = 0; m < freshMap.menus.size(); ++m)
        if (freshMap.menus[m].written)
            freshByLabel[freshMap.menus[m].label].push_back(m);
    for (std::size_t bm = 0; bm < baseMap.menus.size(); ++bm) {
        if (!baseMap.menus[bm].written)
            continue;
        std::deque<std::size_t>& candidates = freshByLabel[baseMap.menus[bm].label];
        if (candidates.empty())
            continue;
        const std::size_t fm = candidates.front();
        candidates.pop_front();
        pair(base.indexTopic[bm], fresh.indexTopic[fm]);
        const std::vector<MapEntry>& baseEntries = baseMap.menus[bm].entries;
        const std::vector<MapEntry>& freshEntries = freshMap.menus[fm].entries;
        // The next of today's entries of one key that is not taken yet.
        const auto takeFrom = [&](std::deque<std::size_t>& queue) -> std::size_t {
            while (!queue.empty() && taken[fresh.entryTopic[fm][queue.front()]])
                queue.pop_front();
            if (queue.empty())
                return none;
            const std::size_t e = queue.front();
            queue.pop_front();
            return e;
        };
        std::unordered_map<std::uint32_t, std::deque<std::size_t>> byId;
        std::unordered_map<std::string_view, std::deque<std::size_t>> byTopicId;
        for (std::size_t e = 0; e < freshEntries.size(); ++e) {
            if (freshEntries[e].commandId != 0)
                byId[freshEntries[e].commandId].push_back(e);
            byTopicId[freshEntries[e].topicId].push_back(e);
        }
        for (std::size_t e = 0; e < baseEntries.size(); ++e) {
            if (baseEntries[e].commandId == 0)
                continue;
            const auto found = byId.find(baseEntries[e].commandId);
            const std::size_t f = found == byId.end() ? none : takeFrom(found->second);
            if (f != none)
                pair(base.entryTopic[bm][e], fresh.entryTopic[fm][f]);
        }
        for (std::size_t e = 0; e < baseEntries.size(); ++e) {
            if (match[base.entryTopic[bm][e]] != none)
                continue;
            const auto found = byTopicId.find(baseEntries[e].topicId);
            const std::size_t f = found == byTopicId.end() ? none : takeFrom(found->second);
            if (f != none)
                pair(base.entryTopic[bm][e], fresh.entryTopic[fm][f]);
        }
        // The same place: the same link of the matched parent. Parents come
        // before their entries, so each is matched first if it ever is.
        for (std::size_t e = 0; e < baseEntries.size(); ++e) {
            const std::size_t b = base.entryTopic[bm][e];
            const std::size_t parent = match[base.topics[b].parent];
            if (match[b] != none || parent == none)
                continue;
            const std::vector<std::size_t>& links = fresh.topics[parent].children;
            const std::size_t position = base.topics[b].position;
            if (position < links.size() && !taken[links[position]])
                pair(b, links[position]);
        }
    }
    return match;
}

// The line of today's file that a base line became, or none.
std::size_t counterpartOf(std::size_t line, const Shape& base, const Shape& fresh,
                          const std::vector<std::size_t>& match)
{
    const std::size_t t = base.topicOfLine[line];
    if (t == none)
        return line; // the banner is the same in every file
    const std::size_t f = match[t];
    if (f == none)
        return none;
    const TopicPlace& from = base.topics[t];
    const TopicPlace& to = fresh.topics[f];
    const std::size_t row = line - from.firstLine;
    if (row < headRows)
        return to.firstLine + row;
    const std::size_t linksEnd = headRows + linkRows * from.links;
    if (row >= linksEnd)
        return to.firstLine + headRows + linkRows * to.links + (row - linksEnd);
    const std::size_t link = (row - headRows) / linkRows;
    const std::size_t target = match[from.children[link]];
    if (target == none || fresh.topics[target].parent != f)
        return none;
    return to.firstLine + headRows + linkRows * fresh.topics[target].position + (row - headRows) % linkRows;
}

// Whether the base line is inside its topic, before its "/endtopic".
bool insideTopic(std::size_t line, const Shape& base)
{
    const std::size_t t = base.topicOfLine[line];
    return t != none && line - base.topics[t].firstLine < headRows + linkRows * base.topics[t].links;
}

// The lines of a file, each without its line end (CR LF, or LF alone).
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    // kvmenu's lines are some 35 bytes long on the whole: room for all of
    // them, whose pages are touched only as far as they are used.
    lines.reserve(text.size() / 24 + 1);
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (newline == nullptr) {
            lines.emplace_back(at, static_cast<std::size_t>(end - at));
            break;
        }
        const char* bodyEnd = newline != at && newline[-1] == '\r' ? newline - 1 : newline;
        lines.emplace_back(at, static_cast<std::size_t>(bodyEnd - at));
        at = newline + 1;
    }
    return lines;
}

// Writes lines whole; a line without its line end (an old file's last)
// gets one when another follows it.
class LineWriter {
public:
    explicit LineWriter(OutFile& out) : out_(out) {}
    void whole(std::string_view line)
    {
        endPending();
        out_.write(line);
        pending_ = !line.ends_with('\n');
    }
    // A line's body and the line end it had, none for a file's last line.
    void whole(std::string_view body, std::string_view end)
    {
        endPending();
        out_.write(body);
        out_.write(end);
        pending_ = end.empty();
    }
    void body(std::string_view text)
    {
        endPending();
        out_.write(text);
        out_.write(lineEnd);
    }

private:
    void endPending()
    {
        if (pending_)
            out_.write(lineEnd);
        pending_ = false;
    }
    OutFile& out_;
    bool pending_ = false;
};

} // namespace

MergeResult writeMerged(const MergeSources& sources, OutFile& out)
{
    MergeResult result;
    const std::vector<std::string_view> base = linesOf(sources.base);
    const std::vector<std::string_view> fresh = linesOf(sources.fresh);
    const std::optional<Shape> baseShape = shapeOf(sources.baseMap, base.size());
    const std::optional<Shape> freshShape = shapeOf(sources.freshMap, fresh.size());
    if (!baseShape || !freshShape) {
        result.shapeKnown = false;
        return result;
    }
    const std::vector<std::size_t> match = matchTopics(sources.baseMap, *baseShape, sources.freshMap, *freshShape);

    std::vector<std::size_t> counterpart(base.size());
    std::vector<std::size_t> baseOf(fresh.size(), none);
    // Of each base line, the nearest line at or before it in its topic that
    // has a counterpart.
    std::vector<std::size_t> nearestKept(base.size(), none);
    for (std::size_t i = 0; i < base.size(); ++i) {
        counterpart[i] = counterpartOf(i, *baseShape, *freshShape, match);
        if (counterpart[i] != none)
            baseOf[counterpart[i]] = i;
        const bool sameTopic = i > 0 && baseShape->topicOfLine[i - 1] == baseShape->topicOfLine[i];
        nearestKept[i] = counterpart[i] != none ? i : sameTopic ? nearestKept[i - 1] : none;
    }

    // Topics start with lines that name them: the files are cut there.
    const AuthorsEdits edits = findAuthorsEdits(base, sources.old, topicLineStart());
    if (edits.readFailed) {
        result.readFailed = true;
        return result;
    }
    const auto kept = [&](std::size_t i) { return edits.kept[i] != AuthorsEdits::Kept::no; };

    // Where each run's lines go: before or after a line of today's file,
    // at the end, or with a gone topic.
    struct Placed {
        std::size_t run;
        bool asComments;
    };
    // Each run placed at a line of today's file, before it (side 0) or
    // after it (side 1); those at the end at the file's end.
    struct Attached {
        std::size_t line;
        int side;
        Placed placed;
    };
    std::vector<Attached> attached;
    const auto attach = [&](std::size_t line, int side, const Placed& placed) {
        attached.push_back({line, side, placed});
    };
    std::vector<bool> leftOut(fresh.size(), false);
    // Of each gone topic, the runs of the author's inside it, each after
    // the base line before it, in order. It is kept only with lines of the
    // author's: one that the author only cut down, or deleted, holds
    // nothing to keep.
    std::vector<std::pair<std::size_t, std::size_t>> goneRuns; // the base line before it, the run
    std::vector<bool> goneHasWords(baseShape->topics.size(), false);
    std::vector<bool> conflictSaid(freshShape->topics.size(), false);
    const auto freshText = [&](std::size_t i) { return fresh[counterpart[i]]; };

    for (std::size_t r = 0; r < edits.runs.size(); ++r) {
        const AuthorsEdits::Run& run = edits.runs[r];
        // The first base line of the run that the program changed too: the
        // conflict is said of its topic, wherever the run starts.
        std::size_t changedToo = none;
        for (std::size_t i = run.baseStart; i < run.baseEnd && changedToo == none; ++i)
            if (counterpart[i] != none && freshText(i) != base[i])
                changedToo = i;
        const bool conflict = changedToo != none;
        for (std::size_t i = run.baseStart; i < run.baseEnd; ++i)
            if (counterpart[i] != none && !conflict)
                leftOut[counterpart[i]] = true;
        if (conflict) {
            const std::size_t t = baseShape->topicOfLine[changedToo];
            const std::size_t f = t == none ? none : match[t];
            if (f != none && !conflictSaid[f]) {
                conflictSaid[f] = true;
                result.conflicts.push_back(topicIdOf(sources.freshMap, freshShape->topics[f]));
            }
        }
        if (run.textStart == run.textEnd)
            continue;
        const Placed placed{r, conflict};
        // The author's lines of a conflict go below the program's lines.
        std::size_t p = run.before;
        for (std::size_t i = run.baseStart; conflict && i < run.baseEnd; ++i)
            if (counterpart[i] != none)
                p = i;
        if (p != none && counterpart[p] != none) {
            attach(counterpart[p], 1, placed);
        } else if (p != none && insideTopic(p, *baseShape)) {
            const std::size_t t = baseShape->topicOfLine[p];
            if (match[t] == none) {
                goneHasWords[t] = true;
                goneRuns.emplace_back(p, r);
            } else if (nearestKept[p] != none) {
                attach(counterpart[nearestKept[p]], 1, placed);
            } else {
                attach(fresh.size(), 0, placed);
            }
        } else if (run.after != none && counterpart[run.after] != none) {
            attach(counterpart[run.after], 0, placed);
        } else {
            attach(fresh.size(), 0, placed);
        }
    }

    LineWriter writer(out);
    const auto writeRun = [&](const Placed& placed) {
        const AuthorsEdits::Run& run = edits.runs[placed.run];
        forEachLine(std::string_view(edits.text).substr(run.textStart, run.textEnd - run.textStart),
                    [&](std::string_view line) {
                        if (placed.asComments)
                            writer.body("// " + std::string(bodyOf(line)));
                        else
                            writer.whole(line);
                    });
    };
    // A base line the author left as it was, as the author's file has it.
    const auto writeKept = [&](std::size_t i) { writer.whole(base[i], lineEndOf(edits.kept[i])); };
    // In order of their places; runs at one place in the old file's order.
    std::stable_sort(attached.begin(), attached.end(), [](const Attached& a, const Attached& b) {
        return a.line != b.line ? a.line < b.line : a.side < b.side;
    });
    std::size_t next = 0; // the next of `attached` to write
    const auto writeAttached = [&](std::size_t line, int side) {
        for (; next < attached.size() && attached[next].line == line && attached[next].side == side; ++next)
            writeRun(attached[next].placed);
    };
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        writeAttached(j, 0);
        if (!leftOut[j]) {
            const std::size_t i = baseOf[j];
            // Unchanged by both: as the old file has it.
            if (i != none && kept(i) && base[i] == fresh[j])
                writeKept(i);
            else
                writer.body(fresh[j]);
        }
        writeAttached(j, 1);
    }
    writeAttached(fresh.size(), 0);

    // The lines the old file holds of each gone topic with words, in its
    // order: its lines the author left, each followed by the author's runs
    // after it.
    bool headingWritten = false;
    std::size_t nextGone = 0; // the next of `goneRuns` to write
    for (std::size_t t = 0; t < baseShape->topics.size(); ++t) {
        if (match[t] != none || !goneHasWords[t])
            continue;
        if (!headingWritten) {
            writer.body(keptTopicsHeading);
            writer.body({});
            headingWritten = true;
        }
        result.keptIds.push_back(topicIdOf(sources.baseMap, baseShape->topics[t]));
        const TopicPlace& topic = baseShape->topics[t];
        while (nextGone < goneRuns.size() && goneRuns[nextGone].first < topic.firstLine)
            ++nextGone;
        for (std::size_t i = topic.firstLine; i < topic.firstLine + linesOf(topic); ++i) {
            if (kept(i))
                writeKept(i);
            for (; nextGone < goneRuns.size() && goneRuns[nextGone].first == i; ++nextGone)
                writeRun({goneRuns[nextGone].second, false});
        }
    }

    for (std::size_t t = 0; t < baseShape->topics.size(); ++t) {
        const std::size_t f = match[t];
        if (f == none)
            continue;
        std::string was = topicIdOf(sources.baseMap, baseShape->topics[t]);
        std::string now = topicIdOf(sources.freshMap, freshShape->topics[f]);
        if (was != now)
            result.renamed.emplace_back(std::move(was), std::move(now));
    }
    return result;
}
