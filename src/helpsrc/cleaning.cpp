#include "helpsrc/cleaning.h"

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string& goodTopicName(std::string_view topicName, std::string& output)
{
    output.clear();
    for (char c : topicName) {
        if (isAsciiLetterOrDigit(c))
            output.push_back(c);
    }
    return output;
}

std::string& goodTitle(std::string_view topicName, std::string& output)
{
    output.clear();
    // 1 while an ampersand waits for the next byte. Tabs and line breaks
    // leave it waiting.
    int ampCount = 0;
    for (char c : topicName) {
        switch (c) {
        case '\t':
            output.append(4, ' ');
            break;
        case '\n':
        case '\r':
            output.push_back(' ');
            break;
        case '&':
            if (ampCount == 1)
                output.push_back('&');
            ampCount = 1 - ampCount;
            break;
        default:
            output.push_back(c);
            ampCount = 0;
            break;
        }
    }
    return output;
}
