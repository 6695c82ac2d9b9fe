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
#include <span>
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

// Step 1. Takes a record and the number of lines of the file that
// kvmenu made from it; gives where each of its topics stands and the topic
// of each line, or none when the topics do not fill exactly that many
// lines (the file is not the record's). Assumes the record as the context
// map's reader checks it: each entry at most one level below the one
// before it, the first at the top.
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

// Step 2. Takes both records and the shapes of their files; gives of each
// base topic its match among today's, or none, by the rules in the header.
// No topic of today's is the match of two.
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

// The line of today's file that a base line became, or none: the banner's
// line itself, else the same row of the matched topic, a link's rows only
// when the linked topics are matched too and today's link is from the
// matched topic.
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

// The match of step 2, line by line: which base line is which of today's.
struct LineMatch {
    std::vector<std::size_t> counterpart; // of each base line, its line of today's file, or none
    std::vector<std::size_t> baseOf;      // of each line of today's file, its base line, or none
    // Of each base line, the nearest line at or before it in its topic that
    // has a counterpart, or none.
    std::vector<std::size_t> nearestKept;
};

// Takes the shapes of the base and of today's file and the match of their
// topics (matchTopics); gives each base line's counterpart (counterpartOf)
// and the way back. A line of today's file is the counterpart of one base
// line at most, since matched topics and links are matched one to one.
LineMatch matchLines(const Shape& base, const Shape& fresh, const std::vector<std::size_t>& match)
{
    const std::size_t baseLines = base.topicOfLine.size();
    LineMatch lines;
    lines.counterpart.resize(baseLines);
    lines.baseOf.assign(fresh.topicOfLine.size(), none);
    lines.nearestKept.assign(baseLines, none);
    for (std::size_t i = 0; i < baseLines; ++i) {
        const std::size_t counterpart = counterpartOf(i, base, fresh, match);
        lines.counterpart[i] = counterpart;
        if (counterpart != none)
            lines.baseOf[counterpart] = i;
        const bool sameTopic = i > 0 && base.topicOfLine[i - 1] == base.topicOfLine[i];
        lines.nearestKept[i] = counterpart != none ? i : sameTopic ? lines.nearestKept[i - 1] : none;
    }
    return lines;
}

// A run of the author's lines as the merge places it: as they are, or as
// comment lines below the program's changed line.
struct Placed {
    std::size_t run; // in the edits' runs
    bool asComments;
};

// A run placed at a line of today's file, before it (side 0) or after it
// (side 1); the file's line count for the end of the file.
struct Attached {
    std::size_t line;
    int side;
    Placed placed;
};

// What step 4 decides, for step 5 to write.
struct MergePlan {
    std::vector<Attached> attached; // in order of their places, runs at one place in the old file's order
    std::vector<bool> leftOut;      // of each line of today's file: the author removed it
    // Of each gone topic, the runs of the author's inside it, each after
    // the base line before it (that line, the run), in order; and whether
    // it holds any. A gone topic is kept only with lines of the author's:
    // one that the author only cut down, or deleted, holds nothing to keep.
    std::vector<std::pair<std::size_t, std::size_t>> goneRuns;
    std::vector<bool> goneHasWords; // of each base topic
    std::vector<std::string> conflicts; // the topics of today's file where both changed a line, once each
};

