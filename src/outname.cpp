/*
 * Builds the default output name from the input's, less its folder.
 */
#include "outname.h"

std::string baseFileName(std::string_view fileName)
{
    const std::size_t slash = fileName.rfind('\\');
    const std::string_view namePtr = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // Searched only behind the last backslash, so a folder's dots don't count: A.B\C gives C,
    // A.B.EXE gives A.B.
    const std::size_t dotPtr = namePtr.rfind('.');
    if (dotPtr == std::string_view::npos)
        return std::string(namePtr);
    const std::size_t nameLen = dotPtr;
    return std::string(namePtr.substr(0, nameLen));
}

std::string defaultOutputName(std::string_view inputName)
{
    return baseFileName(inputName) + ".kvh";
}
