// Naming the output after the input.
#pragma once

#include <string>
#include <string_view>

// The last path component of `fileName` without its last extension. Only the
// backslash separates directories: a forward slash or a drive's colon stays in
// the name, so "SUB.D/EDIT" gives "SUB". Letter case is kept.
std::string baseFileName(std::string_view fileName);

// The help source name for an input named on its own: the base name with
// ".kvh", in the current directory.
std::string defaultOutputName(std::string_view inputName);
