// What the process itself needs before a run: standard streams that are
// safe to write and written as bytes, write failures (a full disk, a file
// size limit, a closed pipe) that are reported instead of fatal, and its
// arguments as the user meant them.
#pragma once

#include <string>
#include <vector>

// Returns false when the process cannot be made ready (no null device to
// stand in for a closed standard stream); nothing may be opened then.
bool prepareProcess();

// The program's arguments, its name first, with the patterns expanded.
// Elsewhere the shell expands them; cmd and PowerShell hand a native
// Windows program its arguments as typed, `*.EXE` included. There each
// argument with "*" or "?" stands for the names in its folder that match
// it (as the system matches them), in the folder's order, less the
// running program itself (`kvmenu.exe -d help *.EXE` in kvmenu's own
// folder reads the other programs); a pattern that matches nothing else
// stays as typed.
std::vector<std::string> programArguments(int argc, char** argv);
