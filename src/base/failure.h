// The single failure path.
//
// A reader that cannot go on says what went wrong as a value, a ReadFailure:
// its kind, where in the input it was, and the system's error captured at
// the moment of the failure. A reader chooses no words and no stream, as an
// object-file library leaves them to its tool. The program maps each kind
// to its message and to the console stream it goes on, in one table
// (program/failurewords), and ends the run by throwing the RunFailure that
// carries them; the run sequence catches it, writes it and ends with exit
// status 1. The output's failures are worded where the output is made and
// written, which names the file. Nothing below the run sequence prints a
// failure or ends the process itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// What a reader met, by the reader that meets it. The words of each kind
// are the program's.
enum class ReadFailureKind {
    // The input (byteinput): the system failed a read.
    inputUnreadable,
    // The headers (exe/exeheaders).
    exeHeaderUnreachable,
    exeHeaderCut,
    exeHeaderSignature,
    newHeaderPosition,
    newHeaderUnreachable,
    newHeaderCut,
    newHeaderSignature,
    notWindows,
    windowsVersion,
    noResourceTable,
    // The resource table of a 16-bit program (exe/restable).
    tableUnreachable,
    tableCut,
    shiftCountTooLarge,
    typeInfoCut,
    nameInfoCut,
    nextBlockUnreachable,
    // The headers and resource directory of a 32-bit or 64-bit program
    // (exe/peresources).
    peDirectoryUnwalkable,
    peDirectoryUnreachable,
    // A menu (menu/menureader): its data cannot be reached.
    menuUnreachable,
};

struct ReadFailure {
    ReadFailureKind kind;
    std::int64_t position = 0; // where in the input the reader was
    int systemError = 0;       // errno at the failure; 0 where the system recorded none
};

// A reader's result: what it read, or what went wrong.
template <typename T>
class Expected {
public:
    Expected(T value) : result_(std::move(value)) {}
    Expected(ReadFailure failure) : result_(failure) {}

    explicit operator bool() const { return std::holds_alternative<T>(result_); }
    // Of a result with its value.
    const T& operator*() const { return std::get<T>(result_); }
    const T* operator->() const { return &std::get<T>(result_); }
    // Of a result without its value.
    const ReadFailure& failure() const { return std::get<ReadFailure>(result_); }

private:
    std::variant<T, ReadFailure> result_;
};

// Where a failure's message goes; nowhere when no console stream can take it.
enum class ReportStream { standardOutput, errorStream, nowhere };

// A failure as the program words it: what ends the run.
struct RunFailure {
    ReportStream stream;
    std::string message; // the whole message, ending in "\n"
};

[[noreturn]] void fail(ReportStream stream, std::string message);
