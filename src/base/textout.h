// The one writer of line ends: every line the program writes, to the help
// source or to the console, ends in CR LF on every platform. Streams are
// opened in binary mode so that no C runtime adds a line end of its own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The line end of every line written.
inline constexpr std::string_view lineEnd = "\r\n";

// Writes `text` to a console stream, turning each "\n" into CR LF, and
// flushes the stream. So neither console stream holds a line back while the
// other is written: sent to one file (`> log 2>&1`), they keep the order of
// the run. Takes no memory of the heap. Write errors stay in the stream's
// error flag, which the run reads at its end.
void writeText(std::FILE* stream, std::string_view text);

// Appends `line` and its line end to `text`.
void appendLine(std::string& text, std::string_view line);
