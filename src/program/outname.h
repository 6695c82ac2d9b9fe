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

// The help source of the input `inputName` in a batch that writes into
// `folder`: the input's own file name, after its last slash or backslash,
// less its extension, from its last dot on unless that dot begins the name,
// then ".kvh", in `folder`. "in/EDIT.EXE", "C:\APPS\EDIT.EXE" and
// "sub.d/EDIT" all give EDIT.kvh; "./.hidden" gives .hidden.kvh.
std::string outputInFolder(std::string_view folder, std::string_view inputName);
