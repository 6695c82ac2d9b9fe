#include "base/failure.h"

#include <cerrno>
#include <cstring>

void fail(ReportStream stream, std::string message)
{
    throw RunFailure{stream, std::move(message)};
}

namespace {

std::string systemErrorDescription(int errorNumber)
{
    // A read cut short by the end of the file records no error. C libraries
    // word that case differently ("Success", "No error"); one text keeps the
    // report the same on every platform.
    if (errorNumber == 0)
        return "No error";
    return std::strerror(errorNumber);
}

} // namespace

void failWithSystemError(std::string_view prefix)
{
    failWithSystemError(prefix, errno);
}

void failWithSystemError(std::string_view prefix, int errorNumber)
{
    std::string message(prefix);
    message += ": ";
    message += systemErrorDescription(errorNumber);
    message += '\n';
    fail(ReportStream::errorStream, std::move(message));
}
