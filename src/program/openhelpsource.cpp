#include "program/openhelpsource.h"

#include "base/failure.h"
#include "base/textout.h"
#include "base/checksum.h"
#include "helpsrc/contextmap.h"
#include "helpsrc/helplines.h"
#include "program/besideoutput.h"
#include "platform/system.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

// The door's key, defined here alone: only the door opens an output for
// writing, and so only the door makes an OpenedOutput.
class OutputDoorKey {};

namespace {

// How often the path may change under the run before it gives up: each
// change is someone else's doing, and each look is checked afresh.
constexpr int mostLooks = 64;

// The steps of a look at the output's path, on the file at hand: the one
// found, and once it is opened for writing, the one opened.
enum class Step {
    lookAgain,               // the path changed while it was looked at
    cannotOpen,              // a directory, or a path the system refuses
    needNoRegularFile,       // a context map and an update need a regular file
    writeUnreadOnlyIfForced, // a file that cannot be read is written over only by --force, never updated
    updateNothing,           // an update of nothing: there is nothing to read
    checkWho,                // not the input, not an earlier input's output, not the console
    checkNotAProgram,
    lock,                    // against a second run, waiting for one that holds it
    checkStillNamed,         // the path still names the file at hand
    readAgainUnderLock,      // its status, and not a program still
    checkContextMap,         // a file where a context map goes is one of kvmenu's
    updateIfReplaceable,     // an update takes the file found, if a new one may take its place
    checkAuthorsText,        // holds no text of the author's, unless --force
    open,                    // for writing: the very file found, or a new one where nothing was
    updateWhatWasMade,       // an update looks again at the empty file it made
    checkStillEmpty,         // a new file that another run wrote meanwhile is looked at again
};

// What a step makes of the look: it goes on to the next step (a look that
// ends its steps so gives the file opened), it looks again, or it gives an
// update the file found as the one to bring up to date.
enum class Then { goOn, lookAgain, takeFound };

// The checks of each kind of file, in order. A refusal or a failure ends
// the run from inside its step.
constexpr Step regularSteps[] = {
    Step::checkWho,        Step::checkNotAProgram,   Step::lock,
    Step::checkStillNamed, Step::readAgainUnderLock, Step::checkContextMap,
    Step::updateIfReplaceable,
    Step::checkAuthorsText,
    Step::open,
};
constexpr Step missingSteps[] = {
    Step::updateNothing,
    Step::open,          Step::checkWho,        Step::updateWhatWasMade,
    Step::lock,          Step::checkStillNamed, Step::checkStillEmpty,
};
// Checked by who it is alone, as found and again as opened.
constexpr Step unreadableSteps[] = {
    Step::writeUnreadOnlyIfForced,
    Step::checkWho, Step::open, Step::checkWho,
    Step::lock,     Step::checkStillNamed,
};
// A FIFO or a device, written as any program writes one: never locked.
constexpr Step specialSteps[] = {
    Step::needNoRegularFile,
    Step::checkWho, Step::open, Step::checkWho,
};
constexpr Step unopenableSteps[] = {Step::cannotOpen};
constexpr Step movedSteps[] = {Step::lookAgain};

struct KindSteps {
    FoundKind kind;
    std::span<const Step> steps;
};
constexpr KindSteps stepsOfKinds[] = {
    {FoundKind::regular, regularSteps},       {FoundKind::missing, missingSteps},
    {FoundKind::unreadable, unreadableSteps}, {FoundKind::special, specialSteps},
    {FoundKind::unopenable, unopenableSteps}, {FoundKind::moved, movedSteps},
};

std::span<const Step> stepsOf(FoundKind kind)
{
    for (const KindSteps& row : stepsOfKinds)
        if (row.kind == kind)
            return row.steps;
    return unopenableSteps;
}

// One look: what was found at the path, and what was opened of it.
struct Look {
    FoundOutput found;
    std::optional<OpenedOutput> opened;

    const FileStatus& status() const { return opened ? opened->status() : found.status; }
    // What the lock is taken on: the file opened, once it is, else the
    // file found, read.
    std::FILE* handle() const { return opened ? opened->stream() : found.reader.get(); }
};

struct Door {
    const std::string& outName;
    const FileStatus& input;
    const OutputRules& rules;
    std::FILE* standardOutput;
    std::FILE* errorStream;

    [[noreturn]] void refuse(const std::string& why) const
    {
        fail(ReportStream::errorStream, "Error: output file " + outName + " " + why + ", exiting . . .\n");
    }

    [[noreturn]] void cannotOpen() const { failToOpen(outName); }

