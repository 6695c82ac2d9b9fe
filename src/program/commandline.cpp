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
        if (word == "--force")
            line.force = true;
        else if (word == "--update")
            line.update = true;
        else
            break;
    }
    for (; at < argc; ++at)
        line.files.emplace_back(argv[at]);
    if (line.files.empty() || (line.force && line.update))
        line.action = CommandLine::Action::usage;
    return line;
}