// Step 4. Takes both kvmenu files' lines and shapes, their match, and the
// author's edits of the base (findAuthorsEdits, on the same base lines);
// gives, by the rules in the header, which of today's lines the author's
// removals leave out, where each run of the author's lines goes, and the
// conflicts. Writes nothing and reads no file.
MergePlan planMerge(std::span<const std::string_view> base, std::span<const std::string_view> fresh,
                    const Shape& baseShape, const Shape& freshShape, const std::vector<std::size_t>& match,
                    const LineMatch& lines, const AuthorsEdits& edits, const ContextMap& freshMap)
{
    MergePlan plan;
    plan.leftOut.assign(fresh.size(), false);
    plan.goneHasWords.assign(baseShape.topics.size(), false);
    std::vector<bool> conflictSaid(freshShape.topics.size(), false);
    const std::vector<std::size_t>& counterpart = lines.counterpart;
    const auto attach = [&](std::size_t line, int side, const Placed& placed) {
        plan.attached.push_back({line, side, placed});
    };

    for (std::size_t r = 0; r < edits.runs.size(); ++r) {
        const AuthorsEdits::Run& run = edits.runs[r];
        // The first base line of the run that the program changed too: the
        // conflict is said of its topic, wherever the run starts.
        std::size_t changedToo = none;
        for (std::size_t i = run.baseStart; i < run.baseEnd && changedToo == none; ++i)
            if (counterpart[i] != none && fresh[counterpart[i]] != base[i])
                changedToo = i;
        const bool conflict = changedToo != none;
        for (std::size_t i = run.baseStart; i < run.baseEnd; ++i)
            if (counterpart[i] != none && !conflict)
                plan.leftOut[counterpart[i]] = true;
        if (conflict) {
            const std::size_t t = baseShape.topicOfLine[changedToo];
            const std::size_t f = t == none ? none : match[t];
            if (f != none && !conflictSaid[f]) {
                conflictSaid[f] = true;
                plan.conflicts.push_back(topicIdOf(freshMap, freshShape.topics[f]));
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
        } else if (p != none && insideTopic(p, baseShape)) {
            const std::size_t t = baseShape.topicOfLine[p];
            if (match[t] == none) {
                plan.goneHasWords[t] = true;
                plan.goneRuns.emplace_back(p, r);
            } else if (lines.nearestKept[p] != none) {
                attach(counterpart[lines.nearestKept[p]], 1, placed);
            } else {
                attach(fresh.size(), 0, placed);
            }
        } else if (run.after != none && counterpart[run.after] != none) {
            attach(counterpart[run.after], 0, placed);
        } else {
            attach(fresh.size(), 0, placed);
        }
    }
    std::stable_sort(plan.attached.begin(), plan.attached.end(), [](const Attached& a, const Attached& b) {
        return a.line != b.line ? a.line < b.line : a.side < b.side;
    });
    return plan;
}

bool keptByAuthor(const AuthorsEdits& edits, std::size_t i) { return edits.kept[i] != AuthorsEdits::Kept::no; }

// The lines of a run, whole as the author's file has them, or each as a
// comment line with CR LF.
void writeRun(LineWriter& writer, const AuthorsEdits& edits, const Placed& placed)
{
    const AuthorsEdits::Run& run = edits.runs[placed.run];
    forEachLine(std::string_view(edits.text).substr(run.textStart, run.textEnd - run.textStart),
                [&](std::string_view line) {
                    if (placed.asComments)
                        writer.body("// " + std::string(bodyOf(line)));
                    else
                        writer.whole(line);
                });
}

// A base line the author left as it was, as the author's file has it.
void writeKept(LineWriter& writer, std::span<const std::string_view> base, const AuthorsEdits& edits,
               std::size_t i)
{
    writer.whole(base[i], lineEndOf(edits.kept[i]));
}

// Step 5, first half. Writes today's lines in their order, but those the
// plan leaves out, with the runs attached to each before and after it,
// then the runs at the end. A line that the program did not change and
// the author left as it was is written as the author's file has it, line
// end included; every other of today's lines with CR LF.
void writeToday(LineWriter& writer, std::span<const std::string_view> base, std::span<const std::string_view> fresh,
                const LineMatch& lines, const MergePlan& plan, const AuthorsEdits& edits)
{
    std::size_t next = 0; // the next of the plan's attached runs to write
    const auto writeAttached = [&](std::size_t line, int side) {
        for (; next < plan.attached.size() && plan.attached[next].line == line && plan.attached[next].side == side;
             ++next)
            writeRun(writer, edits, plan.attached[next].placed);
    };
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        writeAttached(j, 0);
        if (!plan.leftOut[j]) {
            const std::size_t i = lines.baseOf[j];
            if (i != none && keptByAuthor(edits, i) && base[i] == fresh[j])
                writeKept(writer, base, edits, i);
            else
                writer.body(fresh[j]);
        }
        writeAttached(j, 1);
    }
    writeAttached(fresh.size(), 0);
}

