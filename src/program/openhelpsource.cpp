#include "program/openhelpsource.h"

#include "base/failure.h"
#include "base/textout.h"
#include "base/checksum.h"
#include "helpsrc/contextmap.h"
#include "helpsrc/helplines.h"
#include "platform/system.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// How often the path may change under the run before it gives up: each
// change is someone else's doing, and each look is checked afresh.
constexpr int mostLooks = 64;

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

    [[noreturn]] void cannotOpen() const
    {
        fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
    }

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

    // Opens for writing the file that was found and checked as `found`: the
    // file opened must be that one, or the path has changed meanwhile.
    OpenedOutput openChecked(const FoundOutput& found) const
    {
        OpenedOutput opened = openForWriting(outName, found);
        // A missing file that another took the name of first is looked at again.
        if (!opened.stream && found.kind != FoundKind::missing)
            cannotOpen();
        if (!isSameFile(opened.status.identity, found.status.identity) && found.status.identity.known)
            opened.stream.reset();
        return opened;
    }

    // A file that cannot be read to be checked first, by who it is alone:
    // checked as found, opened for writing, and checked again as opened.
    // False when the path changed on the way.
    bool openCheckedAgain(const FoundOutput& found, CheckedOutput& checked) const
    {
        checkWhoItIs(found.status);
        checked.opened = openChecked(found);
        if (!checked.opened.stream)
            return false;
        checkWhoItIs(checked.opened.status);
        return true;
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

    // One look at the path: what is there, checked; false when the path
    // changed on the way, for another look.
    bool look(CheckedOutput& checked) const
    {
        FoundOutput found = findOutput(outName);
        switch (found.kind) {
        case FoundKind::moved:
            return false;
        case FoundKind::unopenable:
            cannotOpen();
        case FoundKind::special:
            if (rules.contextMap)
                refuse("is no regular file, which a context map must be");
            if (rules.update)
                refuse("is no regular file, which --update needs to put a new one in its place");
            return openCheckedAgain(found, checked);
        case FoundKind::unreadable:
            if (!rules.force || rules.update)
                refuse("cannot be read to be checked");
            if (!openCheckedAgain(found, checked))
                return false;
            lock(checked.opened.stream.get());
            return pathStillNames(outName, checked.opened.status);
        case FoundKind::missing: {
            // An update has nothing to read here; but through a link that
            // leads to nothing yet, the file is made as a plain run makes
            // it, by an open that follows the link, and the next look
            // updates it, empty.
            if (rules.update && !isDanglingLink(outName)) {
                checked.old = std::move(found);
                return true;
            }
            checked.opened = openChecked(found);
            // Another file that took the path first is looked at as found.
            const FileStatus& created = checked.opened.status;
            if (!checked.opened.stream || !created.regular || created.regularSize != 0)
                return false;
            checkWhoItIs(created);
            if (rules.update)
                return false; // looked at again, as the empty file to update
            lock(checked.opened.stream.get());
            return pathStillNames(outName, created) && fileStatus(checked.opened.stream.get()).regularSize == 0;
        }
        case FoundKind::regular:
            break;
        }
        checkWhoItIs(found.status);
        checkNotAProgram(found);
        lock(found.reader.get());
        if (!pathStillNames(outName, found.status))
            return false;
        // Read again under the lock: the run that held it may have written.
        found.status = fileStatus(found.reader.get());
        checkNotAProgram(found);
        // An empty file holds no one's text; it is also what a link that
        // led to nothing yet gets on the way.
        if (rules.contextMap && !rules.force && found.status.regularSize != 0 &&
            !beginsContextMap(headOf(found, contextMapHeadBytes)))
            fail(ReportStream::errorStream, "Error: output file " + outName +
                                                " holds text that kvmenu did not write, exiting . . .\n"
                                                "Run kvmenu --force to write over it.\n");
        if (rules.update) {
            // Replaced, not written, it must still be a file that may be written.
            if (!mayWrite(outName))
                cannotOpen();
            if (!folderLetsReplace(placeOfFile(outName), found.status))
                refuse("cannot be replaced: its folder does not let kvmenu put a new file in its place");
            checked.old = std::move(found);
            return true;
        }
        if (!rules.force)
            refuseAuthorsText(found.reader.get());
        checked.opened = openChecked(found);
        if (!checked.opened.stream)
            return false;
        checked.opened.lockHolder = std::move(found.reader);
        return true;
    }
};

} // namespace

CheckedOutput openHelpSource(const std::string& outName, const FileStatus& input, const OutputRules& rules,
                             std::FILE* standardOutput, std::FILE* errorStream)
{
    const Door door{outName, input, rules, standardOutput, errorStream};
    for (int look = 0; look < mostLooks; ++look) {
        CheckedOutput checked;
        if (door.look(checked))
            return checked;
    }
    door.cannotOpen();
}
