#include "helpsrc/update.h"

#include "base/textout.h"
#include "platform/files.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

enum class Part { beforeTopics, head, link, tail };

// How many of kvmenu's lines of each kind a part has had so far.
struct KindCounts {
    std::vector<std::uint32_t> counts = std::vector<std::uint32_t>(lineKindCount(), 0);

    LineAnchor next(LineKind kind) { return {kind, counts[kind]++}; }
    void reset() { std::fill(counts.begin(), counts.end(), 0); }
};

// The kind of an old or fresh line: a line that ends in LF alone is read as
// the same line with CR LF, as an editor may have turned it; a last line cut
// short inside one of kvmenu's lines is kvmenu's, of no kind that matters.
constexpr LineKind cutLine = authorsLine - 1;

LineKind kindForUpdate(const HelpLine& line)
{
    const LineKind kind = kindOfLine(line);
    if (line.end != HelpLine::End::none || kind != authorsLine)
        return kind;
    return beginsKvmenuLine(line) ? cutLine : authorsLine;
}

// Where the reading of the old file stands.
class Collector {
public:
    explicit Collector(AuthorsText& text) : text_(text) {}

    void line(const HelpLine& line)
    {
        const LineKind kind = kindForUpdate(line);
        if (kind == cutLine)
            return;
        if (kind == authorsLine) {
            AuthorsLine kept{anchor_, line.offset, line.bodyLength, false};
            if (paraPending_)
                pendingLines_.push_back(kept);
            else
                part().push_back(kept);
            return;
        }
        if (paraPending_)
            resolvePara(kind, line);
        if (kind == paraLineKind()) {
            paraPending_ = true;
            return;
        }
        if (kind == topicLineKind()) {
            closeTopic(line.offset);
            openTopic(line);
        } else if (kind == linkLineKind() && !linkOpened_ && inTopic_) {
            openLink(line);
        } else if (kind == endTopicLineKind() && inTopic_) {
            part_ = Part::tail;
            counts_.reset();
        }
        linkOpened_ = false;
        anchor_ = counts_.next(kind);
    }

    void end(std::int64_t fileEnd)
    {
        if (paraPending_)
            resolvePara(emptyLineKind(), HelpLine{});
        closeTopic(fileEnd);
    }

private:
    AuthorsPart& part()
    {
        switch (part_) {
        case Part::beforeTopics:
            return text_.beforeTopics;
        case Part::head:
            return topic_.head;
        case Part::link:
            return topic_.links.back().lines;
        case Part::tail:
            break;
        }
        return topic_.tail;
    }

    // A "/para" opens a link's group when the next of kvmenu's lines is the link.
    void resolvePara(LineKind next, const HelpLine& line)
    {
        paraPending_ = false;
        if (next == linkLineKind() && inTopic_) {
            openLink(line);
            linkOpened_ = true;
        }
        anchor_ = counts_.next(paraLineKind());
        for (AuthorsLine& kept : pendingLines_) {
            kept.anchor = anchor_;
            part().push_back(kept);
        }
        pendingLines_.clear();
    }

    void openTopic(const HelpLine& line)
    {
        inTopic_ = true;
        topic_ = AuthoredTopic{};
        topic_.id = std::string(identifierOf(line, topicLineKind()));
        topic_.idWhole = line.whole();
        topic_.start = line.offset;
        linkCounts_.clear();
        part_ = Part::head;
        counts_.reset();
    }

    void openLink(const HelpLine& line)
    {
        // Links without author's lines are dropped as the next one opens.
        if (!topic_.links.empty() && topic_.links.back().lines.empty())
            topic_.links.pop_back();
        const std::string id(identifierOf(line, linkLineKind()));
        const std::uint32_t occurrence = linkCounts_[id]++;
        topic_.links.push_back({id, occurrence, {}});
        part_ = Part::link;
        counts_.reset();
    }

