#include "program/failurewords.h"

#include <cstring>
#include <utility>

namespace {

// What follows a message's words.
enum class Tail {
    none,
    systemError, // ": " and the description of the error the reader captured
    inputName,   // the input's name
};

struct Row {
    ReportStream stream;
    std::string_view words;
    Tail tail;
};

constexpr ReportStream errorStream = ReportStream::errorStream;

// Whatever of the table, a 32-bit or 64-bit program's headers or directory,
// or a menu cannot be reached is said as the table's.
constexpr std::string_view tableUnreachable = "ReadResourceTable: fseek: ";

// A message is its words, its tail and a line end; the words keep their
// spelling and their spaces, which scripts that read them rely on. A switch
// without a default, so that a kind without its row is a warning, an error
// in the release build.
Row rowOf(ReadFailureKind kind)
{
    using Kind = ReadFailureKind;
    switch (kind) {
    case Kind::inputUnreadable:
        return {errorStream, "Error: could not read input file ", Tail::inputName};
    case Kind::exeHeaderUnreachable:
        return {errorStream, "ReadExeHeader: fseek: ", Tail::systemError};
    case Kind::exeHeaderCut:
        return {errorStream, "Error: could not read exe header.", Tail::none};
    case Kind::exeHeaderSignature:
        return {errorStream, "Error: bad exe header signature", Tail::none};
    case Kind::newHeaderPosition:
        return {errorStream, "Error: new Header position", Tail::none};
    case Kind::newHeaderUnreachable:
        return {errorStream, "ReadNewHeader: fseek: ", Tail::systemError};
    case Kind::newHeaderCut:
        return {errorStream, "Error: could not read new header.", Tail::none};
    case Kind::newHeaderSignature:
        return {errorStream, "Error: bad new header signature", Tail::none};
    case Kind::notWindows:
        return {errorStream, "Error: not windows executable", Tail::none};
    case Kind::windowsVersion:
        return {errorStream, "Error: bad Windows version executable", Tail::none};
    case Kind::noResourceTable:
        return {errorStream, "Error: bad resource table offset", Tail::none};
    case Kind::tableUnreachable:
        return {errorStream, tableUnreachable, Tail::systemError};
    case Kind::tableCut:
        return {errorStream, "Error: could not read res table.", Tail::none};
    case Kind::shiftCountTooLarge:
        return {errorStream, "Error: bad resouce table.", Tail::none};
    case Kind::typeInfoCut:
        return {errorStream, "ReadResourceTable: fread ", Tail::systemError};
    // The one reader's failure said on standard output.
    case Kind::nameInfoCut:
        return {ReportStream::standardOutput, "Error reading resource ", Tail::none};
    case Kind::nextBlockUnreachable:
        return {errorStream, "Fseek 2 ", Tail::systemError};
    case Kind::peDirectoryUnwalkable:
        return {errorStream, "Error: bad PE resource directory", Tail::none};
    case Kind::peDirectoryUnreachable:
        return {errorStream, tableUnreachable, Tail::systemError};
    case Kind::menuUnreachable:
        return {errorStream, tableUnreachable, Tail::systemError};
    }
    return {errorStream, "", Tail::none};
}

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

// The message of `failure`, on its stream.
RunFailure wordsOf(const ReadFailure& failure, const std::string& inputName)
{
    const Row row = rowOf(failure.kind);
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

} // namespace

void failWith(const ReadFailure& failure, const std::string& inputName)
{
    RunFailure worded = wordsOf(failure, inputName);
    fail(worded.stream, std::move(worded.message));
}

void failWithSystemError(std::string_view prefix, int errorNumber)
{
    fail(ReportStream::errorStream, withSystemError(prefix, errorNumber));
}
