// The entry of kvmenu in a web page: one run of the very run sequence that
// the command line runs, on files of the in-memory file system that the
// page fills and reads. The console streams are files too, so that the page
// gets their exact bytes; so is each menu's resource name or number, with
// which the page names the menus.
#include "helpsrc/contextmap.h"
#include "program/run.h"

#include <cstdio>
#include <string>
#include <vector>

extern "C" {

// Runs `kvmenu input` in the current directory, or `kvmenu --update input
// oldHelpSource` when `oldHelpSource` is not empty, with `--map` when `map`
// is not 0, standard output written to `standardOutputPath`, the error
// stream to `errorStreamPath`, and each menu's label (its resource name, or
// "#" and its number), in the menus' order, each ended by a NUL, to
// `menuLabelsPath`. Returns the exit status, or 2 when a console file
// cannot be made.
int kvmenuRun(const char* input, const char* oldHelpSource, int map, const char* standardOutputPath,
              const char* errorStreamPath, const char* menuLabelsPath)
{
    std::FILE* standardOutput = std::fopen(standardOutputPath, "wb");
    std::FILE* errorStream = std::fopen(errorStreamPath, "wb");
    int status = 2;
    std::vector<std::string> menuLabels;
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
        status = runKvmenu(count, arguments.data(), standardOutput, errorStream, &menuLabels);
    }
    if (standardOutput != nullptr)
        std::fclose(standardOutput);
    if (errorStream != nullptr)
        std::fclose(errorStream);
    if (std::FILE* labels = std::fopen(menuLabelsPath, "wb")) {
        for (const std::string& label : menuLabels)
            std::fwrite(label.c_str(), 1, label.size() + 1, labels);
        std::fclose(labels);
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
