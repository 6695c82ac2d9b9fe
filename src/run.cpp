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

#include <memory>
#include <new>
#include <string>

namespace {

struct InputCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

// A menu that stopped early is still written as far as it was read; the
// warning says so first.
void warnIfStoppedEarly(MenuEnd end, const RunState& state)
{
    if (end == MenuEnd::complete)
        return;
    const std::string number = std::to_string(state.menuCount);
    writeText(state.errorStream, end == MenuEnd::endOfData
                                     ? "Warning: menu " + number + " is cut short by the end of the file\n"
                                     : "Warning: menu " + number + " is nested too deeply; the rest of it is dropped\n");
}

// The program's main loop: every menu resource of the table at `filePos`, in
// the table's order. A failure of the table ends the run after the topics of
// the menus before it have been written.
void ProcessResourceTable(ByteInput& exeFile, std::int64_t filePos, RunState& state)
{
    ResourceTable table(exeFile, filePos);
    while (table.nextMenu()) {
        ++state.menuCount;
        MenuTree tree;
        warnIfStoppedEarly(readMenu(exeFile, tree), state);
        printDURUDE(tree.menuRoot, state.durudeFile, state.menuCount);
    }
}

int runSteps(int argc, const char* const* argv, std::FILE* errorStream)
{
    if (argc < 2)
        fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");

    const std::string inputName = argv[1];
    InputFile exeFile(std::fopen(inputName.c_str(), "rb"));
    const InputFileStatus inputStatus = exeFile ? inputFileStatus(exeFile.get()) : InputFileStatus{};
    if (!exeFile || inputStatus.directory)
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");

    const std::string outName = argc == 2 ? defaultOutputName(inputName) : std::string(argv[2]);
    if (isSameFile(inputStatus, outName))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is the input file, exiting . . .\n");
    const std::int64_t inputSize = inputStatus.regularSize;
    RunState state;
    state.errorStream = errorStream;
    if (!state.durudeFile.open(outName, inputSize))
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");

    printKVHeader(state.durudeFile);
    writeText(errorStream, "Processing file " + inputName + " ...\n");

    ByteInput input(exeFile.get(), inputSize);
    ReadExeHeader(input, state.theExeHeader);
    ReadNewHeader(input, state.theExeHeader.ehPosNewHdr, state.theNewHeader);
    // The table's offset counts from the start of the NE header.
    ProcessResourceTable(input,
                         static_cast<std::int64_t>(state.theExeHeader.ehPosNewHdr) +
                             state.theNewHeader.nhoffResourceTable,
                         state);

    exeFile.reset();
    if (!state.durudeFile.close())
        fail(ReportStream::errorStream, "Error: could not write output file " + outName + "\n");
    writeText(errorStream, "output written to file " + outName + "\n");
    return 0;
}

} // namespace

int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream)
{
    printNotice(errorStream);
    try {
        return runSteps(argc, argv, errorStream);
    } catch (const RunFailure& failure) {
        writeText(failure.stream == ReportStream::standardOutput ? standardOutput : errorStream,
                  failure.message);
    } catch (const std::bad_alloc&) {
        writeText(errorStream, "Error: out of memory\n");
    }
    return 1;
}