// Step 5, second half. Writes, below one heading, the lines the old file
// holds of each gone topic with words, in its order: its lines the author
// left, each followed by the author's runs after it. Gives the kept
// topics' identifiers, in order; none and nothing written when no gone
// topic has words.
std::vector<std::string> writeGoneTopics(LineWriter& writer, std::span<const std::string_view> base,
                                         const Shape& baseShape, const std::vector<std::size_t>& match,
                                         const MergePlan& plan, const AuthorsEdits& edits, const ContextMap& baseMap)
{
    std::vector<std::string> keptIds;
    std::size_t nextGone = 0; // the next of the plan's gone runs to write
    for (std::size_t t = 0; t < baseShape.topics.size(); ++t) {
        if (match[t] != none || !plan.goneHasWords[t])
            continue;
        if (keptIds.empty()) {
            writer.body(keptTopicsHeading);
            writer.body({});
        }
        keptIds.push_back(topicIdOf(baseMap, baseShape.topics[t]));
        const TopicPlace& topic = baseShape.topics[t];
        while (nextGone < plan.goneRuns.size() && plan.goneRuns[nextGone].first < topic.firstLine)
            ++nextGone;
        for (std::size_t i = topic.firstLine; i < topic.firstLine + linesOf(topic); ++i) {
            if (keptByAuthor(edits, i))
                writeKept(writer, base, edits, i);
            for (; nextGone < plan.goneRuns.size() && plan.goneRuns[nextGone].first == i; ++nextGone)
                writeRun(writer, edits, {plan.goneRuns[nextGone].second, false});
        }
    }
    return keptIds;
}

// The old and new identifier of each matched topic whose identifier
// changed, in the base's order.
std::vector<std::pair<std::string, std::string>> renamedTopics(const ContextMap& baseMap, const Shape& base,
                                                               const ContextMap& freshMap, const Shape& fresh,
                                                               const std::vector<std::size_t>& match)
{
    std::vector<std::pair<std::string, std::string>> renamed;
    for (std::size_t t = 0; t < base.topics.size(); ++t) {
        const std::size_t f = match[t];
        if (f == none)
            continue;
        std::string was = topicIdOf(baseMap, base.topics[t]);
        std::string now = topicIdOf(freshMap, fresh.topics[f]);
        if (was != now)
            renamed.emplace_back(std::move(was), std::move(now));
    }
    return renamed;
}

} // namespace

MergeResult writeMerged(const MergeSources& sources, OutFile& out)
{
    MergeResult result;
    // 1. Shape.
    const std::vector<std::string_view> base = linesOf(sources.base);
    const std::vector<std::string_view> fresh = linesOf(sources.fresh);
    const std::optional<Shape> baseShape = shapeOf(sources.baseMap, base.size());
    const std::optional<Shape> freshShape = shapeOf(sources.freshMap, fresh.size());
    if (!baseShape || !freshShape) {
        result.shapeKnown = false;
        return result;
    }
    // 2. Match.
    const std::vector<std::size_t> match = matchTopics(sources.baseMap, *baseShape, sources.freshMap, *freshShape);
    const LineMatch lines = matchLines(*baseShape, *freshShape, match);
    // 3. Diff. Topics start with lines that name them: the files are cut
    // there.
    const AuthorsEdits edits = findAuthorsEdits(base, sources.old, topicLineStart());
    if (edits.readFailed) {
        result.readFailed = true;
        return result;
    }
    // 4. Merge.
    MergePlan plan = planMerge(base, fresh, *baseShape, *freshShape, match, lines, edits, sources.freshMap);
    result.conflicts = std::move(plan.conflicts);
    // 5. Write.
    LineWriter writer(out);
    writeToday(writer, base, fresh, lines, plan, edits);
    result.keptIds = writeGoneTopics(writer, base, *baseShape, match, plan, edits, sources.baseMap);
    result.renamed = renamedTopics(sources.baseMap, *baseShape, sources.freshMap, *freshShape, match);
    return result;
}
