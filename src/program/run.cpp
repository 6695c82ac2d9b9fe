#include "program/run.h"

#include "base/byteinput.h"
#include "base/checksum.h"
#include "base/codepages.h"
#include "base/failure.h"
#include "base/textout.h"
#include "exe/exeheaders.h"
#include "exe/peresources.h"
#include "exe/restable.h"
#include "helpsrc/contextmap.h"
#include "helpsrc/kvheader.h"
#include "helpsrc/merge.h"
#include "helpsrc/topics.h"
#include "helpsrc/update.h"
#include "menu/menureader.h"
#include "platform/files.h"
#include "program/batch.h"
#include "program/besideoutput.h"
#include "program/commandline.h"
#include "program/contextmapfile.h"
#include "program/failurewords.h"
#include "program/notice.h"
#include "program/openhelpsource.h"
#include "program/outname.h"
#include "program/runstate.h"
#include "program/usage.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

struct InputCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

void warnAboutMenu(const RunState& state, std::string_view what)
{
    state.console->say("Warning: menu " + std::to_string(state.menuCount) + std::string(what) + "\n");
}

// A menu that stopped early is still written as far as it was read; the
// warning says so first.
void warnIfStoppedEarly(MenuEnd end, const RunState& state)
{
    if (end == MenuEnd::endOfData)
        warnAboutMenu(state, " is cut short by the end of the file");
    else if (end == MenuEnd::nestedTooDeeply)
        warnAboutMenu(state, " is nested too deeply; the rest of it is dropped");
}

// A menu as read: warned about, written. A menu that would read bytes of an
// earlier one is skipped whole.
void writeMenu(const MenuRead& menu, RunState& state)
{
    if (menu.end == MenuEnd::overlapsEarlierMenu) {
        warnAboutMenu(state, " overlaps an earlier menu; it is skipped");
        return;
    }
    warnIfStoppedEarly(menu.end, state);
    std::vector<WrittenTopic> written;
    const bool recording = state.map || state.outline != nullptr;
    // The help source keeps every topic; the author learns which of them a
    // help compiler would take for one.
    for (const std::string& id : printDURUDE(menu.tree.menuRoot, state.durudeFile, state.menuCount, state.shortcutKeys,
                                             recording ? &written : nullptr))
        warnAboutMenu(state, " has more than one topic named " + id);
    if (state.map) {
        MapMenu& recorded = state.map->menus.back();
        recorded = mapMenu(recorded.number, std::move(recorded.label), &written);
    }
    if (state.outline != nullptr) {
        // The identifiers are taken, not copied: copies of every text and
        // identifier made BIG's run in the web page a tenth of a second longer.
        OutlineMenu& outlined = state.outline->menus.back();
        outlined.entries.reserve(written.size());
        for (WrittenTopic& topic : written) {
            if (topic.node == nullptr)
                outlined.indexTopicId = std::move(topic.id);
            else
                outlined.entries.push_back({topic.depth, topic.node->commandId, std::move(topic.id)});
        }
    }
}

// Whether the menus' labels are wanted, which costs a read of each name.
bool wantsLabels(const RunState& state)
{
    return state.outline != nullptr || state.map;
}

// Counts the next menu of the input, labelled `label`; until it is
// written, the map records it as skipped.
void countMenu(RunState& state, std::string label)
{
    ++state.menuCount;
    if (state.map)
        state.map->menus.push_back(MapMenu{state.menuCount, label, false, {}});
    if (state.outline != nullptr)
        state.outline->menus.push_back(OutlineMenu{state.menuCount, std::move(label), {}, {}});
}

// The menu whose data starts at `start`: read, warned about, written.
void dumpMenuInfo(ByteInput& exeFile, std::int64_t start, RunState& state, const std::string& inputName)
{
    const MenuRead menu = state.menuBytes.readOnce(exeFile, start);
    if (menu.failure)
        failWith(*menu.failure, inputName);
    writeMenu(menu, state);
}

