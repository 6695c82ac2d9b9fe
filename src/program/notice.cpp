#include "program/notice.h"

#include "base/textout.h"

#include <string>

void printNotice(std::FILE* errorStream)
{
    std::string text;
    for (std::string_view entry : notice)
        text += entry;
    // The version goes where entry 0 says; no entry is ever used as a format.
    text.replace(text.find("%s"), 2, versionText);
    writeText(errorStream, text);
}
