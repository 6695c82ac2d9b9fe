#include "helpsrc/update.h"

#include "base/textout.h"
#include "helpsrc/helplines.h"
#include "platform/files.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// A last line cut short inside one of kvmenu's lines, as a run stopped from
// outside leaves it: kvmenu's, and of no kind that lines anything up.
constexpr LineKind cutLine = authorsLine - 1;

// The kind of a line of an old or new help source. A line that ends in LF
// alone is read as the same line with CR LF, as an editor may have turned it.
LineKind kindForUpdate(const HelpLine& line)
{
    const LineKind kind = kindOfLine(line);
    if (line.end != HelpLine::End::none || kind != authorsLine)
        return kind;
    return beginsKvmenuLine(line) ? cutLine : authorsLine;
}

// The links kvmenu writes into the topic `topicId` (N_P_T) lead to N_T_L:
// this is "N_T_", or empty when the identifier is no such one.
std::string linkPrefixOf(std::string_view topicId)
{
    const std::size_t first = topicId.find('_');
    const std::size_t second = first == std::string_view::npos ? first : topicId.find('_', first + 1);
    if (second == std::string_view::npos || topicId.find('_', second + 1) != std::string_view::npos)
        return {};
    return std::string(topicId.substr(0, first + 1)) + std::string(topicId.substr(second + 1)) + '_';
}

// Whether `target` is a topic that kvmenu links to from the topic whose
// links start with `linkPrefix` (one level below it).
bool leadsBelow(std::string_view linkPrefix, std::string_view target)
{
    return !linkPrefix.empty() && target.starts_with(linkPrefix) &&
           target.find('_', linkPrefix.size()) == std::string_view::npos;
}

// Whether the lines of one topic, after its "/topic" line, are kvmenu's
// alone, in kvmenu's order: its rows, a group of rows per link (to a topic
// below this one), the rows after the links, then empty lines.
class KvmenuShape {
public:
    explicit KvmenuShape(std::string_view topicId) : rows_(topicRowKinds()), linkPrefix_(linkPrefixOf(topicId)) {}

    void line(LineKind kind, const HelpLine& line)
    {
        if (kind == cutLine || !alone_)
            return;
        switch (stage_) {
        case Stage::head:
            expect(kind, rows_.head, Stage::betweenLinks);
            return;
        case Stage::betweenLinks:
            if (kind == rows_.perLink.front()) {
                stage_ = Stage::link;
                at_ = 1;
            } else if (kind == rows_.end.front()) {
                stage_ = Stage::end;
                at_ = 1;
            } else {
                alone_ = false;
            }
            return;
        case Stage::link:
            if (kind == linkLineKind()) {
                alone_ = leadsBelow(linkPrefix_, identifierOf(line, kind));
            }
            expect(kind, rows_.perLink, Stage::betweenLinks);
            return;
        case Stage::end:
            expect(kind, rows_.end, Stage::tail);
            return;
        case Stage::tail:
            alone_ = alone_ && (kind == emptyLineKind() || kind == keptHeadingKind());
            return;
        }
    }

    bool kvmenusAlone() const { return alone_; }

private:
    enum class Stage { head, betweenLinks, link, end, tail };

    void expect(LineKind kind, const std::vector<LineKind>& rows, Stage next)
    {
        if (at_ >= rows.size() || rows[at_] != kind) {
            alone_ = false;
            return;
        }
        if (++at_ == rows.size()) {
            stage_ = next;
            at_ = 0;
        }
    }

    const TopicRowKinds& rows_;
    std::string linkPrefix_;
    Stage stage_ = Stage::head;
    std::size_t at_ = 0;
    bool alone_ = true;
};

// The topics with author's text, by identifier, in the file's order.
using TopicsById = std::unordered_map<std::string, std::vector<std::size_t>>;

TopicsById topicsById(const AuthorsText& text)
{
    TopicsById byId;
    for (std::size_t i = 0; i < text.topics.size(); ++i) {
        if (text.topics[i].idWhole)
            byId[text.topics[i].id].push_back(i);
    }
    return byId;
}

// Counts, among all topics of the old file, those named as each topic with
// the author's text, which gives each of them its count among its namesakes.
bool countNamesakes(std::FILE* old, AuthorsText& text)
{
    const TopicsById byId = topicsById(text);
    struct Namesakes {
        std::uint32_t seen = 0;
        std::size_t next = 0; // of the authored topics of this name, the next to meet
    };
    std::unordered_map<std::string, Namesakes> counts;
    HelpLineReader reader(old);
    HelpLine line;
    while (reader.next(line)) {
        if (kindForUpdate(line) != topicLineKind() || !line.whole())
            continue;
        const auto authored = byId.find(std::string(identifierOf(line, topicLineKind())));
        if (authored == byId.end())
            continue;
        Namesakes& namesakes = counts[authored->first];
        const std::vector<std::size_t>& topics = authored->second;
        if (namesakes.next < topics.size() && text.topics[topics[namesakes.next]].start == line.offset)
            text.topics[topics[namesakes.next++]].occurrence = namesakes.seen;
        ++namesakes.seen;
    }
    return !reader.failed();
}

