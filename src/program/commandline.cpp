#include "program/commandline.h"

#include <string_view>

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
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
        } else if (word == "-d" || word == "--output-dir") {
            // The folder is the next word, whatever it looks like.
            if (++at == argc) {
                line.action = CommandLine::Action::usage;
                return line;
            }
            line.outputDir = argv[at];
        } else {
            break;
        }
    }
    for (; at < argc; ++at)
        line.files.emplace_back(argv[at]);
    if (line.files.empty() || (line.force && line.update))
        line.action = CommandLine::Action::usage;
    return line;
}