// A menu's resource name, or "#" and its number, as resource scripts write it.
std::string menuLabel(ResourceTable& table, std::uint16_t rnID, const std::string& inputName)
{
    if ((rnID & integerResourceId) == 0)
        return valueOrFail(table.resourceName(rnID), inputName);
    std::string label = "#";
    label += std::to_string(rnID & ~integerResourceId);
    return label;
}

// The program's main loop: every menu resource of the table at `filePos`, in
// the table's order. A failure of the table ends the run after the topics of
// the menus before it have been written.
void ProcessResourceTable(ByteInput& exeFile, std::int64_t filePos, RunState& state, const std::string& inputName)
{
    ResourceTable table(exeFile, filePos);
    for (;;) {
        const Expected<std::optional<MenuResource>> next = table.nextMenu();
        const std::optional<MenuResource>& menu = valueOrFail(next, inputName);
        if (!menu)
            return;
        countMenu(state, wantsLabels(state) ? menuLabel(table, menu->rnID, inputName) : std::string());
        dumpMenuInfo(exeFile, menu->position, state, inputName);
    }
}

// A 32-bit or 64-bit program's menu's resource name, written in its code
// page, or "#" and its number.
std::string peMenuLabel(ByteInput& exeFile, const PeMenus& found, const PeMenu& menu, std::uint16_t codePage,
                        const std::string& inputName)
{
    std::string label;
    if (menu.named)
        appendInCodePage(valueOrFail(peResourceName(exeFile, found, menu), inputName), codePage, label, maxMenuText);
    else
        label.append("#").append(std::to_string(menu.nameOrId));
    return label;
}

// The main loop of a 32-bit or 64-bit program: its resource directory is
// walked whole first, so that a directory that cannot be walked leaves no
// topic; then each menu, in the language taken of it, is read from its
// UTF-16 template into its code page and written as a 16-bit program's.
void ProcessPeResources(ByteInput& exeFile, std::int32_t filePos, RunState& state, const std::string& inputName)
{
    const Expected<PeMenus> directory = ReadPeMenus(exeFile, filePos, state.language);
    const PeMenus& found = valueOrFail(directory, inputName);
    for (const PeMenu& menu : found.menus) {
        const std::uint16_t codePage = ansiCodePageOf(menu.languageId);
        countMenu(state, wantsLabels(state) ? peMenuLabel(exeFile, found, menu, codePage, inputName) : std::string());
        const MenuRead read = state.menuBytes.readOnce(exeFile, menu.position, WideTemplate{menu.dataEnd, codePage});
        if (read.failure)
            failWith(*read.failure, inputName);
        if (read.end == MenuEnd::unknownTemplate) {
            warnAboutMenu(state, " has a template of an unknown kind; it is skipped");
            continue;
        }
        if (read.unheldCharacters) {
            std::string what = " has characters that code page ";
            what.append(std::to_string(codePage)).append(" cannot hold; each is written as ?");
            warnAboutMenu(state, what);
        }
        writeMenu(read, state);
    }
    if (found.languagesLeftOut > 0) {
        const std::size_t count = found.languagesLeftOut;
        std::string note = "Note: ";
        note.append(inputName).append(" has menus in ").append(std::to_string(count));
        note.append(count == 1 ? " other language" : " other languages").append(", left out; --language N reads another\n");
        state.console->say(note);
    }
}

// The headers of an input, read and checked. A 32-bit or 64-bit program
// has its own headers read with its resource directory.
struct CheckedHeaders {
    EXEHDR exeHeader;
    bool portable = false;
    NEWHDR newHeader{}; // of a 16-bit program
};

// The input announced, then its headers checked.
CheckedHeaders checkHeaders(ByteInput& exeFile, InputConsole& console, const std::string& inputName)
{
    console.announce(inputName);
    CheckedHeaders headers{valueOrFail(ReadExeHeader(exeFile), inputName)};
    headers.portable = valueOrFail(isPortableExecutable(exeFile, headers.exeHeader.ehPosNewHdr), inputName);
    if (!headers.portable)
        headers.newHeader = valueOrFail(ReadNewHeader(exeFile, headers.exeHeader.ehPosNewHdr), inputName);
    return headers;
}

