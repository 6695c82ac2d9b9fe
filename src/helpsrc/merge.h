// An update as a three-way merge, for a help source whose context map
// records what kvmenu wrote: the base (that file, made again from the
// record), the old file (the base with the author's edits) and today's
// file (kvmenu's, of today's menus). In named steps, each a function of
// merge.cpp with its contract:
//
// 1. Shape: both kvmenu files are cut into their topics by their records
//    alone (a banner, then per menu its index topic and its entries' topics
//    in order, each of a fixed number of rows and four rows per link), so
//    that every line of theirs is known as a row of a topic (shapeOf).
// 2. Match: menus by their resource (the k-th menu of a label with the
//    k-th), entries within a menu by command id, then by topic identifier,
//    then by the same place below a matched parent. Each line of the base
//    then has its counterpart in today's file, the same row of the matched
//    topic (a link row: of the matched entry's link), or none
//    (matchTopics, matchLines).
// 3. Diff: the author's edits are the differences between the base and
//    the old file, found by a line diff topic by topic (authorsedits.h):
//    runs of lines the author added and runs of base lines the author
//    changed or removed, a hunk each (findAuthorsEdits).
// 4. Merge: today's lines are written in today's order. A base line the
//    author removed leaves its counterpart out, when the program did not
//    change that line; when both did, the program's line is written and
//    the author's lines of that hunk are kept below it as comment lines.
//    A hunk's lines follow the counterpart of the base line before them;
//    when that is gone, those inside a topic follow the topic's nearest
//    earlier line that is still there, and those between topics go before
//    the counterpart of the base line after them. The lines the old file
//    holds of a topic that is gone, with the author's lines inside it, are
//    kept at the end below one heading, when it holds lines of the
//    author's; a gone topic without any goes, even one the author cut down
//    (planMerge decides, step 5 writes).
// 5. Write: a line that the program did not change and the author did not
//    edit is written as the old file has it, line end included, so that an
//    update with the same program gives the old file back byte for byte.
//    The author's lines keep their line ends too (the old file's last,
//    without one, gets CR LF when another line follows it); kvmenu's other
//    lines and the comment lines of a conflict end in CR LF (writeToday,
//    writeGoneTopics).
//
// Limits: the base and today's file, both kvmenu's, are held in memory,
// and of the old file only what the author changed; an author's line that
// repeats one of kvmenu's in the same place may be taken for it.
#pragma once

#include "base/outfile.h"
#include "helpsrc/contextmap.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MergeSources {
    std::string_view base;     // the help source made again from the old record
    std::FILE* old;            // the author's file, read from its start
    std::string_view fresh;    // today's help source
    const ContextMap& baseMap; // the old record, its topic identifiers filled in
    const ContextMap& freshMap;
};

struct MergeResult {
    // False when a kvmenu file does not have the shape of its record: then
    // nothing was written.
    bool shapeKnown = true;
    bool readFailed = false; // of the author's file: then nothing was written
    std::vector<std::pair<std::string, std::string>> renamed; // a topic's old and new identifier
    std::vector<std::string> conflicts; // topics where both changed a line, once each
    std::vector<std::string> keptIds;   // the topics kept at the end, in order
};

MergeResult writeMerged(const MergeSources& sources, OutFile& out);
