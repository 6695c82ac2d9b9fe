#include "helpsrc/helplines.h"

#include "helpsrc/kvheader.h"
#include "helpsrc/topicformat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// One of kvmenu's lines: exact, or a text before its slots and one after.
struct LineShape {
    std::string_view before;
    std::string_view after; // empty for an exact line
    bool slotted;
};

// The distinct lines of the banner, the topic format and the kept topics'
// heading, in that order; a line's kind is its place here.
struct LineShapes {
    std::vector<LineShape> shapes;
    LineKind empty = 0;
    LineKind topic = 0;
    LineKind link = 0;
    LineKind endTopic = 0;
    LineKind keptHeading = 0;
    // How many lines of each kind a topic holds by the topic format: 0, 1,
    // or 2 for more than one (a link group's rows stand once per link).
    std::vector<int> linesOfKind;
    TopicRowKinds rows;

    LineKind add(LineShape shape)
    {
        for (std::size_t kind = 0; kind < shapes.size(); ++kind) {
            const LineShape& known = shapes[kind];
            if (known.before == shape.before && known.after == shape.after && known.slotted == shape.slotted)
                return static_cast<LineKind>(kind);
        }
        shapes.push_back(shape);
        return static_cast<LineKind>(shapes.size() - 1);
    }
};

LineShape shapeOfRow(std::string_view row)
{
    const std::string_view before = textBeforeSlots(row);
    if (before.size() == row.size())
        return {row, {}, false};
    return {before, textAfterSlots(row), true};
}

static_assert(fitsLineReader(topicRows));

const LineShapes& lineShapes()
{
    static const LineShapes shapes = [] {
        LineShapes made;
        for (std::string_view line : kvHeader)
            made.add({line, {}, false});
        made.empty = made.add({{}, {}, false});
        const std::size_t topicRow = rowOf(topicRows, RowRole::topic);
        std::vector<LineKind> rowKinds;
        for (std::size_t r = 0; r < std::size(topicRows); ++r) {
            const LineKind kind = made.add(shapeOfRow(topicRows[r].text));
            made.linesOfKind.resize(made.shapes.size(), 0);
            const bool perLink = useOf(topicRows[r].role) == RowUse::perLink;
            made.linesOfKind[kind] = perLink ? 2 : std::min(made.linesOfKind[kind] + 1, 2);
            rowKinds.push_back(kind);
            if (topicRows[r].role == RowRole::link)
                made.rows.linkRow = made.rows.perLink.size();
            if (perLink)
                made.rows.perLink.push_back(kind);
            else if (!made.rows.perLink.empty())
                made.rows.end.push_back(kind);
            else if (r > topicRow)
                made.rows.head.push_back(kind);
            else if (r < topicRow)
                made.rows.lead.push_back(kind);
        }
        made.topic = rowKinds[topicRow];
        made.endTopic = rowKinds[rowOf(topicRows, RowRole::end)];
        made.link = rowKinds[rowOf(topicRows, RowRole::link)];
        made.keptHeading = made.add({keptTopicsHeading, {}, false});
        made.linesOfKind.resize(made.shapes.size(), 0);
        return made;
    }();
    return shapes;
}

// Whether the body of `line` is a line of `shape`: the start and the end
// of a body are all that a shape looks at.
bool matches(const LineShape& shape, const HelpLine& line)
{
    const std::int64_t fixed = static_cast<std::int64_t>(shape.before.size() + shape.after.size());
    if (!shape.slotted)
        return line.whole() && line.head == shape.before;
    return line.bodyLength >= fixed && std::string_view(line.head).starts_with(shape.before) &&
           std::string_view(line.tail).ends_with(shape.after);
}

} // namespace

LineKind emptyLineKind() { return lineShapes().empty; }
LineKind topicLineKind() { return lineShapes().topic; }
std::string_view topicLineStart() { return lineShapes().shapes[lineShapes().topic].before; }
LineKind linkLineKind() { return lineShapes().link; }
LineKind endTopicLineKind() { return lineShapes().endTopic; }
LineKind keptHeadingKind() { return lineShapes().keptHeading; }
std::size_t lineKindCount() { return lineShapes().shapes.size(); }
const TopicRowKinds& topicRowKinds() { return lineShapes().rows; }

bool isLandmarkKind(LineKind kind)
{
    const LineShapes& shapes = lineShapes();
    return kind < shapes.shapes.size() && (shapes.shapes[kind].slotted || shapes.linesOfKind[kind] == 1);
}

