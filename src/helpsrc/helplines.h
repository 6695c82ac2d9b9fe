// The lines of a help source, told apart: those that kvmenu writes (the
// banner, empty lines, the rows of a topic block, the heading of the topics
// that an update keeps) and every other line, which is the author's.
//
// kvmenu's lines are made from the topic format's rows: a row without a
// slot is one exact line; a row with slots is its text before the first
// slot, any text without CR or LF, and its text after the last slot.
#pragma once

#include "helpsrc/rowfill.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which of kvmenu's lines a line is: one number for each distinct line of
// the format, so that rows of the same text ("    /endpara") share one.
using LineKind = std::uint8_t;
inline constexpr LineKind authorsLine = 0xFF;

// The line above the topics that an update keeps after their menu entries
// have gone.
inline constexpr std::string_view keptTopicsHeading = "// Kept by kvmenu --update: topics whose menu entries are gone";

// The kinds of the lines an update finds its way by.
LineKind emptyLineKind();
LineKind topicLineKind();    // "/topic ID"
// The text that every "/topic" line of kvmenu's begins with.
std::string_view topicLineStart();
LineKind linkLineKind();     // "    /link ID,TITLE"
LineKind endTopicLineKind(); // "/endtopic"
LineKind keptHeadingKind();
// How many kinds there are; every kind is below this.
std::size_t lineKindCount();

// Whether the lines of `kind` say which line of a topic they are: a line
// with slots, or one that a topic holds once ("/endtopic"). The others
// (empty lines, "    /para", "    /endpara", the banner's) are alike
// wherever they stand.
bool isLandmarkKind(LineKind kind);

// The kinds of a topic block's rows, as kvmenu writes them: the rows from
// "/topic" to the first link, the rows of each link, the rows after the
// links, and the rows before "/topic" (which follow the topic before it).
struct TopicRowKinds {
    std::vector<LineKind> head;
    std::vector<LineKind> perLink;
    std::vector<LineKind> end;
    std::vector<LineKind> lead;
    std::size_t linkRow = 0; // the place of the link row in perLink
};
const TopicRowKinds& topicRowKinds();

// One line of a help source as the reader hands it out. Its body (the line
// without CR LF or LF) is kept whole up to `keptBytes`; a longer line keeps
// its start and its last bytes, which is all that telling it apart needs.
struct HelpLine {
    static constexpr std::size_t keptBytes = 4096;
    static constexpr std::size_t tailBytes = 16;
    // What the tail surely holds of a body's end: the CR of a CR LF line
    // end takes one of its bytes until the LF after it shows it is no
    // byte of the body.
    static constexpr std::size_t keptEndBytes = tailBytes - 1;

    enum class End { crLf, lf, none }; // none: the last line, without a line end

    std::int64_t offset = 0;     // of the line's first byte in the file
    std::int64_t bodyLength = 0; // of the whole body
    End end = End::crLf;
    std::string head;            // the body's first bytes, at most keptBytes
    std::string tail;            // the body's last bytes, at most tailBytes
    std::int64_t carriageReturns = 0; // in the body
    bool lastByteIsCarriageReturn = false;

    bool whole() const { return bodyLength == static_cast<std::int64_t>(head.size()); }
};

// Whether the reader keeps enough of a line to tell the lines of `rows`
// apart: a line by its start and its end, a slot line by its texts before
// and after its slots. A row that outgrows them is not a constant
// expression, which stops the build.
constexpr bool fitsLineReader(std::span<const Row> rows)
{
    for (const Row& row : rows) {
        if (textBeforeSlots(row.text).size() > HelpLine::keptBytes)
            throw "a row's text before its slots is longer than the line reader keeps of a line's start";
        if (textAfterSlots(row.text).size() > HelpLine::keptEndBytes)
            throw "a row's text after its slots is longer than the line reader keeps of a line's end";
    }
    return true;
}

// The kind of `line` as one of kvmenu's lines, whatever its line end; or
// authorsLine. A last line without its line end counts by its body alone.
LineKind kindOfLine(const HelpLine& line);

// Whether `line`, the last one of a file and without its line end, is the
// start of one of kvmenu's lines (with its CR LF), as a run stopped from
// outside leaves it.
bool beginsKvmenuLine(const HelpLine& line);

// What a slot line holds in its slots: the identifier of a "/topic" line,
// and of the topic a "    /link" line leads to (up to its comma). Empty
// for other lines, and for a line whose body the reader did not keep whole.
std::string_view identifierOf(const HelpLine& line, LineKind kind);
// The same for the whole body of a line of `kind`; empty for a body that
// does not begin as a line of that kind does.
std::string_view identifierOf(std::string_view body, LineKind kind);

// How much of each body a reader keeps: its start (HelpLine::keptBytes),
// which is all that telling lines apart needs, or all of it, for a reader
// that compares whole lines or writes them again.
enum class KeptBody { start, whole };

// Reads a help source line by line from its start, in memory that does not
// grow with it (beyond its longest line, when the bodies are kept whole).
class HelpLineReader {
public:
    // Reads `file` from where it stands, which is `start` in the file, up to
    // `end` (the end of the file when negative).
    explicit HelpLineReader(std::FILE* file, std::int64_t start = 0, std::int64_t end = -1,
                            KeptBody kept = KeptBody::start);

    // The next line; false at the end of the file, or when a read failed.
    bool next(HelpLine& line);
    // Where the lines handed out so far end, their line ends included.
    std::int64_t consumed() const { return bufferOffset_ + static_cast<std::int64_t>(at_); }
    // Whether the system failed a read.
    bool failed() const { return failed_; }

private:
    bool fill();

    std::FILE* file_;
    std::size_t keptBytes_;
    std::string buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::int64_t bufferOffset_ = 0; // of buffer_[0] in the file
    std::int64_t left_;             // bytes to read before `end`; negative for no end
    bool atEnd_ = false;
    bool failed_ = false;
};

// What a look through a help source found.
enum class AuthorsTextCheck { none, found, unreadable };

// Whether the help source `file`, read from its start, holds the author's
// text: a line that kvmenu does not write, or one that does not end in CR
// LF (a last line that is the start of one of kvmenu's lines excepted).
AuthorsTextCheck checkForAuthorsText(std::FILE* file);