// One line of a part, as the lining up needs it.
struct PartLine {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    LineKind kind = authorsLine;
    std::string text; // the body, when it is held whole
    bool whole = true;
};

PartLine partLine(const HelpLine& line, LineKind kind)
{
    PartLine part{line.offset, line.bodyLength, kind, {}, line.whole()};
    if (line.whole())
        part.text = line.head;
    return part;
}

// What becomes of each line of an old part.
enum class Fate : std::uint8_t { kept, linedUp, replaced, dropped };

struct LinedUp {
    std::vector<Fate> fate;
    std::vector<std::ptrdiff_t> partner; // the new line it became; -1 for none
};

std::string rowKey(const PartLine& line)
{
    std::string key(1, static_cast<char>(line.kind));
    if (line.kind == linkLineKind())
        key += identifierOf(std::string_view(line.text), line.kind);
    return key;
}

// The next index of `queue` beyond `after` that is not lined up yet.
std::ptrdiff_t takeAfter(std::deque<std::ptrdiff_t>& queue, std::ptrdiff_t after, const LinedUp& lined)
{
    while (!queue.empty() && (queue.front() <= after || lined.partner[static_cast<std::size_t>(queue.front())] >= 0))
        queue.pop_front();
    if (queue.empty())
        return -1;
    const std::ptrdiff_t found = queue.front();
    queue.pop_front();
    return found;
}

// Lines up the lines of an old part with those of the new one; see the
// header for the rules.
LinedUp lineUp(const std::vector<PartLine>& old, const std::vector<PartLine>& fresh, std::string_view topicId)
{
    LinedUp lined{std::vector<Fate>(old.size(), Fate::kept), std::vector<std::ptrdiff_t>(old.size(), -1)};
    const auto link = [&](std::size_t i, std::size_t j, Fate fate) {
        lined.fate[i] = fate;
        lined.partner[i] = static_cast<std::ptrdiff_t>(j);
    };
    // The landmarks, in order: the same text first, else the same row.
    std::unordered_map<std::string, std::deque<std::ptrdiff_t>> byText;
    std::unordered_map<std::string, std::deque<std::ptrdiff_t>> byRow;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (isLandmarkKind(old[i].kind) && old[i].whole) {
            byText[old[i].text].push_back(static_cast<std::ptrdiff_t>(i));
            byRow[rowKey(old[i])].push_back(static_cast<std::ptrdiff_t>(i));
        }
    }
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> landmarks{{-1, -1}};
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        if (!isLandmarkKind(fresh[j].kind))
            continue;
        const std::ptrdiff_t last = landmarks.back().first;
        Fate fate = Fate::linedUp;
        std::ptrdiff_t i = takeAfter(byText[fresh[j].text], last, lined);
        if (i < 0) {
            i = takeAfter(byRow[rowKey(fresh[j])], last, lined);
            fate = Fate::replaced;
        }
        if (i >= 0) {
            link(static_cast<std::size_t>(i), j, fate);
            landmarks.emplace_back(i, static_cast<std::ptrdiff_t>(j));
        }
    }
    landmarks.emplace_back(static_cast<std::ptrdiff_t>(old.size()), static_cast<std::ptrdiff_t>(fresh.size()));
    // Between two landmarks, the lines alike wherever they stand, in order,
    // each where the old part has it next.
    for (std::size_t m = 0; m + 1 < landmarks.size(); ++m) {
        const auto [oldStart, freshStart] = landmarks[m];
        const auto [oldEnd, freshEnd] = landmarks[m + 1];
        std::unordered_map<std::string, std::deque<std::ptrdiff_t>> positions;
        for (std::ptrdiff_t i = oldStart + 1; i < oldEnd; ++i) {
            const PartLine& line = old[static_cast<std::size_t>(i)];
            if (line.kind != authorsLine && line.whole && !isLandmarkKind(line.kind))
                positions[line.text].push_back(i);
        }
        std::ptrdiff_t cursor = oldStart;
        for (std::ptrdiff_t j = freshStart + 1; j < freshEnd; ++j) {
            const PartLine& line = fresh[static_cast<std::size_t>(j)];
            if (isLandmarkKind(line.kind))
                continue;
            const auto found = positions.find(line.text);
            if (found == positions.end())
                continue;
            const std::ptrdiff_t i = takeAfter(found->second, cursor, lined);
            if (i >= 0) {
                link(static_cast<std::size_t>(i), static_cast<std::size_t>(j), Fate::linedUp);
                cursor = i;
            }
        }
    }
    // kvmenu's own leftovers: the heading of kept topics, a line cut short,
    // and the group of a link to a topic below this one that the new part
    // no longer links to.
    const std::string prefix = linkPrefixOf(topicId);
    std::unordered_map<std::string, bool> freshLinks;
    for (const PartLine& line : fresh) {
        if (line.kind == linkLineKind())
            freshLinks[rowKey(line)] = true;
    }
    const auto is = [&](std::ptrdiff_t i, LineKind kind) {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(old.size()) && old[static_cast<std::size_t>(i)].kind == kind;
    };
    bool afterHeading = false; // the empty lines below the heading are its own
    for (std::size_t i = 0; i < old.size(); ++i) {
        const PartLine& line = old[i];
        afterHeading = afterHeading && line.kind == emptyLineKind();
        if (lined.fate[i] != Fate::kept)
            continue;
        if (line.kind == keptHeadingKind() || line.kind == cutLine || afterHeading) {
            afterHeading = afterHeading || line.kind == keptHeadingKind();
            lined.fate[i] = Fate::dropped;
            continue;
        }
        if (line.kind != linkLineKind() || freshLinks.contains(rowKey(line)) ||
            !leadsBelow(prefix, identifierOf(std::string_view(line.text), line.kind)))
            continue;
        // Its group's other rows go with it where they stand around it.
        lined.fate[i] = Fate::dropped;
        const auto at = static_cast<std::ptrdiff_t>(i);
        const auto drop = [&](std::ptrdiff_t near) {
            if (lined.fate[static_cast<std::size_t>(near)] == Fate::kept)
                lined.fate[static_cast<std::size_t>(near)] = Fate::dropped;
        };
        if (is(at - 1, paraLineKind()))
            drop(at - 1);
        if (is(at + 1, topicRowKinds().perLink[2])) {
            drop(at + 1);
            if (is(at + 2, emptyLineKind()))
                drop(at + 2);
        }
    }
    // Empty lines that end an old part are those before the topic after it,
    // wherever that topic now is: kvmenu's own.
    for (std::size_t i = old.size(); i-- > 0;) {
        if (old[i].kind == emptyLineKind() && lined.fate[i] == Fate::kept)
            lined.fate[i] = Fate::dropped;
        else if (old[i].kind != emptyLineKind() && lined.fate[i] != Fate::dropped)
            break;
    }
    return lined;
}

