// The one way in which the run opens its help source. Whatever is at the
// output's path, every check (not the input, not an earlier input's output,
// not a program, not the console, not the author's text, the lock against a
// second run) is made on the very file that will be written, before its
// first byte changes, and a file that is refused is never opened for
// writing.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

// What a context map says kvmenu wrote into the help source beside it.
struct SourceSeal {
    std::uint64_t length = 0;
    std::uint32_t checksum = 0;
};

struct OutputRules {
    bool force = false;  // the author's text, or a file that cannot be read, is written over
    bool update = false; // the file is read, not written: a new one takes its place
    // The help sources that earlier inputs of a batch wrote: refused, so
    // that no input's output is written over by the next one's.
    std::span<const FileIdentity> earlierOutputs{};
    // A help source is kvmenu's own when its bytes are those the seal
    // names; without a seal, when its lines are all of kvmenu's kinds.
    std::optional<SourceSeal> seal = std::nullopt;
    // The file is a context map (`update` set too: it is always replaced):
    // a file there that is no map of kvmenu's is refused unless `force`.
    bool contextMap = false;
    // The context map beside the help source, which the run has opened and
    // locked already: a help source that is that file is refused before its
    // lock, for which the run would wait on itself.
    FileIdentity contextMapFile{};
};

// What the run may write. For a plain run, `opened`, the file itself, open
// for writing and locked. For an update, `old`, the file to bring up to date
// (read and locked), or nothing at the path yet; nothing is open for writing.
struct CheckedOutput {
    std::optional<OpenedOutput> opened;
    FoundOutput old;
};

// Opens the help source `outName` for the input of `input`, with console
// streams `standardOutput` and `errorStream`; a refusal or a failure ends the
// run through the failure path.
CheckedOutput openHelpSource(const std::string& outName, const FileStatus& input, const OutputRules& rules,
                             std::FILE* standardOutput, std::FILE* errorStream);
