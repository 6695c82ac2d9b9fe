#include "run.h"

#include "exe/exeheaders.h"
#include "exe/exeinput.h"
#include "exe/restable.h"
#include "failure.h"
#include "fileid.h"
#include "helpsrc/kvheader.h"
#include "notice.h"
#include "outfile.h"
#include "outname.h"
#include "runstate.h"
#include "textout.h"

#include <memory>
#include <new>
#include <string>

namespace {

struct InputCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

// Closes the help source also when a failure ends the run early.
struct OutputCloser {
    void operator()(std::FILE* file) const { closeOutput(file); }
};
using OutputFile = std::unique_ptr<std::FILE, OutputCloser>;

// The help source's buffer. A large one saves system calls on a big output,
// but every fresh memory page it touches costs a small run about as much as
// writing a page to the file. The help source grows with the input, so the
// input's size chooses.
std::size_t outputBufferSizeFor(std::int64_t inputSize)
{
    return inputSize < (64 << 10) ? 8 << 10 : 64 << 10;
}

int runSteps(int argc, const char* const* argv, std::FILE* errorStream)
{
    if (argc < 2)
        fail(ReportStream::standardOutput, "Usage: kvmenu file.exe\n");

    const std::string inputName = argv[1];
    InputFile exeFile(std::fopen(inputName.c_str(), "rb"));
    if (!exeFile || isDirectory(exeFile.get()))
        fail(ReportStream::standardOutput, "Error: could not open file " + inputName + ", exiting . . .\n");

    const std::string outName = argc == 2 ? defaultOutputName(inputName) : std::string(argv[2]);
    if (isSameFile(exeFile.get(), outName))
        fail(ReportStream::errorStream, "Error: output file " + outName + " is the input file, exiting . . .\n");
    const std::int64_t inputSize = regularFileSize(exeFile.get());
    const std::size_t outputBufferSize = outputBufferSizeFor(inputSize);
    // Declared before the stream, so that it outlives the stream's close; left
    // uninitialized, since clearing it would cost a small run more than its
    // whole output.
    const std::unique_ptr<char[]> outputBuffer(new char[outputBufferSize]);
    OutputFile durudeFile(openOutput(outName));
    if (!durudeFile)
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
    std::setvbuf(durudeFile.get(), outputBuffer.get(), _IOFBF, outputBufferSize);

    RunState state;
    state.durudeFile = durudeFile.get();
    state.errorStream = errorStream;

    printKVHeader(state.durudeFile);
    writeText(errorStream, "Processing file " + inputName + " ...\n");

    ExeInput input = exeInputFor(exeFile.get(), inputSize);
    ReadExeHeader(input, state.theExeHeader);
    ReadNewHeader(input, state.theExeHeader.ehPosNewHdr, state.theNewHeader);
    // The table's offset counts from the start of the NE header.
    ProcessResourceTable(input,
                         static_cast<std::int64_t>(state.theExeHeader.ehPosNewHdr) +
                             state.theNewHeader.nhoffResourceTable,
                         state);

    exeFile.reset();
    if (!closeOutput(durudeFile.release()))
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
