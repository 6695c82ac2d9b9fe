#include "helpsrc/kvheader.h"

#include "textout.h"

#include <string>

void printKVHeader(std::FILE* durudeFile)
{
    std::string banner;
    for (std::string_view line : kvHeader)
        appendLine(banner, {line});
    appendLine(banner, {});
    appendLine(banner, {});
    writeLines(durudeFile, banner);
}