// The menus of the input `inputName`, written as topics after the banner;
// its headers are checked here unless the run checked them before.
void writeHelpSource(ByteInput& exeFile, std::optional<CheckedHeaders> headers, RunState& state,
                     const std::string& inputName)
{
    if (!headers)
        headers = checkHeaders(exeFile, *state.console, inputName);
    const std::int32_t newHeaderAt = headers->exeHeader.ehPosNewHdr;
    if (headers->portable) {
        ProcessPeResources(exeFile, newHeaderAt, state, inputName);
        return;
    }
    // The table's offset counts from the start of the NE header.
    if (!resourceTableIsEmpty(headers->newHeader))
        ProcessResourceTable(exeFile, static_cast<std::int64_t>(newHeaderAt) + headers->newHeader.nhoffResourceTable,
                             state, inputName);
}

// A plain run: the help source is written into the file itself, emptied
// first.
void writeInPlace(ByteInput& exeFile, const std::optional<CheckedHeaders>& headers, RunState& state,
                  OpenedOutput output, const std::string& outName, const FileStatus& input,
                  const std::string& inputName)
{
    state.durudeFile.adopt(std::move(output), outName);
    if (state.map)
        state.durudeFile.keepChecksum();
    if (!state.durudeFile.beginWriting(bufferingFor(input.regularSize)))
        failToOpen(outName);
    printKVHeader(state.durudeFile);
    writeHelpSource(exeFile, headers, state, inputName);
    state.durudeFile.close();
}

std::string keptMessage(const std::string& id)
{
    return "Warning: topic " + id + " is no longer in the menus; it is kept at the end\n";
}

// The record of `map` cannot be read whole, or does not give the help
// source it seals.
void warnOfRecord(const MapOutput& map, const std::string& outName, InputConsole& console)
{
    console.say("Warning: context map " + map.name + " does not describe what kvmenu wrote into " + outName +
                "; the update goes without it\n");
}

// The three-way merge of an update whose old help source has the record
// `record` of what kvmenu wrote into it: false, with nothing written, when
// the record does not hold what it needs.
bool mergeWithRecord(ContextMap& record, const MapOutput& map, const std::string& freshBytes, std::FILE* old,
                     const std::string& outName, RunState& state, OutFile& merged, std::vector<std::string>& messages)
{
    // Menus as the record has them give its help source again.
    const std::optional<std::string> base = recordedHelpSource(record, outName);
    if (!base) {
        warnOfRecord(map, outName, *state.console);
        return false;
    }
    const MergeResult result = writeMerged(MergeSources{*base, old, freshBytes, record, *state.map}, merged);
    if (result.readFailed)
        failToRead(outName);
    if (!result.shapeKnown)
        return false;
    for (const auto& [was, now] : result.renamed)
        messages.push_back("Note: topic " + was + " is now " + now + "\n");
    for (const std::string& id : result.conflicts)
        messages.push_back("Warning: topic " + id +
                           " has a line that both the program and the author changed; the author's is kept below it "
                           "as a comment line\n");
    for (const std::string& id : result.keptIds)
        messages.push_back(keptMessage(id));
    if (state.outline != nullptr)
        state.outline->keptTopicIds = result.keptIds;
    return true;
}

// Whether today's help source, just written, is the one `record` seals,
// made of the same menus.
bool sealedByRecord(ContextMap& record, RunState& state)
{
    const Checksum& sum = state.durudeFile.checksum();
    return sum.length() == record.sourceLength && sum.value() == record.sourceChecksum &&
           takeTopicIdsOfSameMenus(record, *state.map);
}

// Today's help source, made again from today's record `today`, which
// describes it whole, as every record describes its help source.
std::string todaysHelpSource(ContextMap& today, const std::string& outName)
{
    std::optional<std::string> bytes = recordedHelpSource(today, outName);
    if (!bytes)
        fail(ReportStream::errorStream, "Error: output file " + outName +
                                            " cannot be updated: kvmenu cannot make today's help source again from "
                                            "its record, exiting . . .\n");
    return std::move(*bytes);
}

