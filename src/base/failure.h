// The single failure path. A reader that meets a failure throws a RunFailure
// carrying the one message to print and the stream it belongs on; the run
// sequence catches it, prints it and ends with exit status 1. Nothing below
// the run sequence prints a failure or ends the process itself.
#pragma once

#include <string>
#include <string_view>

// Where a failure's message goes; nowhere when no console stream can take it.
enum class ReportStream { standardOutput, errorStream, nowhere };

struct RunFailure {
    ReportStream stream;
    std::string message; // the whole message, ending in "\n"
};

[[noreturn]] void fail(ReportStream stream, std::string message);

// The system-error form: `prefix`, ": ", the description of the last system
// error ("No error" when none was recorded), a line end; on the error
// stream. The error number is taken at the moment of the call, before
// anything else can change it.
[[noreturn]] void failWithSystemError(std::string_view prefix);

// The same form for an error number a reader captured earlier.
[[noreturn]] void failWithSystemError(std::string_view prefix, int errorNumber);
