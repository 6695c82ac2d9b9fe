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

// 1 for the bytes that the identifier form keeps, 0 for the others.
constexpr std::array<unsigned char, 256> keptInIdentifier = [] {
    std::array<unsigned char, 256> kept{};
    for (std::size_t c = 0; c < kept.size(); ++c)
        kept[c] = byteClasses[c] == letterOrDigit ? 1 : 0;
    return kept;
}();

// The longest title form of a text of n bytes is 4n: a tab becomes four spaces.
constexpr std::size_t maxTitleGrowth = 4;

// Every byte is stored, and the position moves on past the kept ones only:
// no branch per byte.
char* writeTopicName(std::string_view topicName, char* out)
{
#pragma GCC unroll 4
    for (char c : topicName) {
        *out = c;
        out += keptInIdentifier[static_cast<unsigned char>(c)];
    }
    return out;
}

// `ampCount` is 1 while an ampersand waits for the next byte. Tabs and line
// breaks leave it waiting.
char* writeTitle(std::string_view topicName, char* out)
{
    int ampCount = 0;
#pragma GCC unroll 4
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

} // namespace

// Both make room for the longest result, fill it through a pointer and cut it
// to length: the output keeps its room from call to call, so a reused one
// grows only for a longer text than it held before.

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
