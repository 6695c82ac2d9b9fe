// The entry of kvmenu in a web page: one run of the very run sequence that
// the command line runs, on files of the in-memory file system that the
// page fills and reads. The console streams are files too, so that the page
// gets their exact bytes.
#include "program/run.h"

#include <cstdio>

extern "C" {

// Runs `kvmenu input` in the current directory, standard output written to
// `standardOutputPath` and the error stream to `errorStreamPath`. Returns
// the exit status, or 2 when a console file cannot be made.
int kvmenuRun(const char* input, const char* standardOutputPath, const char* errorStreamPath)
{
    std::FILE* standardOutput = std::fopen(standardOutputPath, "wb");
    std::FILE* errorStream = std::fopen(errorStreamPath, "wb");
    int status = 2;
    if (standardOutput != nullptr && errorStream != nullptr) {
        const char* argv[] = {"kvmenu", input, nullptr};
        status = runKvmenu(2, argv, standardOutput, errorStream);
    }
    if (standardOutput != nullptr)
        std::fclose(standardOutput);
    if (errorStream != nullptr)
        std::fclose(errorStream);
    return status;
}

} // extern "C"
