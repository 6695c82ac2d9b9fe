// The entry of kvmenu in a web page: one run of the very run sequence that
// the command line runs, on files of the in-memory file system that the
// page fills and reads. The console streams are files too, so that the page
// gets their exact bytes; so is the run's outline, the menus and their
// entries, from which the page draws the tree.
#include "helpsrc/contextmap.h"
#include "program/run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <string>
#include <vector>

namespace {

// The outline as records of fields, each field ended by a NUL (a resource
// name that holds one has it as a space):
//   menu NUMBER LABEL INDEX_TOPIC  (INDEX_TOPIC empty: skipped)
//   entry DEPTH COMMAND_ID TOPIC   (the menu's entries, in order)
//   kept TOPIC                     (an update's kept topics)
std::string outlineBytes(const RunOutline& outline)
{
    std::string bytes;
    const auto field = [&bytes](std::string_view text) {
        bytes += text;
        bytes += '\0';
    };
    const auto number = [&field](std::int64_t value) {
        char digits[24];
        field(std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)));
    };
    for (const OutlineMenu& menu : outline.menus) {
        field("menu");
        number(menu.number);
        std::string label = menu.label;
        std::replace(label.begin(), label.end(), '\0', ' ');
        field(label);
        field(menu.indexTopicId);
        for (const OutlineEntry& entry : menu.entries) {
            field("entry");
            number(entry.depth);
            number(entry.commandId);
            field(entry.topicId);
        }
    }
    for (const std::string& id : outline.keptTopicIds) {
        field("kept");
        field(id);
    }
    return bytes;
}

} // namespace

extern "C" {

// Runs `kvmenu input` in the current directory, or `kvmenu --update input
// oldHelpSource` when `oldHelpSource` is not empty, with `--map` when `map`
// is not 0, standard output written to `standardOutputPath`, the error
// stream to `errorStreamPath`, and the run's outline to `outlinePath` unless
// that is empty (keeping the outline makes a run of a large program take
// about twice as long). Returns the exit status, or 2 when a console file
// cannot be made.
int kvmenuRun(const char* input, const char* oldHelpSource, int map, const char* standardOutputPath,
              const char* errorStreamPath, const char* outlinePath)
{
    std::FILE* standardOutput = std::fopen(standardOutputPath, "wb");
    std::FILE* errorStream = std::fopen(errorStreamPath, "wb");
    int status = 2;
    RunOutline outline;
    if (standardOutput != nullptr && errorStream != nullptr) {
        std::vector<const char*> arguments{"kvmenu"};
        if (map != 0)
            arguments.push_back("--map");
        if (oldHelpSource[0] != '\0')
            arguments.push_back("--update");
        arguments.push_back(input);
        if (oldHelpSource[0] != '\0')
            arguments.push_back(oldHelpSource);
        const int count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        status = runKvmenu(count, arguments.data(), standardOutput, errorStream,
                           outlinePath[0] != '\0' ? &outline : nullptr);
    }
    if (standardOutput != nullptr)
        std::fclose(standardOutput);
    if (errorStream != nullptr)
        std::fclose(errorStream);
    if (std::FILE* file = outlinePath[0] != '\0' ? std::fopen(outlinePath, "wb") : nullptr) {
        // One write: a write through the stream for each field took BIG's
        // run a tenth of a second longer.
        const std::string bytes = outlineBytes(outline);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return status;
}

// The name of the context map beside the help source `helpSource`, as a
// run names it; valid until the next call.
const char* kvmenuMapName(const char* helpSource)
{
    static std::string name;
    name = contextMapName(helpSource);
    return name.c_str();
}

} // extern "C"