LineKind kindOfLine(const HelpLine& line)
{
    if (line.carriageReturns > 0)
        return authorsLine;
    const std::vector<LineShape>& shapes = lineShapes().shapes;
    for (std::size_t kind = 0; kind < shapes.size(); ++kind) {
        if (matches(shapes[kind], line))
            return static_cast<LineKind>(kind);
    }
    return authorsLine;
}

bool beginsKvmenuLine(const HelpLine& line)
{
    // A CR may end what was written of the line, just before its LF.
    const std::int64_t crs = line.carriageReturns - (line.lastByteIsCarriageReturn ? 1 : 0);
    if (crs > 0)
        return false;
    if (line.lastByteIsCarriageReturn) {
        // The line up to that CR must then be one of kvmenu's in full.
        HelpLine body = line;
        body.bodyLength -= 1;
        if (body.head.size() > static_cast<std::size_t>(body.bodyLength))
            body.head.pop_back();
        body.tail.pop_back();
        body.carriageReturns = 0;
        return kindOfLine(body) != authorsLine;
    }
    for (const LineShape& shape : lineShapes().shapes) {
        const std::string_view head = line.head;
        if (!shape.slotted) {
            if (line.whole() && shape.before.starts_with(head))
                return true;
            continue;
        }
        // Any text may follow the text before the slots.
        if (head.size() <= shape.before.size() ? shape.before.starts_with(head) : head.starts_with(shape.before))
            return true;
    }
    return false;
}

std::string_view identifierOf(const HelpLine& line, LineKind kind)
{
    return line.whole() ? identifierOf(std::string_view(line.head), kind) : std::string_view();
}

std::string_view identifierOf(std::string_view body, LineKind kind)
{
    const LineShapes& shapes = lineShapes();
    // A body cut short is no line of the kind, whatever the kind says.
    if ((kind != shapes.topic && kind != shapes.link) || !body.starts_with(shapes.shapes[kind].before))
        return {};
    const std::string_view rest = body.substr(shapes.shapes[kind].before.size());
    // A link's target is its slots up to the text before its title.
    constexpr std::string_view beforeTitle = textBeforeSlot(topicRows[rowOf(topicRows, RowRole::link)].text, linkTitle);
    static_assert(!beforeTitle.empty(), "a link row holds no text between its target and its title");
    return kind == shapes.topic ? rest : rest.substr(0, rest.find(beforeTitle));
}

namespace {

void startLine(HelpLine& line, std::int64_t offset)
{
    line.offset = offset;
    line.bodyLength = 0;
    line.head.clear();
    line.tail.clear();
    line.carriageReturns = 0;
    line.lastByteIsCarriageReturn = false;
}

// Adds `piece`, the next bytes of the body of `line`, of which its first
// `keptBytes` are kept.
void addToBody(HelpLine& line, std::string_view piece, std::size_t keptBytes)
{
    line.carriageReturns += std::count(piece.begin(), piece.end(), '\r');
    if (line.head.size() < keptBytes)
        line.head.append(piece.substr(0, keptBytes - line.head.size()));
    line.tail.append(piece.substr(piece.size() - std::min(piece.size(), HelpLine::tailBytes)));
    if (line.tail.size() > HelpLine::tailBytes)
        line.tail.erase(0, line.tail.size() - HelpLine::tailBytes);
    line.bodyLength += static_cast<std::int64_t>(piece.size());
    if (!piece.empty())
        line.lastByteIsCarriageReturn = piece.back() == '\r';
}

// Ends `line` at the LF that follows its body.
void endAtLf(HelpLine& line)
{
    line.end = HelpLine::End::lf;
    if (line.lastByteIsCarriageReturn) {
        // CR LF: the CR is the line end's, not the body's.
        line.end = HelpLine::End::crLf;
        line.bodyLength -= 1;
        line.carriageReturns -= 1;
        if (line.head.size() > static_cast<std::size_t>(line.bodyLength))
            line.head.pop_back();
        line.tail.pop_back();
        line.lastByteIsCarriageReturn = !line.tail.empty() && line.tail.back() == '\r';
    }
}

} // namespace

HelpLineReader::HelpLineReader(std::FILE* file, std::int64_t start, std::int64_t end, KeptBody kept)
    : file_(file), keptBytes_(kept == KeptBody::whole ? std::string::npos : HelpLine::keptBytes), bufferOffset_(start),
      left_(end < 0 ? -1 : end - start)
{
    // No more room than the part to be read takes: a reader is made for
    // each topic of an update.
    constexpr std::int64_t most = 64 << 10;
    buffer_.resize(static_cast<std::size_t>(left_ < 0 || left_ > most ? most : std::max<std::int64_t>(left_, 1)));
}