    void closeTopic(std::int64_t end)
    {
        if (!inTopic_)
            return;
        if (!topic_.links.empty() && topic_.links.back().lines.empty())
            topic_.links.pop_back();
        if (!topic_.head.empty() || !topic_.links.empty() || !topic_.tail.empty()) {
            topic_.end = end;
            text_.topics.push_back(std::move(topic_));
        }
        inTopic_ = false;
    }

    AuthorsText& text_;
    Part part_ = Part::beforeTopics;
    bool inTopic_ = false;
    AuthoredTopic topic_;
    KindCounts counts_;
    LineAnchor anchor_;
    bool paraPending_ = false;
    bool linkOpened_ = false; // by the "/para" just before the link
    AuthorsPart pendingLines_; // after a "/para" whose part is not known yet
    std::unordered_map<std::string, std::uint32_t> linkCounts_;
};

// The topics with author's lines, by identifier, in the file's order.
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
// author's lines, which gives each of them its count among its namesakes.
bool countNamesakes(std::FILE* old, AuthorsText& text, const TopicsById& byId)
{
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
        if (namesakes.next < authored->second.size() && text.topics[authored->second[namesakes.next]].start == line.offset)
            text.topics[authored->second[namesakes.next++]].occurrence = namesakes.seen;
        ++namesakes.seen;
    }
    return !reader.failed();
}

// Writes the fresh help source with the author's lines put back.
class Merger {
public:
    Merger(std::FILE* old, AuthorsText& text, OutFile& out)
        : old_(old), text_(text), out_(out), byId_(topicsById(text)), oldPart_(&text.beforeTopics)
    {
    }

    void line(const HelpLine& line, std::FILE* fresh)
    {
        const LineKind kind = kindOfLine(line);
        if (kind == authorsLine) {
            // Not in a help source kvmenu wrote; passed on as it is.
            copyBody(fresh, line.offset, line.bodyLength);
            return;
        }
        if (paraPending_) {
            paraPending_ = false;
            if (kind == linkLineKind() && inTopic_) {
                openLink(line);
                linkOpened_ = true;
            }
            writeLine(paraLine_);
            placeAfter(counts_.next(paraLineKind()));
        }
        if (kind == paraLineKind()) {
            paraPending_ = true;
            paraLine_ = line.head;
            return;
        }
        if (kind == topicLineKind()) {
            closeTopic();
            openTopic(line);
        } else if (kind == linkLineKind() && !linkOpened_ && inTopic_) {
            openLink(line);
        } else if (kind == endTopicLineKind() && inTopic_) {
            placeRest(*oldPart_);
            // The lines of links that are gone end the topic's links.
            if (topic_ != nullptr) {
                for (AuthorsLink& link : topic_->links)
                    placeRest(link.lines);
                oldPart_ = &topic_->tail;
            } else {
                oldPart_ = &none_;
            }
            counts_.reset();
        }
        linkOpened_ = false;
        if (line.whole())
            writeLine(line.head);
        else
            copyBody(fresh, line.offset, line.bodyLength);
        placeAfter(counts_.next(kind));
    }

    void end()
    {
        if (paraPending_) {
            paraPending_ = false;
            writeLine(paraLine_);
            placeAfter(counts_.next(paraLineKind()));
        }
        closeTopic();
        placeRest(text_.beforeTopics);
    }

    // The topics whose identifiers are gone, below their heading.
    std::vector<std::string> keepGoneTopics()
    {
        std::vector<std::string> kept;
        for (AuthoredTopic& topic : text_.topics) {
            if (topic.placed)
                continue;
            if (kept.empty()) {
                writeLine(keptTopicsHeading);
                writeLine({});
            }
            kept.push_back(topic.id);
            copyTopic(topic);
        }
        return kept;
    }

    bool readFailed() const { return readFailed_; }

private:
    void writeLine(std::string_view body)
    {
        out_.write(body);
        out_.write(lineEnd);
    }

    // Copies `length` bytes at `offset` of `file`, and a line end; the
    // file's position is restored, for the reader that goes on through it.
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

