/*
 * Ends a run by throwing a RunFailure that carries the message and its stream.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>

void fail(ReportStream stream, std::string message)
{
    throw RunFailure{stream, std::move(message)};
}

std::string systemErrorDescription(int errorNumber)
{
    return std::strerror(errorNumber);
}

void failWithSystemError(std::string_view prefix)
{
    // Taken before the string is built, since an allocation may change errno.
    const int errorNumber = errno;
    std::string message(prefix);
    message += ": ";
    message += systemErrorDescription(errorNumber);
    message += '\n';
    fail(ReportStream::errorStream, std::move(message));
}
