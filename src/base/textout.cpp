#include "base/textout.h"

void writeText(std::FILE* stream, std::string_view text)
{
    // Converted in a buffer of its own, so that an unbuffered stream such as
    // the error stream sees one write for a message, not one per line, and
    // so that a message still reaches the console when no memory is left.
    char converted[4096];
    std::size_t used = 0;
    for (const char c : text) {
        if (used + 2 > sizeof converted) {
            std::fwrite(converted, 1, used, stream);
            used = 0;
        }
        if (c == '\n') {
            converted[used++] = lineEnd[0];
            converted[used++] = lineEnd[1];
        } else {
            converted[used++] = c;
        }
    }
    std::fwrite(converted, 1, used, stream);
    std::fflush(stream);
}

void appendLine(std::string& text, std::string_view line)
{
    text.append(line);
    text.append(lineEnd);
}
