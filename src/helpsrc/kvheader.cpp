#include "helpsrc/kvheader.h"

#include "textout.h"

#include <string>

void printKVHeader(std::FILE* durudeFile)
{
    std::string banner;
    for (std::string_view line : kvHeader) {
        banner += line;
        banner += '\n';
    }
    banner += "\n\n";
    writeText(durudeFile, banner);
}