    void placeAfter(LineAnchor anchor)
    {
        for (AuthorsLine& kept : *oldPart_) {
            if (!kept.placed && kept.anchor == anchor) {
                copyBody(old_, kept.offset, kept.length);
                kept.placed = true;
            }
        }
    }

    void placeRest(AuthorsPart& part)
    {
        for (AuthorsLine& kept : part) {
            if (!kept.placed) {
                copyBody(old_, kept.offset, kept.length);
                kept.placed = true;
            }
        }
    }

    void openTopic(const HelpLine& line)
    {
        placeRest(*oldPart_);
        inTopic_ = true;
        topic_ = nullptr;
        linkCounts_.clear();
        const auto authored = line.whole() ? byId_.find(std::string(identifierOf(line, topicLineKind()))) : byId_.end();
        if (authored != byId_.end()) {
            const std::uint32_t occurrence = namesakes_[authored->first]++;
            for (std::size_t index : authored->second) {
                if (text_.topics[index].occurrence == occurrence) {
                    topic_ = &text_.topics[index];
                    topic_->placed = true;
                }
            }
        }
        oldPart_ = topic_ != nullptr ? &topic_->head : &none_;
        counts_.reset();
    }

    void openLink(const HelpLine& line)
    {
        placeRest(*oldPart_);
        oldPart_ = &none_;
        const std::string id(identifierOf(line, linkLineKind()));
        const std::uint32_t occurrence = linkCounts_[id]++;
        if (topic_ != nullptr) {
            for (AuthorsLink& link : topic_->links) {
                if (link.id == id && link.occurrence == occurrence)
                    oldPart_ = &link.lines;
            }
        }
        counts_.reset();
    }

    void closeTopic()
    {
        if (!inTopic_)
            return;
        placeRest(*oldPart_);
        if (topic_ != nullptr) {
            placeRest(topic_->head);
            for (AuthorsLink& link : topic_->links)
                placeRest(link.lines);
            placeRest(topic_->tail);
        }
        oldPart_ = &none_;
        inTopic_ = false;
    }

    // A gone topic, as it stood, every line with CR LF, without the
    // heading of kept topics that an earlier update wrote above it.
    void copyTopic(const AuthoredTopic& topic)
    {
        if (!seekFile(old_, topic.start)) {
            readFailed_ = true;
            return;
        }
        HelpLineReader reader(old_, topic.start);
        HelpLine line;
        while (reader.next(line) && line.offset < topic.end) {
            if (kindForUpdate(line) == keptHeadingKind())
                continue;
            if (line.whole())
                writeLine(line.head);
            else
                copyBody(old_, line.offset, line.bodyLength);
        }
        readFailed_ = readFailed_ || reader.failed();
    }

    std::FILE* old_;
    AuthorsText& text_;
    OutFile& out_;
    TopicsById byId_;
    std::unordered_map<std::string, std::uint32_t> namesakes_;
    std::unordered_map<std::string, std::uint32_t> linkCounts_;
    AuthorsPart none_;
    AuthorsPart* oldPart_;
    AuthoredTopic* topic_ = nullptr;
    bool inTopic_ = false;
    KindCounts counts_;
    bool paraPending_ = false;
    bool linkOpened_ = false;
    std::string paraLine_;
    bool readFailed_ = false;
};

} // namespace

bool collectAuthorsText(std::FILE* old, AuthorsText& text)
{
    Collector collector(text);
    HelpLineReader reader(old);
    HelpLine line;
    while (reader.next(line))
        collector.line(line);
    collector.end(reader.consumed());
    if (reader.failed() || !seekFile(old, 0))
        return false;
    return countNamesakes(old, text, topicsById(text));
}

UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out)
{
    UpdateResult result;
    Merger merger(old, text, out);
    HelpLineReader reader(fresh);
    HelpLine line;
    while (reader.next(line))
        merger.line(line, fresh);
    merger.end();
    result.keptIds = merger.keepGoneTopics();
    result.readFailed = reader.failed() || merger.readFailed();
    return result;
}
