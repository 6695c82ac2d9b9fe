// An older help source brought up to date without a record of what kvmenu
// wrote (one made before the context map, or updated without --map; with a
// record, the three-way merge of merge.h does this): kvmenu's lines are
// made afresh, and every line of the author's is put back where it stood
// among them. Both files are read as parts: the lines before the first
// topic, then each topic from its "/topic" line to the next one. In named
// steps, each with its contract where update.cpp does it:
//
// 1. Read: a first read of each file finds its parts, where each line
//    stands and its kind (collectAuthorsText, FreshTopics), and of each old
//    topic whether it is kvmenu's alone (KvmenuShape).
// 2. Menu moves: a rebuilt program may list the same menus in another
//    order, which changes every identifier (N_P_T) in its N alone; the old
//    menus are matched with the new ones by what their topics are
//    (MenuMoves).
// 3. Topic match: an old topic is the new topic of its identifier, as its
//    menu's move has it; of topics that share one, the n-th old with the
//    n-th new (TopicsById, planNamesakes).
// 4. Line up: inside each part, the new lines are lined up with old lines
//    of the same text or the same row, in passes (Lining): the landmarks in
//    order, the rows of moved links, the rows in order, and then kvmenu's
//    own leftovers are dropped.
// 5. Write: each new line, followed by the old lines left over (the
//    author's) that stood after the old line it was lined up with; then
//    the old topics that are not kvmenu's alone and whose identifier is
//    gone, each whole, below one heading (writePart, keepGoneTopics).
//
// What holds: every new line finds its old line where the author only
// added lines, so an update with the same program gives the author's file
// back, and a second update gives the same bytes. A UTF-8 byte order mark
// before the first line is the author's and stays first.
//
// Limits. Without a record, whose line a line is can only be guessed from
// its shape and its place:
// - An author's line that is the same as one of kvmenu's lines of its part
//   may be taken for it: it then stands where kvmenu's new line stands, and
//   goes when kvmenu's line is gone.
// - An author's change to a line that says which line of a topic it is (a
//   title, a link's text) gives way to kvmenu's line of that row; a change
//   to any other of kvmenu's lines is kept as the author's, beside the new
//   line.
// - Menus of exactly the same topics are not told apart: when they trade
//   places each keeps its number, and the author's words stay with the
//   number. A menu that moved and changed in the same version is not seen
//   to move.
// - Every line is written with CR LF, whichever line end the old file gave
//   it.
// - Of each file it holds where each line stands and its kind (about ten
//   bytes a line) and the topics' identifiers, and the lines of one part
//   at a time.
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
    // Not kvmenu's alone: it holds a line of the author's, its lines are in
    // an order kvmenu does not write, or its identifier is none that
    // kvmenu makes.
    bool authored = false;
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
