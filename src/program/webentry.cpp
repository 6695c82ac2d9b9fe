// The entry of kvmenu in a web page: one run of the very run sequence that
// the command line runs, on files of the in-memory file system that the
// page fills and reads. The console streams are files too, so that the page
// gets their exact bytes; so is each menu's resource name or number, with
// which the page names the menus.
#include "program/run.h"

#include <cstdio>
#include <string>
#include <vector>

extern "C" {

// Runs `kvmenu input` in the current directory, or `kvmenu --update input
// oldHelpSource` when `oldHelpSource` is not empty, standard output written to
// `standardOutputPath`, the error stream to `errorStreamPath`, and each
// menu's label (its resource name, or "#" and its number), in the menus'
// order, each ended by a NUL, to `menuLabelsPath`. Returns the exit status,
// or 2 when a console file cannot be made.
int kvmenuRun(const char* input, const char* oldHelpSource, const char* standardOutputPath,
              const char* errorStreamPath, const char* menuLabelsPath)
{
    std::FILE* standardOutput = std::fopen(standardOutputPath, "wb");
    std::FILE* errorStream = std::fopen(errorStreamPath, "wb");
    int status = 2;
    std::vector<std::string> menuLabels;
    if (standardOutput != nullptr && errorStream != nullptr) {
        const bool update = oldHelpSource[0] != '\0';
        const char* plain[] = {"kvmenu", input, nullptr};
        const char* updating[] = {"kvmenu", "--update", input, oldHelpSource, nullptr};
        status = update ? runKvmenu(4, updating, standardOutput, errorStream, &menuLabels)
                        : runKvmenu(2, plain, standardOutput, errorStream, &menuLabels);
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

} // extern "C"
