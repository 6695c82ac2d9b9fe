#include "helpsrc/helplines.h"

#include "helpsrc/kvheader.h"
#include "helpsrc/topicformat.h"

#include <algorithm>
#include <array>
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
    LineKind para = 0;
    LineKind endTopic = 0;
    LineKind keptHeading = 0;
    std::vector<int> rowsOfKind; // how many rows of the topic format are of each kind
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
    const std::size_t first = row.find('{');
    if (first == std::string_view::npos)
        return {row, {}, false};
    const std::size_t last = row.rfind('}');
    return {row.substr(0, first), row.substr(last + 1), true};
}

const LineShapes& lineShapes()
{
    static const LineShapes shapes = [] {
        LineShapes made;
        for (std::string_view line : kvHeader)
            made.add({line, {}, false});
        made.empty = made.add({{}, {}, false});
        std::size_t perLinkRow = 0;
        bool topicSeen = false;
        for (const Row& row : topicRows) {
            const LineKind kind = made.add(shapeOfRow(row.text));
            made.rowsOfKind.resize(made.shapes.size(), 0);
            ++made.rowsOfKind[kind];
            if (row.use == RowUse::perLink)
                made.rows.perLink.push_back(kind);
            else if (!made.rows.perLink.empty())
                made.rows.end.push_back(kind);
            else if (topicSeen)
                made.rows.head.push_back(kind);
            else if (!std::string_view(row.text).starts_with("/topic "))
                made.rows.lead.push_back(kind);
            topicSeen = topicSeen || std::string_view(row.text).starts_with("/topic ");
            const std::string_view text = row.text;
            if (text.starts_with("/topic "))
                made.topic = kind;
            else if (text == "/endtopic")
                made.endTopic = kind;
            else if (row.use == RowUse::perLink && perLinkRow++ == 0)
                made.para = kind; // the row that opens each link
            else if (row.use == RowUse::perLink && perLinkRow == 2)
                made.link = kind;
        }
        made.keptHeading = made.add({keptTopicsHeading, {}, false});
        made.rowsOfKind.resize(made.shapes.size(), 0);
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
LineKind paraLineKind() { return lineShapes().para; }
LineKind endTopicLineKind() { return lineShapes().endTopic; }
LineKind keptHeadingKind() { return lineShapes().keptHeading; }
std::size_t lineKindCount() { return lineShapes().shapes.size(); }
const TopicRowKinds& topicRowKinds() { return lineShapes().rows; }

bool isLandmarkKind(LineKind kind)
{
    const LineShapes& shapes = lineShapes();
    return kind < shapes.shapes.size() && (shapes.shapes[kind].slotted || shapes.rowsOfKind[kind] == 1);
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
    return kind == shapes.topic ? rest : rest.substr(0, rest.find(','));
}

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
    line.offset = bufferOffset_ + static_cast<std::int64_t>(at_);
    line.bodyLength = 0;
    line.head.clear();
    line.tail.clear();
    line.carriageReturns = 0;
    line.lastByteIsCarriageReturn = false;
    // The bytes up to the LF, taken in pieces as the buffer holds them.
    for (;;) {
        const char* start = buffer_.data() + at_;
        const char* stop = buffer_.data() + end_;
        const char* lf = std::find(start, stop, '\n');
        const std::string_view piece(start, static_cast<std::size_t>(lf - start));
        line.carriageReturns += std::count(piece.begin(), piece.end(), '\r');
        if (line.head.size() < keptBytes_)
            line.head.append(piece.substr(0, keptBytes_ - line.head.size()));
        line.tail.append(piece.substr(piece.size() - std::min(piece.size(), HelpLine::tailBytes)));
        if (line.tail.size() > HelpLine::tailBytes)
            line.tail.erase(0, line.tail.size() - HelpLine::tailBytes);
        line.bodyLength += static_cast<std::int64_t>(piece.size());
        if (!piece.empty())
            line.lastByteIsCarriageReturn = piece.back() == '\r';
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
    return true;
}

AuthorsTextCheck checkForAuthorsText(std::FILE* file)
{
    HelpLineReader reader(file);
    HelpLine line;
    while (reader.next(line)) {
        const bool kvmenus = line.end == HelpLine::End::none ? beginsKvmenuLine(line)
                             : line.end == HelpLine::End::crLf ? kindOfLine(line) != authorsLine
                                                               : false;
        if (!kvmenus)
            return AuthorsTextCheck::found;
    }
    return reader.failed() ? AuthorsTextCheck::unreadable : AuthorsTextCheck::none;
}
