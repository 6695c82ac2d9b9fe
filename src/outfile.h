// Opening and closing the help source.
//
// The file is created, or truncated when it exists, as it is opened, before
// anything is written: whatever a run leaves behind, however it ends, is a
// prefix of what the run would have written in full, and never mixes in the
// tail of an older output.
#pragma once

#include <cstdio>
#include <string>

// The stream, or none when the file cannot be opened or created.
std::FILE* openOutput(const std::string& path);

// Flushes and closes. False when any byte did not reach the file.
bool closeOutput(std::FILE* durudeFile);
