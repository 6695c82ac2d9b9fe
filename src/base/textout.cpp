#include "base/textout.h"

void writeText(std::FILE* stream, std::string_view text)
{
    // Converted whole, so that an unbuffered stream such as the error stream
    // sees one write, not one per line.
    std::string converted;
    converted.reserve(text.size() + text.size() / 8 + 2);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            converted.append(text.substr(start));
            break;
        }
        converted.append(text.substr(start, end - start));
        converted.append(lineEnd);
        start = end + 1;
    }
    std::fwrite(converted.data(), 1, converted.size(), stream);
}

void appendLine(std::string& text, std::string_view line)
{
    text.append(line);
    text.append(lineEnd);
}