// Writes the help source with the author's text put back, part by part.
class Merger {
public:
    Merger(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out)
        : fresh_(fresh), old_(old), text_(text), out_(out), byId_(topicsById(text)), freshReader_(fresh)
    {
    }

    void run()
    {
        // Each line of the fresh file is told apart once, as it is read.
        HelpLine line;
        LineKind kind = authorsLine;
        const auto next = [&] {
            const bool got = freshReader_.next(line);
            kind = got ? kindForUpdate(line) : authorsLine;
            return got;
        };
        bool more = next();
        // The lines before the first topic, lined up with the old ones.
        std::vector<PartLine> fresh;
        while (more && kind != topicLineKind()) {
            fresh.push_back(partLine(line, kind));
            more = next();
        }
        writePart(old_ != nullptr ? readOld(0, text_.topicsStart) : std::vector<PartLine>{}, fresh, {});
        while (more) {
            const std::string id(identifierOf(line, topicLineKind()));
            AuthoredTopic* authored = line.whole() ? matchingTopic(id) : nullptr;
            fresh.clear();
            do {
                if (authored != nullptr)
                    fresh.push_back(partLine(line, kind));
                else if (line.whole())
                    writeLine(line.head);
                else
                    copyBody(fresh_, line.offset, line.bodyLength);
                more = next();
            } while (more && kind != topicLineKind());
            if (authored != nullptr)
                writePart(readOld(authored->start, authored->end), fresh, id);
        }
        readFailed_ = readFailed_ || freshReader_.failed();
    }

    // The topics whose identifiers are gone, below their heading, each as
    // it stood, every line with CR LF, without the heading that an earlier
    // update wrote above them.
    std::vector<std::string> keepGoneTopics()
    {
        std::vector<std::string> kept;
        for (const AuthoredTopic& topic : text_.topics) {
            if (topic.placed)
                continue;
            if (kept.empty()) {
                writeLine(keptTopicsHeading);
                writeLine({});
            }
            kept.push_back(topic.id);
            for (const PartLine& line : readOld(topic.start, topic.end)) {
                if (line.kind != keptHeadingKind())
                    writeOld(line);
            }
        }
        return kept;
    }

