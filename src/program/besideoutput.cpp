/*
 * Wraps the platform's beside-file calls so that a failure ends the run with a message naming the
 * output, and a return means success. A run makes the file with besideOutput, has an OutFile write
 * it through beginWritingBeside, and hands it to putInPlace once complete. Reading an old file is
 * different: wholeFile reports failure to its caller, which decides what to say.
 */
#include "program/besideoutput.h"

#include "base/failure.h"

#include <algorithm>
#include <cstdint>

[[noreturn]] void failToOpen(const std::string& outName)
{
    fail(ReportStream::errorStream, "Error could not open output file name " + outName + "\n");
}

[[noreturn]] void failToRead(const std::string& outName)
{
    fail(ReportStream::errorStream, "Error: output file " + outName + " cannot be read to be checked, exiting . . .\n");
}

BesideFile besideOutput(const std::string& place, bool replacing, const std::string& outName)
{
    // A file that takes the output's place is made once a run: the time
    // to remove what killed runs left.
    if (replacing)
        removeLeftovers(place);
    // Made after the removal, so the new file cannot be among those looked at.
    BesideFile file = makeBesideFile(place, replacing);
    if (!file.stream)
        failToOpen(outName);
    return file;
}

void beginWritingBeside(OutFile& out, const BesideFile& file, OutputBuffering buffering, const std::string& outName)
{
    // The file is const here, so it keeps its own stream, which putInPlace needs later.
    out.adopt(file, outName);
    if (!out.beginWriting(buffering))
        failToOpen(outName);
}

void putInPlace(BesideFile& made, const std::string& place, FoundOutput& old, const std::string& outName)
{
    // Only a file found as regular passes on its permission bits; any other kind gets those of a
    // new file.
    const unsigned permissions = old.kind == FoundKind::regular ? old.status.permissions : newFilePermissions();
    switch (replaceWith(made, place, permissions, old.reader, old.status)) {
    case Replacement::done:
        return;
    case Replacement::pathChanged:
        fail(ReportStream::errorStream, "Error: output file " + outName +
                                            " was changed by another program during the update, which leaves it as it "
                                            "is now, exiting . . .\n");
    case Replacement::attributesRefused:
        fail(ReportStream::errorStream, "Error: output file " + outName +
                                            " has an ACL or extended attributes that kvmenu cannot give the file that "
                                            "replaces it, exiting . . .\n");
    case Replacement::failed:
        failWritingOutput(outName);
    }
}

std::string otherNamesWarning(const FoundOutput& old, const std::string& outName)
{
    // A count of 0 means unknown, so it gives no warning, as 1 does.
    if (old.kind != FoundKind::regular || old.status.links < 2)
        return {};
    return "Warning: output file " + outName + " had " + std::to_string(old.status.links) +
           " names (hard links): the update gives this name a new file, and the others keep the old one\n";
}

std::optional<std::string> wholeFile(std::FILE* file)
{
    std::string bytes;
    if (!seekFile(file, 0))
        return std::nullopt;
    // Read straight into the string, sized once by the file's size.
    const std::int64_t size = fileStatus(file).regularSize;
    std::size_t got = 0;
    // The spare byte lets the end show without growing: for 10 bytes the buffer is 11, the first
    // read gives 10, the next asks for 1 and gets 0. It also keeps the buffer from being empty,
    // which doubling could never enlarge.
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)) + 1);
    std::size_t at = 0;
    while ((got = std::fread(bytes.data() + at, 1, bytes.size() - at, file)) > 0) {
        at += got;
        if (at == bytes.size())
            bytes.resize(2 * bytes.size());
    }
    bytes.resize(at);
    // A read of 0 bytes means end or error, and only ferror tells them apart.
    if (std::ferror(file) != 0 || !seekFile(file, 0))
        return std::nullopt;
    return bytes;
}

