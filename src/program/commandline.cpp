#include "program/commandline.h"

#include <string_view>

namespace {

// A language id as typed: decimal digits, or "0x" (or "0X") and hexadecimal
// digits, at most 0xFFFF. None for anything else.
std::optional<std::uint16_t> languageId(std::string_view word)
{
    unsigned base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    if (word.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (const char c : word) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    bool badLanguage = false; // the last --language named no valid id
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view word = argv[at];
        if (word == "--") {
            ++at;
            break;
        }
        if (word == "--help" || word == "-h") {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (word == "--version") {
            line.action = CommandLine::Action::version;
            return line;
        }
        if (word == "--force") {
            line.force = true;
        } else if (word == "--update") {
            line.update = true;
        } else if (word == "-q" || word == "--quiet") {
            line.quiet = true;
        } else if (word == "--no-shortcuts") {
            line.noShortcuts = true;
        } else if (word == "--map") {
            line.map = true;
        } else if (word == "-d" || word == "--output-dir") {
            // The folder is the next word, whatever it looks like.
            if (++at == argc) {
                line.action = CommandLine::Action::usage;
                return line;
            }
            line.outputDir = argv[at];
        } else if (word == "--language") {
            // The id is the next word, whatever it looks like; the last
            // one given counts.
            if (++at == argc) {
                line.action = CommandLine::Action::usage;
                return line;
            }
            line.language = languageId(argv[at]);
            badLanguage = !line.language;
        } else {
            break;
        }
    }
    for (; at < argc; ++at)
        line.files.emplace_back(argv[at]);
    if (line.files.empty() || (line.force && line.update) || badLanguage)
        line.action = CommandLine::Action::usage;
    return line;
}
