// A batch: every file name an input, each one whole run of its own, the
// help sources in one folder.
#pragma once

#include "program/run.h"

#include <string>
#include <vector>

// Runs each of `inputs` in order into its help source in `folder` (made
// when missing, one level), with `options`, and says after the last, when
// there was more than one, how many were written and how many failed. Each
// input's headers are checked before its output is opened. A
// folder that is none, or cannot be made, ends the batch before any input
// is read. Returns 0 only when every input succeeded.
int runBatch(const std::string& folder, const std::vector<std::string>& inputs, const RunOptions& options,
             const Console& console);
