/*
 * Turns a worded failure into an exception, moving the message into it.
 */
#include "base/failure.h"

void fail(ReportStream stream, std::string message)
{
    throw RunFailure{stream, std::move(message)};
}
