/*
 * Puts an input's messages on the console streams and names that input at most once before them.
 * announce writes the naming line or, when quiet, keeps it; say and report release a kept line
 * first, so announce has to come before them.
 */
#include "program/console.h"

#include "base/textout.h"

void reportFailure(const RunFailure& failure, const Console& console)
{
    if (failure.stream != ReportStream::nowhere)
        writeText(failure.stream == ReportStream::standardOutput ? console.standardOutput : console.errorStream,
                  failure.message);
}

InputConsole::InputConsole(const Console& console, bool quiet) : console_(console), quiet_(quiet) {}

void InputConsole::announce(const std::string& inputName)
{
    std::string line = "Processing file " + inputName + " ...\n";
    if (quiet_)
        heldLine_ = std::move(line);
    else
        writeText(console_.errorStream, line);
}

void InputConsole::writeHeldLine()
{
    if (heldLine_.empty())
        return;
    writeText(console_.errorStream, heldLine_);
    // Emptied so that later messages don't repeat the line; empty also means nothing is held.
    heldLine_.clear();
}

void InputConsole::say(std::string_view text)
{
    writeHeldLine();
    writeText(console_.errorStream, text);
}

void InputConsole::report(const RunFailure& failure)
{
    // Both console streams are the output: nothing is written, not even
    // the line held back.
    if (failure.stream == ReportStream::nowhere)
        return;
    // Goes to the error stream even when the failure itself goes to standard output.
    writeHeldLine();
    reportFailure(failure, console_);
}