// Writes `bytes` into a new file beside the output, which `file` then
// reads from its start.
void writeBeside(BesideFile& file, const std::string& bytes, const std::string& place, const std::string& outName)
{
    file = besideOutput(place, false, outName);
    // A stream of its own, closed to know that every byte is in, while the
    // file stays open to be read.
    FileStream output = duplicateStream(file.stream.get(), "wb");
    if (!output)
        failToOpen(outName);
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), output.get()) == bytes.size() && std::fflush(output.get()) == 0;
    if (!written || std::fclose(output.release()) != 0 || !seekFile(file.stream.get(), 0))
        failWritingOutput(outName);
}

// An update: the help source of today's menus is sealed, or written into a
// file of its own, then again with the author's lines of the old one put
// back into a file, which takes the old one's place only once it is complete.
// Until then the old file is as it was, whatever ends the run. With the
// record of the old map, the author's lines are found by a three-way
// merge; without it, by lining the old lines up with today's. Gives the map
// of what the help source holds, when the run keeps one.
std::optional<ContextMapText> writeUpdate(ByteInput& exeFile, const std::optional<CheckedHeaders>& headers,
                                          RunState& state, FoundOutput old, MapOutput* map, const std::string& outName,
                                          const FileStatus& input, const std::string& inputName)
{
    const OutputBuffering buffering = bufferingFor(input.regularSize);

    // A link is followed: the new file takes the place of the file it names.
    const std::string place = placeOfFile(outName);
    // With the record of the old map, today's file is usually the one the
    // record seals, and nothing is written: it is only sealed, and made
    // again from today's record when the merge needs its lines. Otherwise
    // it is made in a file beside, which the lining up reads.
    BesideFile fresh;
    const bool byRecord = map != nullptr && map->recorded && old.reader;
    if (state.map)
        state.durudeFile.keepChecksum();
    if (byRecord) {
        state.durudeFile.beginSealing(outName, buffering);
    } else {
        fresh = besideOutput(place, false, outName);
        beginWritingBeside(state.durudeFile, fresh, buffering, outName);
    }
    printKVHeader(state.durudeFile);
    writeHelpSource(exeFile, headers, state, inputName);
    state.durudeFile.close();
    std::optional<ContextMapText> mapText;
    if (state.map)
        mapText = sealedMapText(*state.map, state.durudeFile.checksum());

    // Today's help source is the one the record seals, of the same menus:
    // the merge would give the author's file back byte for byte, and it is
    // left as it is. Today's map being the old one, record and all, says so
    // without the record read.
    if (byRecord && holdsAlready(*map, *mapText))
        return mapText;
    std::optional<ContextMap> record;
    if (byRecord)
        record = readContextMap(map->bytes);
    if (map != nullptr && map->old.reader && old.reader && !record)
        warnOfRecord(*map, outName, *state.console);
    if (record && sealedByRecord(*record, state))
        return mapText;
    std::string freshBytes;
    if (byRecord)
        freshBytes = todaysHelpSource(*state.map, outName);

    BesideFile updated = besideOutput(place, true, outName);
    OutFile merged;
    beginWritingBeside(merged, updated, buffering, outName);
    // Said once the new file is in place.
    std::vector<std::string> messages;
    const bool mergedByRecord =
        record && mergeWithRecord(*record, *map, freshBytes, old.reader.get(), outName, state, merged, messages);
    if (byRecord && !mergedByRecord)
        writeBeside(fresh, freshBytes, place, outName);
    freshBytes = std::string();
    if (!mergedByRecord) {
        AuthorsText text;
        if (old.reader && (!seekFile(old.reader.get(), 0) || !collectAuthorsText(old.reader.get(), text) ||
                           !seekFile(old.reader.get(), 0)))
            failToRead(outName);
        // Today's file beside is kvmenu's own, read back as part of its writing.
        if (!seekFile(fresh.stream.get(), 0))
            failWritingOutput(outName);
        // The lining up reads the old file again, and today's: a failed read
        // there is said as one of the old file, on the author's disk, since
        // today's is the run's own, just written beside.
        const UpdateResult result = writeUpdatedHelpSource(fresh.stream.get(), old.reader.get(), text, merged);
        if (result.readFailed)
            failToRead(outName);
        for (const auto& [from, to] : result.movedMenus)
            messages.push_back("Note: the topics of menu " + from + " are now those of menu " + to + "\n");
        for (const std::string& id : result.keptIds)
            messages.push_back(keptMessage(id));
        if (state.outline != nullptr)
            state.outline->keptTopicIds = result.keptIds;
    }
    merged.close();
    if (const std::string warning = otherNamesWarning(old, outName); !warning.empty())
        messages.push_back(warning);
    putInPlace(updated, place, old, outName);
    for (const std::string& message : messages)
        state.console->say(message);
    return mapText;
}