    // Whether `stream` is the file `output`. The null device keeps nothing,
    // so runs that send the console and the help source there both are let be.
    static bool isConsoleOf(std::FILE* stream, const FileStatus& output)
    {
        return !output.discards && isSameFile(fileStatus(stream).identity, output.identity);
    }

    // The checks of who the file is: not the input, not an earlier input's
    // output, not the console.
    void checkWhoItIs(const FileStatus& output) const
    {
        if (isSameFile(output.identity, input.identity))
            refuse("is the input file");
        for (const FileIdentity& earlier : rules.earlierOutputs)
            if (isSameFile(output.identity, earlier))
                refuse("is also the output of an earlier input");
        if (isSameFile(output.identity, rules.contextMapFile))
            fail(ReportStream::errorStream, "Error: output file " + contextMapName(outName) +
                                                " is also the output file " + outName + ", exiting . . .\n");
        // The console's lines would land in the middle of the topics. The
        // message goes to the console stream that is not the output.
        const bool standardOutputIsIt = isConsoleOf(standardOutput, output);
        const bool errorStreamIsIt = isConsoleOf(errorStream, output);
        if (standardOutputIsIt || errorStreamIsIt) {
            const ReportStream other = !errorStreamIsIt      ? ReportStream::errorStream
                                       : !standardOutputIsIt ? ReportStream::standardOutput
                                                             : ReportStream::nowhere;
            fail(other, "Error: output file " + outName + " is also the console, exiting . . .\n");
        }
    }

    // `kvmenu *.EXE` names a second program as the output: it is left alone.
    void checkNotAProgram(const FoundOutput& found) const
    {
        if (headOf(found, 2) == "MZ")
            refuse("is an executable");
    }

    // Whom a run that waits for the lock on `handle` waits for: another
    // run of kvmenu, unless the system names another program.
    static std::string whoHolds(std::FILE* handle)
    {
        const LockHolder holder = lockHolder(handle);
        if (!holder.known || holder.isThisProgram)
            return "another kvmenu run";
        return "process " + std::to_string(holder.processId) + " (" + holder.program + "), which holds a lock";
    }

    // Takes the lock against a second run; after a second of waiting, says
    // whom the run waits for, from a thread of its own while the run waits.
    void lock(std::FILE* handle) const
    {
        if (tryLockOutput(handle))
            return;
        std::mutex mutex;
        std::condition_variable changed;
        bool locked = false;
        std::thread watcher;
        const auto sayWhy = [&] {
            std::unique_lock<std::mutex> hold(mutex);
            if (!changed.wait_for(hold, std::chrono::seconds(1), [&] { return locked; })) {
                writeText(errorStream, "Waiting for " + whoHolds(handle) + " on " + outName + " ...\n");
                std::fflush(errorStream);
            }
        };
        if (threadsAvailable) {
            try {
                watcher = std::thread(sayWhy);
            } catch (const std::system_error&) {
                // No thread to be had: the run waits without a word.
            }
        }
        waitForOutputLock(handle);
        {
            std::lock_guard<std::mutex> hold(mutex);
            locked = true;
        }
        changed.notify_all();
        if (watcher.joinable())
            watcher.join();
    }

