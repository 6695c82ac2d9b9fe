// libFuzzer target: `kvmenu --update` in process, the fuzzer's bytes as the
// old help source and a sample program as the input. It checks what every
// update must give: nothing of the author's lost (every line that is none
// of kvmenu's is in the new file), CR LF line ends, and the same bytes
// again from a second update.
#include "helpsrc/helplines.h"
#include "program/run.h"
#include "scratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One update of `output`; its exit status.
int update(const std::string& input, const std::string& output)
{
    std::FILE* standardOutput = std::fopen("/dev/null", "wb");
    std::FILE* errorStream = std::fopen("/dev/null", "wb");
    const char* argv[] = {"kvmenu", "--update", input.c_str(), output.c_str(), nullptr};
    const int status = runKvmenu(4, argv, standardOutput, errorStream);
    std::fclose(standardOutput);
    std::fclose(errorStream);
    return status;
}

// The bodies of the lines of `text` that are the author's by their look.
std::vector<std::string> authorsLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    HelpLineReader reader(file);
    HelpLine line;
    while (reader.next(line)) {
        if (kindOfLine(line) == authorsLine && !(line.end == HelpLine::End::none && beginsKvmenuLine(line)))
            lines.push_back(line.whole() ? line.head : std::string());
    }
    std::fclose(file);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string program = readAll(DORERE_FUZZ_PROGRAM);
    const std::string input = scratchDirectory() + "/IN.EXE";
    const std::string output = scratchDirectory() + "/OUT.kvh";
    writeAll(input, program);
    const std::string old(reinterpret_cast<const char*>(data), size);
    writeAll(output, old);

    const int status = update(input, output);
    const std::string first = readAll(output);
    if (status != 0) {
        check(old.compare(0, 2, "MZ") == 0, "only a program is refused");
        check(first == old, "a refused update leaves the file as it was");
        return 0;
    }
    check(first.size() >= 2 && first.compare(first.size() - 2, 2, "\r\n") == 0, "the new file ends with a line end");
    std::vector<std::string> newLines;
    for (std::size_t start = 0; start < first.size();) {
        const std::size_t end = first.find("\r\n", start);
        check(end != std::string::npos, "every line of the new file ends in CR LF");
        check(first.find('\n', start) == end + 1, "no line of the new file ends in LF alone");
        newLines.push_back(first.substr(start, end - start));
        start = end + 2;
    }
    // Every line of the author's, as often as the old file holds it (a topic
    // kept at the end moves its lines there, so the order is the topics').
    std::map<std::string, long> counts;
    for (const std::string& line : newLines)
        ++counts[line];
    writeAll(scratchDirectory() + "/OLD.kvh", old);
    for (const std::string& line : authorsLines(scratchDirectory() + "/OLD.kvh"))
        check(--counts[line] >= 0, "every line of the author's is in the new file");
    check(update(input, output) == 0 && readAll(output) == first, "a second update gives the same bytes");
    return 0;
}
