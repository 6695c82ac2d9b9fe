// An older help source brought up to date: kvmenu's lines are made afresh,
// and every line of the author's is put back where it stood among them.
//
// Both files are read as parts: the lines before the first topic, then
// each topic from its "/topic" line to the next one. A topic of the old
// file is matched with the topic of the new one that has its identifier;
// where topics share an identifier, by their count among them (the second
// topic named X of the old file with the second of the new one). Inside a
// part, the old lines are lined up with the new ones in order: first the
// lines that say which line of a topic they are (its title, its links,
// "/endtopic"), the same text where there is one and else the same row
// (a changed title, a link to the same topic with another text), then the
// lines between them that are alike wherever they stand (empty lines,
// "    /para", "    /endpara") where they are the same. A line of the old
// file left over is the author's, and follows the new line that its last
// lined-up line became; only kvmenu's own leftovers go: the link group of
// an entry that is gone, the heading of kept topics with the empty lines
// under it, and the empty lines that end a part (they stood before the
// topic that followed it).
//
// A topic of the old file that is not kvmenu's alone (a line of the
// author's, or its lines in an order kvmenu does not write) and whose
// identifier is gone is kept whole at the end, below one heading line.
#pragma once

#include "base/outfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A topic of the old file that holds the author's text.
struct AuthoredTopic {
    std::string id;
    bool idWhole = true; // false for a line too long to be kvmenu's: it matches no topic
    std::uint32_t occurrence = 0;
    // From its "/topic" line to the next topic, or to the end of the file.
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool placed = false;
};

struct AuthorsText {
    std::int64_t topicsStart = 0; // where the lines before the first topic end
    std::vector<AuthoredTopic> topics; // in the file's order
};

// Finds where the author's text of the help source `old` is, read from its
// start. False when the system failed a read.
bool collectAuthorsText(std::FILE* old, AuthorsText& text);

struct UpdateResult {
    bool readFailed = false;
    // The identifiers of the topics kept at the end, in their order.
    std::vector<std::string> keptIds;
};

// Writes to `out` the help source `fresh` (kvmenu's own, read from its
// start) with the author's text of `old` (none when null), as `text` finds
// it, put back.
UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out);
