// An older help source brought up to date: the author's lines are found by
// where they stand among kvmenu's lines, and put back in the same places of
// a help source that kvmenu has just written afresh.
//
// Where a line stands: in the part before the first topic, or in a topic,
// known by its identifier and, for an identifier held by more than one
// topic, by its count among them (the second topic named X of the old file
// is the second of the new one); inside the topic, in its head (from
// "/topic" to its first link), in the group of one of its links (the link's
// "/para" to the next link, known by the linked identifier and its count
// among the topic's links), or in its end (from "/endtopic" to the next
// topic); there, after the n-th of kvmenu's lines of the same text or kind
// ("    /endpara" or a title row, say), or before them all. An author's line
// whose place has no such line in the new file follows the part's other
// lines; one whose link is gone goes just before the topic's "/endtopic".
// A topic holding author's lines whose identifier is gone is kept whole at
// the end, below one heading line.
#pragma once

#include "base/outfile.h"
#include "helpsrc/helplines.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// After which of kvmenu's lines of its part an author's line stands: the
// `occurrence`-th line of `kind`, or the part's start for authorsLine.
struct LineAnchor {
    LineKind kind = authorsLine;
    std::uint32_t occurrence = 0;
    bool operator==(const LineAnchor&) const = default;
};

// One author's line of the old file: where its body is, without its line end.
struct AuthorsLine {
    LineAnchor anchor;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool placed = false;
};

// The author's lines of one part, in the file's order.
using AuthorsPart = std::vector<AuthorsLine>;

struct AuthorsLink {
    std::string id;
    std::uint32_t occurrence = 0;
    AuthorsPart lines;
};

// A topic of the old file that holds author's lines.
struct AuthoredTopic {
    std::string id;
    bool idWhole = true; // false for a line too long to be kvmenu's: it matches no topic
    std::uint32_t occurrence = 0;
    // From its "/topic" line to the next topic, or to the end of the file.
    std::int64_t start = 0;
    std::int64_t end = 0;
    AuthorsPart head;
    std::vector<AuthorsLink> links;
    AuthorsPart tail; // from "/endtopic" on
    bool placed = false;
};

struct AuthorsText {
    AuthorsPart beforeTopics;
    std::vector<AuthoredTopic> topics; // in the file's order
};

// The author's lines of the help source `old`, read from its start. False
// when the system failed a read.
bool collectAuthorsText(std::FILE* old, AuthorsText& text);

struct UpdateResult {
    bool readFailed = false;
    // The identifiers of the topics kept at the end, in their order.
    std::vector<std::string> keptIds;
};

// Writes to `out` the help source `fresh` (kvmenu's own, read from its
// start) with every author's line of `text`, read from `old`, put back.
UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out);
