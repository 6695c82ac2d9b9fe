// One run of kvmenu, from the notice to the final message.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs kvmenu on the command line `argv` (argv[1] the input, argv[2] the
// optional output path), with console streams `standardOutput` and
// `errorStream`. Returns the exit status: 0 on success, 1 after a failure
// report. Every failure is reported here, once; nothing ends the process.
// `menuLabels`, when given, receives each menu's resource name, or its
// number as "#N", in the menus' order.
int runKvmenu(int argc, const char* const* argv, std::FILE* standardOutput, std::FILE* errorStream,
              std::vector<std::string>* menuLabels = nullptr);
