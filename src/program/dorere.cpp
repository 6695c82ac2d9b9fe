// kvmenu: writes a DURUDE help source with one topic per menu entry of a
// 16-bit Windows executable.
#include "platform/process.h"
#include "program/run.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (!prepareProcess())
        return 1;
    const std::vector<std::string> arguments = programArguments(argc, argv);
    std::vector<const char*> argumentTexts;
    for (const std::string& argument : arguments)
        argumentTexts.push_back(argument.c_str());
    return runKvmenu(static_cast<int>(argumentTexts.size()), argumentTexts.data(), stdout, stderr);
}
