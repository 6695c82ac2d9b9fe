// An older help source brought up to date: kvmenu's lines are made afresh,
// and every line of the author's is put back where it stood among them.
//
// Both files are read as parts: the lines before the first topic, then
// each topic from its "/topic" line to the next one. A topic of the old
// file is matched with the topic of the new one that has its identifier;
// where topics share an identifier, by their count among them (the second
// topic named X of the old file with the second of the new one). Inside a
// part, the new lines are lined up with old lines of the same text:
// - first the lines that say which line of a topic they are (its title,
//   its links, "/endtopic"), in the new part's order, each the first one
//   after the one before that leaves room for the rows it belongs with;
//   else one of the same row (a changed title, a link to the same topic
//   with another text); and a link that the old part has only further up
//   (its entry moved) wherever it stands, one in a whole link group first;
// - then the rows alike wherever they stand (empty lines, "    /para",
//   "    /endpara"), each beside the line of its own block: kvmenu ends
//   every block of rows (the banner, a paragraph, a link's group) with an
//   empty line, and a row is looked for on the side of the block's
//   landmark where it stands in the new part; as many of a block's rows as
//   can be, so that one changed line does not throw the rest out.
// The old lines left over are the author's, each after the new line that
// the lined-up line before it became. Only kvmenu's own leftovers go: the
// heading of kept topics and the empty line under it, a last line cut
// short, the link group of an entry that is gone (to a topic below that
// the old file has and the new one does not) where it stands whole among
// kvmenu's lines, and the empty line that ended a part before the topic
// after it. A UTF-8 byte order mark before the first line is the author's
// and stays first.
//
// Every new line finds its old line where the author only added lines, so
// an update with the same program gives the author's file back, and a
// second update gives the same bytes.
//
// A topic of the old file that is not kvmenu's alone (a line of the
// author's, its lines in an order kvmenu does not write, or an identifier
// that kvmenu does not make) and whose identifier is gone is kept whole at
// the end, below one heading line.
#pragma once

#include "base/outfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A topic of the old file.
struct OldTopic {
    std::string id; // whole, however long its line
    // From its "/topic" line to the next topic, or to the end of the file.
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool authored = false; // not kvmenu's alone
    bool placed = false;   // matched with a topic of the new file
};

struct AuthorsText {
    // A UTF-8 byte order mark that an editor put first: the author's, kept
    // first; the lines start after it.
    std::string byteOrderMark;
    std::int64_t topicsStart = 0; // where the lines before the first topic end
    std::vector<OldTopic> topics; // in the file's order
};

// Finds the parts of the help source `old`, read from its start, and which
// of its topics hold the author's text. False when the system failed a read.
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