bool HelpLineReader::fill()
{
    if (atEnd_)
        return false;
    bufferOffset_ += static_cast<std::int64_t>(end_);
    at_ = 0;
    std::size_t want = buffer_.size();
    if (left_ >= 0 && static_cast<std::int64_t>(want) > left_)
        want = static_cast<std::size_t>(left_);
    end_ = want > 0 ? std::fread(buffer_.data(), 1, want, file_) : 0;
    if (left_ >= 0)
        left_ -= static_cast<std::int64_t>(end_);
    if (end_ < want || left_ == 0) {
        atEnd_ = true;
        failed_ = std::ferror(file_) != 0;
    }
    return end_ > 0;
}

bool HelpLineReader::next(HelpLine& line)
{
    if (at_ == end_ && !fill())
        return false;
    startLine(line, bufferOffset_ + static_cast<std::int64_t>(at_));
    // The bytes up to the LF, taken in pieces as the buffer holds them.
    for (;;) {
        const char* start = buffer_.data() + at_;
        const char* stop = buffer_.data() + end_;
        const char* lf = std::find(start, stop, '\n');
        addToBody(line, std::string_view(start, static_cast<std::size_t>(lf - start)), keptBytes_);
        at_ = static_cast<std::size_t>(lf - buffer_.data());
        if (lf != stop) {
            ++at_;
            break;
        }
        if (!fill()) {
            line.end = HelpLine::End::none;
            return !failed_;
        }
    }
    endAtLf(line);
    return true;
}

namespace {

// The topic block as kvmenu writes it, compiled into steps that each begin
// at a line start: the bytes of the exact rows with their CR LF and the
// text before the next slot, then that slot (any text without CR or LF),
// its row's text after the slot and CR LF. A help source of kvmenu's is
// checked a stretch of rows at a time, with one comparison for the rows
// between two slots; its other lines are taken one by one.
struct TopicStep {
    std::string text;
    bool slotted = false;
    std::string afterSlot;         // with CR LF
    std::vector<std::size_t> next; // the steps that may follow, in the order they are tried
};

struct TopicSteps {
    std::vector<TopicStep> steps;
    std::size_t topic = 0; // the step whose slot is the "/topic" line's
};

const TopicSteps& topicSteps()
{
    static const TopicSteps compiled = [] {
        const LineShapes& shapes = lineShapes();
        TopicSteps made;
        // The steps of a group of rows, each followed by the next; the
        // first and the last step's index (none for an empty group).
        const auto compile = [&](const std::vector<LineKind>& kinds) {
            const std::size_t first = made.steps.size();
            TopicStep step;
            for (const LineKind kind : kinds) {
                const LineShape& shape = shapes.shapes[kind];
                step.text += shape.before;
                if (!shape.slotted) {
                    step.text += "\r\n";
                    continue;
                }
                if (kind == shapes.topic)
                    made.topic = made.steps.size();
                step.slotted = true;
                step.afterSlot = std::string(shape.after) + "\r\n";
                made.steps.push_back(std::move(step));
                step = {};
            }
            if (!step.text.empty())
                made.steps.push_back(std::move(step));
            for (std::size_t at = first; at + 1 < made.steps.size(); ++at)
                made.steps[at].next = {at + 1};
            return std::pair(first, made.steps.size());
        };
        const TopicRowKinds& rows = shapes.rows;
        std::vector<LineKind> opening = rows.lead;
        opening.push_back(shapes.topic);
        opening.insert(opening.end(), rows.head.begin(), rows.head.end());
        const auto [openingFirst, openingEnd] = compile(opening);
        const auto [linkFirst, linkEnd] = compile(rows.perLink);
        const auto [closingFirst, closingEnd] = compile(rows.end);
        // After the opening rows and after each link come a link or the
        // closing rows; after them, the next topic.
        std::vector<std::size_t> afterLinks;
        if (linkFirst != linkEnd)
            afterLinks.push_back(linkFirst);
        afterLinks.push_back(closingFirst != closingEnd ? closingFirst : openingFirst);
        made.steps[openingEnd - 1].next = afterLinks;
        if (linkFirst != linkEnd)
            made.steps[linkEnd - 1].next = afterLinks;
        if (closingFirst != closingEnd)
            made.steps[closingEnd - 1].next = {openingFirst};
        return made;
    }();
    return compiled;
}

// The eight bytes at `bytes` as one word.
std::uint64_t wordAt(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first CR or LF of `bytes`, or its size.
std::size_t lineEndIn(std::string_view bytes)
{
    // Eight bytes at a time, which a long help source's slots are checked
    // faster by than byte by byte: a word holds a CR or an LF when one of
    // its bytes, XORed with it, is zero; which byte, its lowest flag says
    // where words are little-endian, and the loop below elsewhere.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // The lowest bit that `zeroBytes` sets is that of the first zero byte;
    // a higher one may be set wrongly, by a borrow.
    const auto zeroBytes = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t word = wordAt(bytes.data() + at);
        const std::uint64_t ends = zeroBytes(word ^ (ones * '\r')) | zeroBytes(word ^ (ones * '\n'));
        if (ends == 0)
            continue;
        if constexpr (std::endian::native == std::endian::little)
            return at + static_cast<std::size_t>(std::countr_zero(ends)) / 8;
        break;
    }
    for (; at < bytes.size(); ++at)
        if (bytes[at] == '\r' || bytes[at] == '\n')
            return at;
    return at;
}

enum class Followed { yes, no, needMore };

// Whether `bytes` begin with the rows of `step`; `length` is then their
// size, line ends included.
Followed follow(const TopicStep& step, std::string_view bytes, std::size_t& length)
{
    if (bytes.size() < step.text.size())
        return Followed::needMore;
    if (!bytes.starts_with(step.text))
        return Followed::no;
    length = step.text.size();
    if (!step.slotted)
        return Followed::yes;
    const std::string_view slot = bytes.substr(length);
    const std::size_t end = lineEndIn(slot);
    if (end + 1 >= slot.size())
        return Followed::needMore;
    // The text after the slot may not reach into the text before it.
    const std::size_t after = step.afterSlot.size() - 2;
    if (end < after || !std::equal(step.afterSlot.begin(), step.afterSlot.end(), slot.begin() + (end - after)))
        return Followed::no;
    length += end + 2;
    return Followed::yes;
}

// Whether `line` is one of kvmenu's with its CR LF, or a last line without
// a line end that is the start of one.
bool isKvmenusLine(const HelpLine& line)
{
    switch (line.end) {
    case HelpLine::End::none:
        return beginsKvmenuLine(line);
    case HelpLine::End::crLf:
        return kindOfLine(line) != authorsLine;
    case HelpLine::End::lf:
        break;
    }
    return false;
}

} // namespace

