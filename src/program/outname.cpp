#include "program/outname.h"

std::string baseFileName(std::string_view fileName)
{
    const std::size_t lastBackslash = fileName.rfind('\\');
    const std::string_view name = lastBackslash == std::string_view::npos ? fileName : fileName.substr(lastBackslash + 1);
    const std::size_t lastDot = name.rfind('.');
    return std::string(name.substr(0, lastDot));
}

std::string defaultOutputName(std::string_view inputName)
{
    return baseFileName(inputName) + ".kvh";
}
