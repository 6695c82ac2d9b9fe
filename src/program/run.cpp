#include "program/run.h"

#include "base/byteinput.h"
#include "base/failure.h"
#include "base/textout.h"
#include "exe/exeheaders.h"
#include "exe/restable.h"
#include "helpsrc/kvheader.h"
#include "helpsrc/topics.h"
#include "menu/menureader.h"
#include "platform/files.h"
#include "program/notice.h"
#include "program/outname.h"
#include "program/runstate.h"
#include "program/usage.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct InputCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

void warnAboutMenu(const RunState& state, std::string_view what)
{
    writeText(state.errorStream, "Warning: menu " + std::to_string(state.menuCount) + std::string(what) + "\n");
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

// The menu whose data starts at `start`: read, warned about, written. Its
// bytes are kept in `menuRanges`, from its start to behind the last byte
// read for it. A menu that starts inside the bytes of an earlier one, or
// runs into them, is skipped whole: a table whose entries share their data
// would otherwise write the same topics without bound.
void dumpMenuInfo(ByteInput& exeFile, std::int64_t start, RunState& state)
{
    constexpr std::string_view overlaps = " overlaps an earlier menu; it is skipped";
    if (state.menuRanges.contains(start)) {
        warnAboutMenu(state, overlaps);
        return;
    }
    const MenuRead menu = readMenu(exeFile, start, state.menuRanges.nextStartAfter(start));
    state.menuRanges.add(start, menu.endPosition);
    if (menu.end == MenuEnd::reachedLimit) {
        warnAboutMenu(state, overlaps);
        return;
    }
    warnIfStoppedEarly(menu.end, state);
    // The help source keeps every topic; the author learns which of them a
    // help compiler would take for one.
    for (const std::string& id : printDURUDE(menu.tree.menuRoot, state.durudeFile, state.menuCount))
        warnAboutMenu(state, " has more than one topic named " + id);
}

// A menu's resource name, or "#" and its number, as resource scripts write it.
std::string menuLabel(ResourceTable& table, std::uint16_t rnID)
{
    if ((rnID & integerResourceId) == 0)
        return table.resourceName(rnID);
    std::string label = "#";
    label += std::to_string(rnID & ~integerResourceId);
    return label;
}

// The program's main loop: every menu resource of the table at `filePos`, in
// the table's order. A failure of the table ends the run after the topics of
// the menus before it have been written.
void ProcessResourceTable(ByteInput& exeFile, std::int64_t filePos, RunState& state)
{
    ResourceTable table(exeFile, filePos);
    while (const std::optional<MenuResource> menu = table.nextMenu()) {
        ++state.menuCount;
        if (state.menuLabels != nullptr)
            state.menuLabels->push_back(menuLabel(table, menu->rnID));
        dumpMenuInfo(exeFile, menu->position, state);
    }
}

// Whether `stream` is the very file `output` (a console stream sent into
// the output by the shell, say). Only a regular file is looked at: runs that
// send both to the null device write nothing anyone keeps.
bool isConsoleOf(std::FILE* stream, const FileStatus& output)
{
    return output.regular && isSameFile(fileStatus(stream).identity, output.identity);
}

// Opens the output and checks what was opened, before a byte of it is
// changed: a path swapped for another file between a look and the open
// cannot slip past a check made on the file itself.
void openHelpSource(RunState& state, const std::string& outName, const FileStatus& input, std::FILE* standardOutput)
{
    OutFile& output = state.durudeFile;
    if (!output.open(outName))
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
    if (isSameFile(output.status().identity, input.identity))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is the input file, exiting . . .\n");
    // `kvmenu *.EXE` names a second program as the output: it is left alone.
    if (output.status().regular && output.startsWith("MZ"))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is an executable, exiting . . .\n");
    // The console's lines would land in the middle of the topics. The
    // message goes to the console stream that is not the output.
    const bool standardOutputIsIt = isConsoleOf(standardOutput, output.status());
    const bool errorStreamIsIt = isConsoleOf(state.errorStream, output.status());
    if (standardOutputIsIt || errorStreamIsIt) {
        const ReportStream other = !errorStreamIsIt    ? ReportStream::errorStream
                                   : !standardOutputIsIt ? ReportStream::standardOutput
                                                         : ReportStream::nowhere;
        fail(other, "Error: output file " + outName + " is also the console, exiting . . .\n");
    }
    if (!output.beginWriting(bufferingFor(input.regularSize)))
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
}

int runSteps(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream,
             std::vector<std::string>* menuLabels)
{
    if (argc < 2)
        fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");
    // Only these exact words are options; every other argument is a file name.
    const std::string_view firstArgument = argv[1];
    if (firstArgument == "--help" || firstArgument == "-h") {
        writeText(standardOutput, helpText());
        return 0;
    }
    if (firstArgument == "--version") {
        writeText(standardOutput, versionLine());
        return 0;
    }

    const std::string inputName = argv[1];
    InputFile exeStream(std::fopen(inputName.c_str(), "rb"));
    const FileStatus input = exeStream ? fileStatus(exeStream.get()) : FileStatus{};
    if (!exeStream || input.directory)
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");

    const std::string outName = argc == 2 ? defaultOutputName(inputName) : std::string(argv[2]);
    RunState state;
    state.errorStream = errorStream;
    state.menuLabels = menuLabels;
    openHelpSource(state, outName, input, standardOutput);

    printKVHeader(state.durudeFile);
    writeText(errorStream, "Processing file " + inputName + " ...\n");

    ByteInput exeFile(exeStream.get(), input.regularSize, inputName);
    const EXEHDR exeHeader = ReadExeHeader(exeFile);
    const NEWHDR newHeader = ReadNewHeader(exeFile, exeHeader.ehPosNewHdr);
    // The table's offset counts from the start of the NE header.
    if (!resourceTableIsEmpty(newHeader))
        ProcessResourceTable(exeFile, static_cast<std::int64_t>(exeHeader.ehPosNewHdr) + newHeader.nhoffResourceTable,
                             state);

    exeStream.reset();
    state.durudeFile.close();
    // Menus that were skipped or cut short still count: this says only that
    // the program has none at all.
    if (state.menuCount == 0)
        writeText(errorStream, "Warning: " + inputName + " has no menu resources\n");
    writeText(errorStream, "output written to file " + outName + "\n");
    return 0;
}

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

int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream,
              std::vector<std::string>* menuLabels)
{
    int status = 1;
    try {
        // Inside the failure path, so that not even the notice can end the
        // run unreported.
        printNotice(errorStream);
        status = runSteps(argc, argv, standardOutput, errorStream, menuLabels);
    } catch (const RunFailure& failure) {
        if (failure.stream != ReportStream::nowhere)
            writeText(failure.stream == ReportStream::standardOutput ? standardOutput : errorStream,
                      failure.message);
    } catch (const std::bad_alloc&) {
        writeText(errorStream, "Error: out of memory\n");
    }
    return statusAfterConsole(status, standardOutput, errorStream);
}
