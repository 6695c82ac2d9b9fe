// The one writer of text: every line the program writes, to the help source
// or to the console, ends in CR LF on every platform. Streams are opened in
// binary mode so that no C runtime adds a line end of its own.
#pragma once

#include <cstdio>
#include <string_view>

// Writes `text`, turning each "\n" into CR LF. Write errors stay in the
// stream's error flag for whoever closes it.
void writeText(std::FILE* stream, std::string_view text);
