#include "program/batch.h"

#include "base/failure.h"
#include "base/textout.h"
#include "helpsrc/contextmap.h"
#include "platform/files.h"
#include "program/failurewords.h"
#include "program/outname.h"

#include <cerrno>

namespace {

// The folder of the help sources, there before any input is read.
void prepareFolder(const std::string& folder)
{
    const FileStatus status = pathStatus(folder);
    if (status.directory)
        return;
    if (status.identity.known || status.regular)
        fail(ReportStream::errorStream, "Error: output folder " + folder + " is no folder, exiting . . .\n");
    if (!makeFolder(folder)) {
        const int errorNumber = errno;
        failWithSystemError("Error: could not make output folder " + folder, errorNumber);
    }
}

} // namespace

int runBatch(const std::string& folder, const std::vector<std::string>& inputs, const RunOptions& options,
             const Console& console)
{
    prepareFolder(folder);
    RunOptions eachInput = options;
    eachInput.headersFirst = true;
    // The files that earlier inputs wrote, known by what they are rather
    // than by their names, which a link or a system's letter case can alias.
    std::vector<FileIdentity> written;
    std::size_t failed = 0;
    for (const std::string& inputName : inputs) {
        const std::string outName = outputInFolder(folder, inputName);
        const InputOutcome outcome = runInput(inputName, outName, eachInput, written, console);
        if (outcome.status != 0)
            ++failed;
        // Taken now: an update, and every context map, put a new file in
        // the old one's place.
        const auto keep = [&](const std::string& name) {
            const FileStatus output = pathStatus(name);
            if (output.identity.known && !output.discards)
                written.push_back(output.identity);
        };
        if (outcome.outputReached)
            keep(outName);
        if (outcome.mapReached)
            keep(contextMapName(outName));
    }
    if (inputs.size() > 1)
        writeText(console.errorStream, "Summary: " + std::to_string(inputs.size()) + " inputs, " +
                                           std::to_string(inputs.size() - failed) + " written, " +
                                           std::to_string(failed) + " failed\n");
    return failed == 0 ? 0 : 1;
}