// The options of an update whose old help source has a record of its own:
// the record's, unless the command line names others, which is said.
RunOptions optionsOfRecord(RunOptions options, const MapOptions& recorded, const std::string& outName,
                           InputConsole& console)
{
    if (recorded.keys == ShortcutKeys::leftOut && !options.noShortcuts) {
        options.noShortcuts = true;
        console.say("Note: " + outName + " was made with --no-shortcuts, which the update keeps\n");
    } else if (recorded.keys == ShortcutKeys::kept && options.noShortcuts) {
        console.say("Note: " + outName + " was made with the shortcut keys, which --no-shortcuts now leaves out\n");
    }
    if (recorded.language && !options.language) {
        options.language = recorded.language;
        console.say("Note: " + outName + " was made with --language " + std::to_string(*recorded.language) +
                    ", which the update keeps\n");
    } else if (options.language && recorded.language != options.language) {
        console.say("Note: " + outName + " was made with " +
                    (recorded.language ? "--language " + std::to_string(*recorded.language)
                                       : std::string("the default language")) +
                    ", which --language " + std::to_string(*options.language) + " now replaces\n");
    }
    return options;
}

// One input's run, from its file to the final message: every check, every
// refusal, --force and --update; a failure ends it through the failure path.
void runInputSteps(const std::string& inputName, const std::string& outName, RunOptions options,
                   std::span<const FileIdentity> earlierOutputs, InputConsole& console, InputOutcome& outcome)
{
    InputFile exeStream(std::fopen(inputName.c_str(), "rb"));
    const FileStatus input = exeStream ? fileStatus(exeStream.get()) : FileStatus{};
    if (!exeStream || input.directory)
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");
    ByteInput exeFile(exeStream.get(), input.regularSize);
    // Otherwise checked once the banner is written.
    std::optional<CheckedHeaders> headers;
    if (options.headersFirst)
        headers = checkHeaders(exeFile, console, inputName);

    // The map first: what it records decides whether the help source is
    // still kvmenu's own. A help source that is no regular file (the null
    // device, a FIFO) takes none; asked for with --map, that is looked at
    // before the map's name is: beside Windows' null device NUL, that name
    // (NUL.hm) is the null device again.
    const bool besideSpecial = options.map && !options.update && findOutput(outName).kind == FoundKind::special;
    std::optional<MapOutput> map =
        besideSpecial ? std::nullopt : openContextMap(outName, input, options, earlierOutputs, console.streams());
    std::optional<SourceSeal> seal;
    if (map && map->recorded)
        seal = SourceSeal{map->recorded->sourceLength, map->recorded->sourceChecksum};
    const FileIdentity mapFile = map ? map->old.status.identity : FileIdentity{};
    CheckedOutput output =
        openHelpSource(outName, input, OutputRules{options.force, options.update, earlierOutputs, seal, false, mapFile},
                       console.streams().standardOutput, console.streams().errorStream);
    outcome.outputReached = true;
    const FileStatus& helpSource = options.update ? output.old.status : output.opened->status();
    if (besideSpecial || (map && !options.update && !helpSource.regular)) {
        console.say("Note: " + outName + " is no regular file, so no context map is written beside it\n");
        map.reset();
    }
    if (map && options.update && map->recorded)
        options = optionsOfRecord(options, map->recorded->options, outName, console);

    RunState state;
    state.console = &console;
    state.shortcutKeys = options.noShortcuts ? ShortcutKeys::leftOut : ShortcutKeys::kept;
    state.outline = options.outline;
    state.language = options.language;
    if (map)
        state.map = ContextMap{inputName, outName, MapOptions{state.shortcutKeys, state.language}, {}, 0, 0};
    std::optional<ContextMapText> mapText;
    if (options.update)
        mapText = writeUpdate(exeFile, headers, state, std::move(output.old), map ? &*map : nullptr, outName, input,
                              inputName);
    else
        writeInPlace(exeFile, headers, state, std::move(*output.opened), outName, input, inputName);
    exeStream.reset();
    if (map) {
        if (!mapText)
            mapText = sealedMapText(*state.map, state.durudeFile.checksum());
        writeContextMap(*map, *mapText, console);
        outcome.mapReached = true;
    }

    // Menus that were skipped or cut short still count: this says only that
    // the program has none at all.
    if (state.menuCount == 0)
        console.say("Warning: " + inputName + " has no menu resources\n");
    if (!options.quiet) {
        console.say("output written to file " + outName + "\n");
        if (map)
            console.say("context map written to file " + map->name + "\n");
    }
}

