#include "helpsrc/cleaning.h"

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

char* writeTopicName(std::string_view topicName, char* out)
{
    for (char c : topicName) {
        *out = c;
        out += isAsciiLetterOrDigit(c) ? 1 : 0;
    }
    return out;
}

char* writeTitle(std::string_view topicName, char* out)
{
    // 1 while an ampersand waits for the next byte. Tabs and line breaks
    // leave it waiting.
    int ampCount = 0;
    for (char c : topicName) {
        switch (c) {
        case '\t':
            out[0] = out[1] = out[2] = out[3] = ' ';
            out += 4;
            break;
        case '\n':
        case '\r':
            *out++ = ' ';
            break;
        case '&':
            if (ampCount == 1)
                *out++ = '&';
            ampCount = 1 - ampCount;
            break;
        default:
            *out++ = c;
            ampCount = 0;
            break;
        }
    }
    return out;
}

// Both size the result for the longest it can be, fill it through a pointer
// and cut it to length: one allocation at most, no growth byte by byte.

std::string& goodTopicName(std::string_view topicName, std::string& output)
{
    output.resize(topicName.size());
    output.resize(static_cast<std::size_t>(writeTopicName(topicName, output.data()) - output.data()));
    return output;
}

std::string& goodTitle(std::string_view topicName, std::string& output)
{
    output.resize(maxTitleGrowth * topicName.size());
    output.resize(static_cast<std::size_t>(writeTitle(topicName, output.data()) - output.data()));
    return output;
}
