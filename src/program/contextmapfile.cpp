/*
 * Opens, compares and replaces the context map beside a help source, and rebuilds in memory the
 * source a map records. openContextMap reads the old map's bytes into a MapOutput; sealedMapText
 * turns a record into new text; writeContextMap replaces the file only if the two differ. The
 * length and checksum that sealedMapText stores are what recordedHelpSource later compares.
 */
#include "program/contextmapfile.h"

#include "base/failure.h"
#include "base/outfile.h"
#include "program/besideoutput.h"
#include "program/openhelpsource.h"

#include <algorithm>

namespace {

// Whether a context map of kvmenu's is at `path`.
bool isContextMapAt(const std::string& path)
{
    const FoundOutput found = findOutput(path);
    return found.kind == FoundKind::regular && beginsContextMap(headOf(found, contextMapHeadBytes));
}

// The room to set aside for a help source that a record seals with the
// length `sealedLength`, which a map of someone else's may give as
// anything: that length, up to that of a large help source.
std::size_t roomForSealedSource(std::uint64_t sealedLength)
{
    // 256 MiB. A sealed length of 1000 reserves 1000 bytes, one of 300 MiB only 256 MiB; the final
    // check still uses the full length.
    constexpr std::uint64_t most = std::uint64_t{256} << 20;
    return static_cast<std::size_t>(std::min(sealedLength, most));
}

} // namespace

std::optional<MapOutput> openContextMap(const std::string& outName, const FileStatus& input, const RunOptions& options,
                                        std::span<const FileIdentity> earlierOutputs, const Console& console)
{
    std::string name = contextMapName(outName);
    // Without the map option, a map already there is still taken up, so that it doesn't go stale.
    if (!options.map && !isContextMapAt(name))
        return std::nullopt;
    if (name == outName)
        fail(ReportStream::errorStream,
             "Error: output file " + outName + " has the name of its own context map, exiting . . .\n");
    CheckedOutput checked = openHelpSource(name, input, OutputRules{options.force, true, earlierOutputs, {}, true},
                                           console.standardOutput, console.errorStream);
    MapOutput map{std::move(name), std::move(checked.old), {}, std::nullopt};
    // With no old file, bytes stays empty and recorded stays unset.
    if (map.old.reader) {
        std::optional<std::string> bytes = wholeFile(map.old.reader.get());
        if (!bytes)
            failToRead(map.name);
        map.bytes = std::move(*bytes);
        map.recorded = readRecordEnds(map.bytes);
    }
    return map;
}

ContextMapText sealedMapText(ContextMap& record, const Checksum& written)
{
    // Set before the text is made from the record; the caller's record is changed too.
    record.sourceLength = written.length();
    record.sourceChecksum = written.value();
    return contextMapText(record);
}

bool holdsAlready(const MapOutput& map, const ContextMapText& text)
{
    // The reader is tested because a missing map also has empty bytes.
    return map.old.reader && map.bytes == text.bytes;
}

void writeContextMap(MapOutput& map, const ContextMapText& text, InputConsole& console)
{
    // A map that holds these lines already is left as it is.
    if (!holdsAlready(map, text)) {
        const std::string place = placeOfFile(map.name);
        BesideFile made = besideOutput(place, true, map.name);
        OutFile out;
        beginWritingBeside(out, made, OutputBuffering::small, map.name);
        out.write(text.bytes);
        out.close();
        // Worked out while the old file still has its place, but said only once the replacement
        // has succeeded.
        const std::string warning = otherNamesWarning(map.old, map.name);
        putInPlace(made, place, map.old, map.name);
        if (!warning.empty())
            console.say(warning);
    }
    // Said on every call, even when the map was left untouched.
    for (const SharedCommandId& shared : text.shared)
        console.say("Warning: command id " + std::to_string(shared.commandId) +
                    " is the id of more than one topic; the map gives it to " + shared.givenTo + "\n");
}

std::optional<std::string> recordedHelpSource(ContextMap& record, const std::string& outName)
{
    std::string bytes;
    const std::size_t room = roomForSealedSource(record.sourceLength);
    bytes.reserve(room);
    OutFile out;
    out.keepChecksum();
    out.beginWritingInMemory(bytes, outName, bufferingFor(static_cast<std::int64_t>(room)));
    printRecordedHelpSource(record, out);
    out.close();
    // Checked after close, when the output is complete; a mismatch in either length or checksum
    // gives none.
    if (out.checksum().length() != record.sourceLength || out.checksum().value() != record.sourceChecksum)
        return std::nullopt;
    return bytes;
}