int runSteps(const CommandLine& line, const Console& console, RunOutline* outline)
{
    switch (line.action) {
    case CommandLine::Action::usage:
        if (line.files.empty())
            fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");
        fail(ReportStream::standardOutput, std::string(usageLines()));
    case CommandLine::Action::help:
        writeText(console.standardOutput, helpText());
        return 0;
    case CommandLine::Action::version:
        writeText(console.standardOutput, versionLine());
        return 0;
    case CommandLine::Action::run:
        break;
    }
    const RunOptions options{line.force, line.update, line.quiet, line.noShortcuts, line.map, outline, line.language};
    if (line.outputDir)
        return runBatch(*line.outputDir, line.files, options, console);
    const std::string& inputName = line.files[0];
    const std::string outName = line.files.size() == 1 ? defaultOutputName(inputName) : line.files[1];
    return runInput(inputName, outName, options, {}, console).status;
}

// Said where an allocation fails, of an input's run or of the whole run.
constexpr std::string_view outOfMemory = "Error: out of memory\n";

// The console's own failures, as well-kept tools report them at exit: a
// write to standard output that failed is said on the error stream while it
// still works; a failing error stream can only change the status.
int statusAfterConsole(int status, std::FILE* standardOutput, std::FILE* errorStream)
{
    const bool outputFailed = std::fflush(standardOutput) != 0 || std::ferror(standardOutput) != 0;
    if (outputFailed) {
        writeText(errorStream, "Error: could not write to standard output\n");
        status = 1;
    }
    if (std::fflush(errorStream) != 0 || std::ferror(errorStream) != 0)
        status = 1;
    return status;
}

} // namespace

InputOutcome runInput(const std::string& inputName, const std::string& outName, const RunOptions& options,
                      std::span<const FileIdentity> earlierOutputs, const Console& console)
{
    InputOutcome outcome;
    InputConsole inputConsole(console, options.quiet);
    try {
        runInputSteps(inputName, outName, options, earlierOutputs, inputConsole, outcome);
        outcome.status = 0;
    } catch (const RunFailure& failure) {
        inputConsole.report(failure);
    } catch (const std::bad_alloc&) {
        // What the run held is freed on the way here.
        inputConsole.say(outOfMemory);
    }
    return outcome;
}

int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream,
              RunOutline* outline)
{
    const Console console{standardOutput, errorStream};
    int status = 1;
    try {
        const CommandLine line = parseCommandLine(argc, argv);
        // Inside the failure path, so that not even the notice can end the
        // run unreported.
        if (!line.quiet)
            printNotice(errorStream);
        status = runSteps(line, console, outline);
    } catch (const RunFailure& failure) {
        reportFailure(failure, console);
    } catch (const std::bad_alloc&) {
        writeText(errorStream, outOfMemory);
    }
    return statusAfterConsole(status, standardOutput, errorStream);
}
