/*
 * Output names are worked out from the text of the paths alone, by one rule for a lone input and
 * another for a batch's folder.
 */
#include "program/outname.h"

#include "platform/system.h"

std::string baseFileName(std::string_view fileName)
{
    const std::size_t lastBackslash = fileName.rfind('\\');
    const std::string_view name = lastBackslash == std::string_view::npos ? fileName : fileName.substr(lastBackslash + 1);
    const std::size_t lastDot = name.rfind('.');
    // Without a dot, lastDot is npos and the whole name is kept; ".hidden" gives an empty name.
    return std::string(name.substr(0, lastDot));
}

std::string defaultOutputName(std::string_view inputName)
{
    return baseFileName(inputName) + ".kvh";
}

std::string outputInFolder(std::string_view folder, std::string_view inputName)
{
    const std::size_t lastSeparator = inputName.find_last_of("/\\");
    const std::string_view name = lastSeparator == std::string_view::npos ? inputName : inputName.substr(lastSeparator + 1);
    const std::size_t lastDot = name.rfind('.');
    const std::string_view base = lastDot == 0 || lastDot == std::string_view::npos ? name : name.substr(0, lastDot);
    // The folder as given, with the system's own separator after it unless
    // it ends in one already.
    const char separator = windowsBuild ? '\\' : '/';
    // The colon counts on Windows so that "C:" gives "C:EDIT.kvh", in that drive's current
    // directory, not its root.
    const std::string_view separators = windowsBuild ? "/\\:" : "/";
    std::string path(folder);
    // An empty folder gets no separator, which would make the path start at the root; back() also
    // needs a character.
    if (!path.empty() && separators.find(path.back()) == std::string_view::npos)
        path += separator;
    return path + std::string(base) + ".kvh";
}