    bool readFailed() const { return readFailed_; }

private:
    AuthoredTopic* matchingTopic(const std::string& id)
    {
        const auto found = byId_.find(id);
        if (found == byId_.end())
            return nullptr;
        const std::uint32_t occurrence = namesakes_[id]++;
        for (std::size_t index : found->second) {
            AuthoredTopic& topic = text_.topics[index];
            if (topic.occurrence == occurrence) {
                topic.placed = true;
                return &topic;
            }
        }
        return nullptr;
    }

    std::vector<PartLine> readOld(std::int64_t start, std::int64_t end)
    {
        std::vector<PartLine> lines;
        if (!seekFile(old_, start)) {
            readFailed_ = true;
            return lines;
        }
        HelpLineReader reader(old_, start, end);
        HelpLine line;
        while (reader.next(line))
            lines.push_back(partLine(line, kindForUpdate(line)));
        readFailed_ = readFailed_ || reader.failed();
        return lines;
    }

    void writePart(const std::vector<PartLine>& old, const std::vector<PartLine>& fresh, std::string_view topicId)
    {
        const LinedUp lined = lineUp(old, fresh, topicId);
        // Each kept line follows the new line that its last lined-up line became.
        std::vector<std::vector<std::size_t>> after(fresh.size() + 1);
        std::size_t anchor = 0; // 0: before every new line
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (lined.partner[i] >= 0)
                anchor = static_cast<std::size_t>(lined.partner[i]) + 1;
            else if (lined.fate[i] == Fate::kept)
                after[anchor].push_back(i);
        }
        for (std::size_t i : after[0])
            writeOld(old[i]);
        for (std::size_t j = 0; j < fresh.size(); ++j) {
            writeFresh(fresh[j]);
            for (std::size_t i : after[j + 1])
                writeOld(old[i]);
        }
    }

    void writeFresh(const PartLine& line)
    {
        if (line.whole)
            writeLine(line.text);
        else
            copyBody(fresh_, line.offset, line.length);
    }

    void writeOld(const PartLine& line)
    {
        if (line.whole)
            writeLine(line.text);
        else
            copyBody(old_, line.offset, line.length);
    }

    void writeLine(std::string_view body)
    {
        out_.write(body);
        out_.write(lineEnd);
    }

    // Copies `length` bytes at `offset` of `file`, and a line end; the
    // file's position is restored, for a reader that goes on through it.
    void copyBody(std::FILE* file, std::int64_t offset, std::int64_t length)
    {
        const std::int64_t position = tellFile(file);
        char buffer[16 << 10];
        bool good = position >= 0 && seekFile(file, offset);
        while (good && length > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length, sizeof buffer));
            const std::size_t got = std::fread(buffer, 1, want, file);
            out_.write(std::string_view(buffer, got));
            length -= static_cast<std::int64_t>(got);
            good = got == want;
        }
        out_.write(lineEnd);
        if (!good || !seekFile(file, position))
            readFailed_ = true;
    }

    std::FILE* fresh_;
    std::FILE* old_;
    AuthorsText& text_;
    OutFile& out_;
    TopicsById byId_;
    std::unordered_map<std::string, std::uint32_t> namesakes_;
    HelpLineReader freshReader_;
    bool readFailed_ = false;
};

} // namespace

bool collectAuthorsText(std::FILE* old, AuthorsText& text)
{
    HelpLineReader reader(old);
    HelpLine line;
    bool inTopic = false;
    AuthoredTopic topic;
    std::optional<KvmenuShape> shape;
    const auto close = [&](std::int64_t end) {
        if (inTopic && !shape->kvmenusAlone()) {
            topic.end = end;
            text.topics.push_back(std::move(topic));
        }
    };
    text.topicsStart = -1;
    while (reader.next(line)) {
        const LineKind kind = kindForUpdate(line);
        if (kind != topicLineKind()) {
            if (inTopic)
                shape->line(kind, line);
            continue;
        }
        close(line.offset);
        if (text.topicsStart < 0)
            text.topicsStart = line.offset;
        inTopic = true;
        topic = AuthoredTopic{std::string(identifierOf(line, kind)), line.whole(), 0, line.offset, 0, false};
        shape.emplace(topic.id);
    }
    close(reader.consumed());
    if (text.topicsStart < 0)
        text.topicsStart = reader.consumed();
    if (reader.failed() || !seekFile(old, 0))
        return false;
    return countNamesakes(old, text);
}

UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out)
{
    UpdateResult result;
    Merger merger(fresh, old, text, out);
    merger.run();
    result.keptIds = merger.keepGoneTopics();
    result.readFailed = merger.readFailed();
    return result;
}
