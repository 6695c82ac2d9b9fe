// The context map beside a help source, as a run opens and writes it: the
// same door as the help source's, and a file written beside it that takes
// its place only once it is complete.
#pragma once

#include "base/checksum.h"
#include "helpsrc/contextmap.h"
#include "platform/files.h"
#include "program/run.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

// The context map of a run: where it goes, what is there now, and the
// record that it holds.
struct MapOutput {
    std::string name;
    FoundOutput old;
    std::optional<ContextMap> record;
};

// The context map of the help source `outName`, through the same door: when
// it is asked for, or a map of kvmenu's is there already (the map always
// describes the help source beside it). Nothing is written yet; a refusal
// or a failure ends the run through the failure path.
std::optional<MapOutput> openContextMap(const std::string& outName, const FileStatus& input, const RunOptions& options,
                                        std::span<const FileIdentity> earlierOutputs, const Console& console);

// Writes the map `record` of what a run wrote beside the help source, which
// holds `written` as kvmenu's own bytes, and warns of the command ids that
// more than one topic carries.
void writeContextMap(MapOutput& map, ContextMap& record, const Checksum& written, InputConsole& console);

// The help source that the map `record` says kvmenu wrote, made again in
// memory, its topic identifiers filled in; none when it is not the one the
// record seals.
std::optional<std::string> recordedHelpSource(ContextMap& record, const std::string& outName);

// The room to set aside for a help source that `record` seals: its length,
// which a map of someone else's may give as anything, up to that of a
// large help source.
std::size_t roomForSealedSource(const ContextMap& record);
