/*
 * Gathers the banner in memory and hands it over in one write.
 */
#include "helpsrc/kvheader.h"

#include "base/textout.h"

#include <string>

void printKVHeader(OutFile& durudeFile)
{
    std::string banner;
    for (std::string_view line : kvHeader)
        appendLine(banner, line);
    // Two empty lines end the banner.
    appendLine(banner, {});
    appendLine(banner, {});
    durudeFile.write(banner);
}
