// The files a run writes beside its output, to put in its place once they
// are complete, and the failures of writing them.
#pragma once

#include "base/outfile.h"
#include "platform/files.h"

#include <cstdio>
#include <optional>
#include <string>

// A failed write of one of them ends the run through failWritingOutput
// (base/outfile.h), in the words of every failed write of the output.
[[noreturn]] void failToOpen(const std::string& outName);
// The old file of an update, or the file a run is to check, failed a read.
[[noreturn]] void failToRead(const std::string& outName);

// A file made beside the output `outName` at `place`, `replacing` it or not.
BesideFile besideOutput(const std::string& place, bool replacing, const std::string& outName);

// Has `out` write `file`, made beside the output `outName`, with `buffering`.
void beginWritingBeside(OutFile& out, const BesideFile& file, OutputBuffering buffering, const std::string& outName);

// Puts the complete file `made` in the place of `old`, the file found at
// `outName` (or nothing there), with its permissions.
void putInPlace(BesideFile& made, const std::string& place, FoundOutput& old, const std::string& outName);

// The warning that an update of `old`, found at `outName`, gives only this
// name its new file, when the file has other names (hard links) that keep
// the old one; empty otherwise.
std::string otherNamesWarning(const FoundOutput& old, const std::string& outName);

// The bytes of `file` from its start; none when they cannot be read.
std::optional<std::string> wholeFile(std::FILE* file);
