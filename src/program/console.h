// The console of a run, and of each input's run within it: which stream
// each message goes on, and the line that names the input a message is
// about.
#pragma once

#include "base/failure.h"

#include <cstdio>
#include <string>
#include <string_view>

struct Console {
    std::FILE* standardOutput;
    std::FILE* errorStream;
};

// Writes a failure's one message on the console stream it belongs on.
void reportFailure(const RunFailure& failure, const Console& console);

// The console of one input's run. From the point where the run turns to
// what the input holds, every message on it is about that input: the line
// `Processing file F ...` is written there, or with -q held back and
// written only before the first message that follows, so that in a batch
// no warning or error stands without the file it is about.
class InputConsole {
public:
    InputConsole(const Console& console, bool quiet);

    // The run turns to what the input `inputName` holds.
    void announce(const std::string& inputName);
    // Writes `text` on the error stream.
    void say(std::string_view text);
    // Writes a failure's message (see reportFailure).
    void report(const RunFailure& failure);

    const Console& streams() const { return console_; }

private:
    void writeHeldLine();

    Console console_;
    bool quiet_;
    std::string heldLine_; // the line that names the input, while -q holds it back
};
