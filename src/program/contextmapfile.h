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

// The context map of a run: where it goes, what is there now, its bytes,
// and the ends of the record that they hold.
struct MapOutput {
    std::string name;
    FoundOutput old;
    std::string bytes;
    std::optional<RecordEnds> recorded;
};

// The context map of the help source `outName`, through the same door: when
// it is asked for, or a map of kvmenu's is there already (the map always
// describes the help source beside it). Nothing is written yet; a refusal
// or a failure ends the run through the failure path.
std::optional<MapOutput> openContextMap(const std::string& outName, const FileStatus& input, const RunOptions& options,
                                        std::span<const FileIdentity> earlierOutputs, const Console& console);

// The map of what a run wrote, `record`, sealed with the help source it
// wrote, of which `written` is the checksum.
ContextMapText sealedMapText(ContextMap& record, const Checksum& written);

// Whether the map at the path holds `text` already.
bool holdsAlready(const MapOutput& map, const ContextMapText& text);

// Writes `text` as the map beside the help source, unless it is there
// already, and warns of the command ids that more than one topic carries.
void writeContextMap(MapOutput& map, const ContextMapText& text, InputConsole& console);

// The help source that the map `record` says kvmenu wrote, made again in
// memory, its topic identifiers filled in; none when it is not the one the
// record seals.
std::optional<std::string> recordedHelpSource(ContextMap& record, const std::string& outName);
