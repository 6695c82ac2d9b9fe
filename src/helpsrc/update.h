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
// A rebuilt program may list the same menus in another order, which
// changes every identifier (N_P_T) in its N alone. So before topics are
// matched, the menu numbers of the old file are matched with those of the
// new one by what their topics are: P_T, the identifier with its number
// taken off (MENU_INDEX for a menu's index topic), leaving out the topics
// kept at the end by an earlier update, which are no entries now.
// - An old menu M is a new menu M' whose topics are exactly M's. When
//   several are, M keeps its own number if it is one of them, else takes
//   the lowest one that no other old menu has kept or taken (old menus
//   taking theirs from the lowest number on).
// - M moves to M' only if the old menu M' does not still hold its number:
//   it moves itself, or some of its topics are not among those of the new
//   M' (it is gone, or has changed). So a menu that merely grew to be what
//   another menu was stays where it is.
// - Every other old menu keeps its number, and its topics are matched by
//   their identifiers; unless a menu moves to that number: it is then a
//   menu that is gone, and its topics are matched with none.
// The topics of a menu that moved to M' are matched, and their lines lined
// up, as if their identifiers (and those of the links in them) had M';
// every line left over is written as it stood. Menus that share a popup
// but not all their topics are told apart; menus of exactly the same
// topics are not, so when they trade places each keeps its number, and the
// author's words stay with the number. A menu that moved and changed in
// the same version is not seen to move.
//
// A topic of the old file that is not kvmenu's alone (a line of the
// author's, its lines in an order kvmenu does not write, or an identifier
// that kvmenu does not make) and whose identifier is gone is kept whole at
// the end, below one heading line.
#pragma once

#include "base/outfile.h"
#include "helpsrc/helplines.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Where the lines of a help source stand, and their kinds, as a first read
// of it found them: an update then reads each part's bytes whole and cuts
// them at these places, without telling its lines apart again.
struct LinePlaces {
    std::vector<std::int64_t> starts;        // of each line, then where the last one ends
    std::vector<std::uint8_t> lineEndSizes;  // of each line: 2 for CR LF, 1 for LF, 0 for none
    std::vector<LineKind> kinds;             // as an update tells them apart
};

// A topic of the old file.
struct OldTopic {
    std::string id; // whole, however long its line
    // From its "/topic" line to the next topic, or to the end of the file:
    // the number of its "/topic" line among the lines of the file, and of
    // the line after its last.
    std::size_t firstLine = 0;
    std::size_t endLine = 0;
    bool authored = false; // not kvmenu's alone
    bool placed = false;   // matched with a topic of the new file
    bool kept = false;     // below the heading of the topics kept at the end
};

struct AuthorsText {
    // A UTF-8 byte order mark that an editor put first: the author's, kept
    // first; the lines start after it.
    std::string byteOrderMark;
    std::vector<OldTopic> topics; // in the file's order
    LinePlaces lines;
};

// Finds the parts of the help source `old`, read from its start, which of
// its topics hold the author's text, and where its lines stand. False
// when the system failed a read.
bool collectAuthorsText(std::FILE* old, AuthorsText& text);

struct UpdateResult {
    bool readFailed = false;
    // The identifiers of the topics kept at the end, in their order.
    std::vector<std::string> keptIds;
    // The menus whose topics are now another menu's: the old number and
    // the new one, by old number, lowest first.
    std::vector<std::pair<std::string, std::string>> movedMenus;
};

// Writes to `out` the help source `fresh` (kvmenu's own, read from its
// start) with the author's text of `old` (none when null), as `text` finds
// it, put back.
UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out);