    // Whether the file of `reader`, read from its start, is the one the
    // seal names; it is left at its start.
    static AuthorsTextCheck checkAgainstSeal(std::FILE* reader, const SourceSeal& seal)
    {
        if (!seekFile(reader, 0))
            return AuthorsTextCheck::unreadable;
        Checksum sum;
        char buffer[16 << 10];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, reader)) > 0)
            sum.add(buffer, got);
        if (std::ferror(reader) != 0 || !seekFile(reader, 0))
            return AuthorsTextCheck::unreadable;
        return sum.length() == seal.length && sum.value() == seal.checksum ? AuthorsTextCheck::none
                                                                            : AuthorsTextCheck::found;
    }

    void refuseAuthorsText(std::FILE* reader) const
    {
        switch (rules.seal ? checkAgainstSeal(reader, *rules.seal) : checkForAuthorsText(reader)) {
        case AuthorsTextCheck::none:
            return;
        case AuthorsTextCheck::unreadable:
            refuse("cannot be read to be checked");
        case AuthorsTextCheck::found:
            break;
        }
        fail(ReportStream::errorStream,
             "Error: output file " + outName + " holds text that kvmenu did not write, exiting . . .\n"
             "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n");
    }

    // The step `step` of a look at `look`, on the file at hand.
    Then take(Step step, Look& look) const
    {
        FoundOutput& found = look.found;
        switch (step) {
        case Step::lookAgain:
            return Then::lookAgain;
        case Step::cannotOpen:
            cannotOpen();
        case Step::needNoRegularFile:
            if (rules.contextMap)
                refuse("is no regular file, which a context map must be");
            if (rules.update)
                refuse("is no regular file, which --update needs to put a new one in its place");
            return Then::goOn;
        case Step::writeUnreadOnlyIfForced:
            if (!rules.force || rules.update)
                refuse("cannot be read to be checked");
            return Then::goOn;
        case Step::updateNothing:
            // An update has nothing to read here; but through a link that
            // leads to nothing yet, the file is made as a plain run makes
            // it, by an open that follows the link, and a later look
            // updates it, empty.
            return rules.update && !isDanglingLink(outName) ? Then::takeFound : Then::goOn;
        case Step::checkWho:
            checkWhoItIs(look.status());
            return Then::goOn;
        case Step::checkNotAProgram:
            checkNotAProgram(found);
            return Then::goOn;
        case Step::lock:
            lock(look.handle());
            return Then::goOn;
        case Step::checkStillNamed:
            return pathStillNames(outName, look.status()) ? Then::goOn : Then::lookAgain;
        case Step::readAgainUnderLock:
            // The run that held the lock may have written.
            found.status = fileStatus(found.reader.get());
            checkNotAProgram(found);
            return Then::goOn;
        case Step::checkContextMap:
            // An empty file holds no one's text; it is also what a link that
            // led to nothing yet gets on the way.
            if (rules.contextMap && !rules.force && found.status.regularSize != 0 &&
                !beginsContextMap(headOf(found, contextMapHeadBytes)))
                fail(ReportStream::errorStream, "Error: output file " + outName +
                                                    " holds text that kvmenu did not write, exiting . . .\n"
                                                    "Run kvmenu --force to write over it.\n");
            return Then::goOn;
        case Step::updateIfReplaceable:
            if (!rules.update)
                return Then::goOn;
            // Replaced, not written, it must still be a file that may be written.
            if (!mayWrite(outName))
                cannotOpen();
            if (!folderLetsReplace(placeOfFile(outName), found.status))
                refuse("cannot be replaced: its folder does not let kvmenu put a new file in its place");
            return Then::takeFound;
        case Step::checkAuthorsText:
            if (!rules.force)
                refuseAuthorsText(found.reader.get());
            return Then::goOn;
        case Step::open:
            return open(look);
        case Step::updateWhatWasMade:
            return rules.update ? Then::lookAgain : Then::goOn;
        case Step::checkStillEmpty:
            return fileStatus(look.opened->stream()).regularSize == 0 ? Then::goOn : Then::lookAgain;
        }
        return Then::lookAgain;
    }

    // Opens for writing the file that was found and checked: the file
    // opened must be that one, or the path has changed meanwhile. A file
    // that was missing must be made new, empty, or another took its name
    // first. A failure that the system would repeat ends the run at once.
    Then open(Look& look) const
    {
        const bool missing = look.found.kind == FoundKind::missing;
        OpenForWriting opening = openForWriting(OutputDoorKey{}, outName, look.found);
        if (!opening.output && (opening.refusedForGood || !missing))
            cannotOpen();
        if (!opening.output)
            return Then::lookAgain;
        const FileStatus& opened = opening.output->status();
        if (look.found.status.identity.known && !isSameFile(opened.identity, look.found.status.identity))
            return Then::lookAgain;
        if (missing && (!opened.regular || opened.regularSize != 0))
            return Then::lookAgain;
        look.opened = std::move(opening.output);
        return Then::goOn;
    }

    // One look at the path: what is there, checked by the steps of its
    // kind; none when the path changed on the way, for another look.
    std::optional<CheckedOutput> look() const
    {
        Look look{findOutput(outName), std::nullopt};
        for (const Step step : stepsOf(look.found.kind)) {
            switch (take(step, look)) {
            case Then::goOn:
                continue;
            case Then::lookAgain:
                return std::nullopt;
            case Then::takeFound:
                return CheckedOutput{std::nullopt, std::move(look.found)};
            }
        }
        return CheckedOutput{std::move(look.opened), {}};
    }
};

} // namespace

CheckedOutput openHelpSource(const std::string& outName, const FileStatus& input, const OutputRules& rules,
                             std::FILE* standardOutput, std::FILE* errorStream)
{
    const Door door{outName, input, rules, standardOutput, errorStream};
    for (int look = 0; look < mostLooks; ++look)
        if (std::optional<CheckedOutput> checked = door.look())
            return std::move(*checked);
    door.cannotOpen();
}
