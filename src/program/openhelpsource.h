// The one way in which the run opens its help source. Whatever is at the
// output's path, every check (not the input, not an earlier input's output,
// not a program, not the console, not the author's text, the lock against a
// second run) is made on the very file that will be written, before its
// first byte changes, and a file that is refused is never opened for
// writing.
#pragma once

#include "platform/files.h"

#include <cstdio>
#include <span>
#include <string>

struct OutputRules {
    bool force = false;  // the author's text, or a file that cannot be read, is written over
    bool update = false; // the file is read, not written: a new one takes its place
    // The help sources that earlier inputs of a batch wrote: refused, so
    // that no input's output is written over by the next one's.
    std::span<const FileIdentity> earlierOutputs{};
};

// What the run may write. For a plain run, `opened`, the file itself, open
// for writing and locked. For an update, `old`, the file to bring up to date
// (read and locked), or nothing at the path yet; nothing is open for writing.
struct CheckedOutput {
    OpenedOutput opened;
    FoundOutput old;
};

// Opens the help source `outName` for the input of `input`, with console
// streams `standardOutput` and `errorStream`; a refusal or a failure ends the
// run through the failure path.
CheckedOutput openHelpSource(const std::string& outName, const FileStatus& input, const OutputRules& rules,
                             std::FILE* standardOutput, std::FILE* errorStream);