AuthorsTextCheck checkForAuthorsText(std::FILE* file)
{
    const TopicSteps& topic = topicSteps();
    // What the file holds from `start` on is yet to be judged; after a
    // "/topic" line, by the topic's steps (`expected`), else line by line.
    std::string buffer(64 << 10, '\0');
    std::size_t start = 0;
    std::size_t held = 0;
    bool atEnd = false;
    const std::vector<std::size_t>* expected = nullptr;
    HelpLine line;
    bool inLine = false; // `line` holds the start of a line yet to end
    for (;;) {
        const std::string_view rest(buffer.data() + start, held - start);
        bool needMore = false;
        if (expected) {
            const std::vector<std::size_t>* following = nullptr;
            std::size_t length = 0;
            for (const std::size_t step : *expected) {
                const Followed followed = follow(topic.steps[step], rest, length);
                needMore = needMore || followed == Followed::needMore;
                if (followed == Followed::yes) {
                    following = &topic.steps[step].next;
                    break;
                }
            }
            if (following) {
                start += length;
                expected = following;
                continue;
            }
            // Rows of another order, or rows that the buffer cannot hold
            // whole, go line by line.
            if (!needMore || atEnd || (start == 0 && held == buffer.size())) {
                expected = nullptr;
                continue;
            }
        } else if (!rest.empty() || (atEnd && inLine)) {
            if (!inLine)
                startLine(line, 0);
            inLine = true;
            const std::size_t lf = rest.find('\n');
            addToBody(line, rest.substr(0, lf), HelpLine::keptBytes);
            if (lf != std::string_view::npos) {
                start += lf + 1;
                endAtLf(line);
            } else {
                start = held;
                if (!atEnd)
                    continue;
                if (std::ferror(file) != 0)
                    return AuthorsTextCheck::unreadable;
                line.end = HelpLine::End::none;
            }
            inLine = false;
            if (!isKvmenusLine(line))
                return AuthorsTextCheck::found;
            if (line.end == HelpLine::End::crLf && kindOfLine(line) == topicLineKind())
                expected = &topic.steps[topic.topic].next;
            continue;
        }
        if (atEnd)
            return std::ferror(file) != 0 ? AuthorsTextCheck::unreadable : AuthorsTextCheck::none;
        // The bytes not yet judged move to the front, and more follow them.
        held -= start;
        std::memmove(buffer.data(), buffer.data() + start, held);
        start = 0;
        const std::size_t want = buffer.size() - held;
        const std::size_t got = std::fread(buffer.data() + held, 1, want, file);
        held += got;
        atEnd = got < want;
    }
}
