#include "run.h"

#include "exe/exeheaders.h"
#include "exe/restable.h"
#include "failure.h"
#include "fileid.h"
#include "helpsrc/kvheader.h"
#include "notice.h"
#include "outname.h"
#include "runstate.h"
#include "textout.h"

#include <memory>
#include <new>
#include <string>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Output is written in large blocks; the help source of a big executable runs
// to tens of megabytes.
constexpr std::size_t outputBufferSize = 1 << 16;

// Closes the help source and tells whether every byte reached the file.
bool closeOutput(OpenFile& durudeFile)
{
    const bool flushed = std::fflush(durudeFile.get()) == 0 && std::ferror(durudeFile.get()) == 0;
    const bool closed = std::fclose(durudeFile.release()) == 0;
    return flushed && closed;
}

int runSteps(int argc, const char* const* argv, std::FILE* errorStream)
{
    if (argc < 2)
        fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");

    const std::string inputName = argv[1];
    OpenFile exeFile(std::fopen(inputName.c_str(), "rb"));
    if (!exeFile)
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");

    const std::string outName = argc == 2 ? defaultOutputName(inputName) : std::string(argv[2]);
    if (isSameFile(exeFile.get(), outName))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is the input file, exiting . . .\n");
    OpenFile durudeFile(std::fopen(outName.c_str(), "wb"));
    if (!durudeFile)
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
    std::setvbuf(durudeFile.get(), nullptr, _IOFBF, outputBufferSize);

    RunState state;
    state.durudeFile = durudeFile.get();
    state.errorStream = errorStream;

    printKVHeader(state.durudeFile);
    writeText(errorStream, "Processing file " + inputName + " ...\n");

    ReadExeHeader(exeFile.get(), state.theExeHeader);
    ReadNewHeader(exeFile.get(), state.theExeHeader.ehPosNewHdr, state.theNewHeader);
    // The table's offset counts from the start of the NE header.
    ProcessResourceTable(exeFile.get(),
                         static_cast<std::int64_t>(state.theExeHeader.ehPosNewHdr) +
                             state.theNewHeader.nhoffResourceTable,
                         state);

    exeFile.reset();
    if (!closeOutput(durudeFile))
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
