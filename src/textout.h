// The one writer of text: every line the program writes, to the help source
// or to the console, ends in CR LF on every platform. Streams are opened in
// binary mode so that no C runtime adds a line end of its own.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// Writes `text`, turning each "\n" into CR LF. For messages. Write errors
// stay in the stream's error flag for whoever closes it.
void writeText(std::FILE* stream, std::string_view text);

// Appends one line to `text`: the parts in order, then CR LF. For the help
// source, which is built a topic at a time and written with writeLines.
void appendLine(std::string& text, std::initializer_list<std::string_view> parts);

// Writes text made by appendLine, as it stands.
void writeLines(std::FILE* stream, std::string_view text);
