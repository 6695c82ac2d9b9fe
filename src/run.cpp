#include "run.h"

#include "base/byteinput.h"
#include "base/failure.h"
#include "base/textout.h"
#include "exe/exeheaders.h"
#include "exe/restable.h"
#include "fileid.h"
#include "helpsrc/kvheader.h"
#include "helpsrc/topics.h"
#include "menu/menureader.h"
#include "notice.h"
#include "outname.h"
#include "runstate.h"
#include "usage.h"

#include <memory>
#include <new>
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

// The menu whose data starts at the input's position: read, warned about,
// written. Its bytes are kept in `menuRanges`, from its start to behind the
// last byte read for it. A menu that starts inside the bytes of an earlier
// one, or runs into them, is skipped whole: a table whose entries share
// their data would otherwise write the same topics without bound.
void dumpMenuInfo(ByteInput& exeFile, RunState& state)
{
    constexpr std::string_view overlaps = " overlaps an earlier menu; it is skipped";
    const std::int64_t start = exeFile.position();
    if (state.menuRanges.contains(start)) {
        warnAboutMenu(state, overlaps);
        return;
    }
    exeFile.limitTo(state.menuRanges.nextStartAfter(start));
    const MenuRead menu = readMenu(exeFile);
    exeFile.liftLimit();
    if (exeFile.readFailed())
        fail(ReportStream::errorStream, "Error: could not read input file " + state.inputName + "\n");
    state.menuRanges.add(start, exeFile.position());
    if (exeFile.stoppedAtLimit()) {
        warnAboutMenu(state, overlaps);
        return;
    }
    warnIfStoppedEarly(menu.end, state);
    // The help source keeps every topic; the author learns which of them a
    // help compiler would take for one.
    for (const std::string& id : printDURUDE(menu.tree.menuRoot, state.durudeFile, state.menuCount))
        warnAboutMenu(state, " has more than one topic named " + id);
}

// The program's main loop: every menu resource of the table at `filePos`, in
// the table's order. A failure of the table ends the run after the topics of
// the menus before it have been written.
void ProcessResourceTable(ByteInput& exeFile, std::int64_t filePos, RunState& state)
{
    ResourceTable table(exeFile, filePos);
    while (table.nextMenu()) {
        ++state.menuCount;
        dumpMenuInfo(exeFile, state);
    }
}

int runSteps(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream)
{
    if (argc < 2)
        fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");
    // Only these exact words are options; every other argument is a file name.
    const std::string_view firstArgument = argv[1];
    if (firstArgument == "--help" || firstArgument == "-h") {
        writeText(standardOutput, helpText);
        return 0;
    }
    if (firstArgument == "--version") {
        writeText(standardOutput, versionLine());
        return 0;
    }

    const std::string inputName = argv[1];
    InputFile exeStream(std::fopen(inputName.c_str(), "rb"));
    const InputFileStatus inputStatus = exeStream ? inputFileStatus(exeStream.get()) : InputFileStatus{};
    if (!exeStream || inputStatus.directory)
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");

    const std::string outName = argc == 2 ? defaultOutputName(inputName) : std::string(argv[2]);
    if (isSameFile(inputStatus, outName))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is the input file, exiting . . .\n");
    // `kvmenu *.EXE` names a second program as the output: it is left alone.
    if (isExecutableFile(outName))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is an executable, exiting . . .\n");
    const std::int64_t inputSize = inputStatus.regularSize;
    RunState state;
    state.errorStream = errorStream;
    state.inputName = inputName;
    if (!state.durudeFile.open(outName, bufferingFor(inputSize)))
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");

    printKVHeader(state.durudeFile);
    writeText(errorStream, "Processing file " + inputName + " ...\n");

    ByteInput exeFile(exeStream.get(), inputSize);
    ReadExeHeader(exeFile, state.theExeHeader);
    ReadNewHeader(exeFile, state.theExeHeader.ehPosNewHdr, state.theNewHeader);
    // The table's offset counts from the start of the NE header.
    if (!resourceTableIsEmpty(state.theNewHeader))
        ProcessResourceTable(exeFile,
                             static_cast<std::int64_t>(state.theExeHeader.ehPosNewHdr) +
                                 state.theNewHeader.nhoffResourceTable,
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

} // namespace

int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream)
{
    printNotice(errorStream);
    try {
        return runSteps(argc, argv, standardOutput, errorStream);
    } catch (const RunFailure& failure) {
        writeText(failure.stream == ReportStream::standardOutput ? standardOutput : errorStream,
                  failure.message);
    } catch (const std::bad_alloc&) {
        writeText(errorStream, "Error: out of memory\n");
    }
    return 1;
}
