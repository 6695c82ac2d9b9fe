#include "program/failurewords.h"

#include <cstring>
#include <iterator>

namespace {

// What follows a message's words.
enum class Tail {
    none,
    systemError, // ": " and the description of the error the reader captured
    inputName,   // the input's name
};

struct Row {
    ReadFailureKind kind;
    ReportStream stream;
    std::string_view words;
    Tail tail;
};

using Kind = ReadFailureKind;

// Whatever of the table, a 32-bit or 64-bit program's headers or directory,
// or a menu cannot be reached is said as the table's.
constexpr std::string_view tableUnreachable = "ReadResourceTable: fseek: ";
constexpr ReportStream errorStream = ReportStream::errorStream;

// In the order of ReadFailureKind. A message is its words, its tail and a
// line end; the words keep their spelling and their spaces, which scripts
// that read them rely on.
constexpr Row rows[] = {
    {Kind::inputUnreadable, errorStream, "Error: could not read input file ", Tail::inputName},
    {Kind::exeHeaderUnreachable, errorStream, "ReadExeHeader: fseek: ", Tail::systemError},
    {Kind::exeHeaderCut, errorStream, "Error: could not read exe header.", Tail::none},
    {Kind::exeHeaderSignature, errorStream, "Error: bad exe header signature", Tail::none},
    {Kind::newHeaderPosition, errorStream, "Error: new Header position", Tail::none},
    {Kind::newHeaderUnreachable, errorStream, "ReadNewHeader: fseek: ", Tail::systemError},
    {Kind::newHeaderCut, errorStream, "Error: could not read new header.", Tail::none},
    {Kind::newHeaderSignature, errorStream, "Error: bad new header signature", Tail::none},
    {Kind::notWindows, errorStream, "Error: not windows executable", Tail::none},
    {Kind::windowsVersion, errorStream, "Error: bad Windows version executable", Tail::none},
    {Kind::noResourceTable, errorStream, "Error: bad resource table offset", Tail::none},
    {Kind::tableUnreachable, errorStream, tableUnreachable, Tail::systemError},
    {Kind::tableCut, errorStream, "Error: could not read res table.", Tail::none},
    {Kind::shiftCountTooLarge, errorStream, "Error: bad resouce table.", Tail::none},
    {Kind::typeInfoCut, errorStream, "ReadResourceTable: fread ", Tail::systemError},
    // The one reader's failure said on standard output.
    {Kind::nameInfoCut, ReportStream::standardOutput, "Error reading resource ", Tail::none},
    {Kind::nextBlockUnreachable, errorStream, "Fseek 2 ", Tail::systemError},
    {Kind::peDirectoryUnwalkable, errorStream, "Error: bad PE resource directory", Tail::none},
    {Kind::peDirectoryUnreachable, errorStream, tableUnreachable, Tail::systemError},
    {Kind::menuUnreachable, errorStream, tableUnreachable, Tail::systemError},
};

constexpr bool rowsFollowTheKinds()
{
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<std::size_t>(rows[i].kind) != i)
            return false;
    return std::size(rows) == static_cast<std::size_t>(Kind::menuUnreachable) + 1;
}
static_assert(rowsFollowTheKinds(), "one row for each kind of failure, in the order of the kinds");

std::string systemErrorDescription(int errorNumber)
{
    // A read cut short by the end of the file records no error. C libraries
    // word that case differently ("Success", "No error"); one text keeps the
    // report the same on every platform.
    if (errorNumber == 0)
        return "No error";
    return std::strerror(errorNumber);
}

std::string withSystemError(std::string_view prefix, int errorNumber)
{
    std::string message(prefix);
    message += ": ";
    message += systemErrorDescription(errorNumber);
    message += '\n';
    return message;
}

} // namespace

RunFailure wordsOf(const ReadFailure& failure, const std::string& inputName)
{
    const Row& row = rows[static_cast<std::size_t>(failure.kind)];
    switch (row.tail) {
    case Tail::none:
        return RunFailure{row.stream, std::string(row.words) + "\n"};
    case Tail::systemError:
        return RunFailure{row.stream, withSystemError(row.words, failure.systemError)};
    case Tail::inputName:
        break;
    }
    return RunFailure{row.stream, std::string(row.words) + inputName + "\n"};
}

void failWith(const ReadFailure& failure, const std::string& inputName)
{
    throw wordsOf(failure, inputName);
}

void failWithSystemError(std::string_view prefix, int errorNumber)
{
    fail(ReportStream::errorStream, withSystemError(prefix, errorNumber));
}
