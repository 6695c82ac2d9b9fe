#include "helpsrc/cleaning.h"

#include <array>

namespace {

// What each byte is to the two rules, looked up rather than compared: the
// cleaning of menu texts is a good part of the run's work.
enum ByteClass : unsigned char { plainByte, letterOrDigit, specialByte };

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool special = c == '\t' || c == '\n' || c == '\r' || c == '&';
        classes[static_cast<std::size_t>(c)] = letter ? letterOrDigit : special ? specialByte : plainByte;
    }
    return classes;
}();

ByteClass classOf(char c)
{
    return static_cast<ByteClass>(byteClasses[static_cast<unsigned char>(c)]);
}

// The longest display form of a text of n bytes is 4n: a tab becomes four spaces.
constexpr std::size_t maxTitleGrowth = 4;

char* writeTopicName(std::string_view topicName, char* out)
{
    for (char c : topicName) {
        *out = c;
        out += classOf(c) == letterOrDigit ? 1 : 0;
    }
    return out;
}

// `ampCount` is 1 while an ampersand waits for the next byte. Tabs and line
// breaks leave it waiting.
char* writeTitle(std::string_view topicName, char* out, int& ampCount)
{
    for (char c : topicName) {
        if (classOf(c) != specialByte) {
            *out++ = c;
            ampCount = 0;
            continue;
        }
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
        }
    }
    return out;
}

// Both rules clean a text a slice at a time into a buffer of their own and
// append each slice's result to the output: no byte of it is written twice,
// and a menu text, at most a few hundred bytes, is one slice.
constexpr std::size_t sliceSize = 256;

} // namespace

std::string& goodTopicName(std::string_view topicName, std::string& output)
{
    output.clear();
    char cleaned[sliceSize];
    for (std::size_t at = 0; at < topicName.size(); at += sliceSize) {
        const char* end = writeTopicName(topicName.substr(at, sliceSize), cleaned);
        output.append(cleaned, static_cast<std::size_t>(end - cleaned));
    }
    return output;
}

std::string& goodTitle(std::string_view topicName, std::string& output)
{
    output.clear();
    // A slice may end inside "&&"; the pending ampersand carries over.
    char cleaned[maxTitleGrowth * sliceSize];
    int ampCount = 0;
    for (std::size_t at = 0; at < topicName.size(); at += sliceSize) {
        const char* end = writeTitle(topicName.substr(at, sliceSize), cleaned, ampCount);
        output.append(cleaned, static_cast<std::size_t>(end - cleaned));
    }
    return output;
}
