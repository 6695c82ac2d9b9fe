// The topic block of the help source, row by row: the one place to change
// what a topic looks like. Each row is one line; the line end is added.
// Each row says its role, and whatever reads a help source (the lines that
// an update finds its way by, the page's reading of a topic) finds the rows
// it goes by through their roles: a row may be reworded, and rows added,
// without a reader changing. The rows of the link group's roles are
// written once per linked entry, the others once.
//
// Marks in the rows: {N} the menu's number; {P} the parent's text and {T}
// the topic's text, both in identifier form; {TITLE} the topic's text in
// title form; in the rows written once per linked entry, {L} and {LTITLE}
// that entry's text in the two forms. Backslashes are the literal Rich Text
// control words of the output.
//
// The browse row is written for every topic: it belongs below a parent
// text, and every topic has one ("MENU" for the index topic, "INDEX" for the
// top-level entries, and a popup's own text, never empty, below it).
#pragma once

#include "helpsrc/rowfill.h"

#include <algorithm>

inline constexpr Row topicRows[] = {
    {RowRole::blank, ""},
    {RowRole::topic, "/topic {N}_{P}_{T}"},
    {RowRole::blank, ""},
    {RowRole::title, "    /title {TITLE}"},
    {RowRole::keywords, "    /keywords menu,{TITLE}"},
    {RowRole::browse, "    /browse {N}_{P},AUTO"},
    {RowRole::blank, ""},
    {RowRole::headingOpen, "    /para \\sa150 \\brdrb \\brdrth"},
    {RowRole::heading, "    /text \\b\\fs40,{TITLE}"},
    {RowRole::headingClose, "    /endpara"},
    {RowRole::blank, ""},
    {RowRole::paragraphOpen, "    /para"},
    {RowRole::placeholder, "    This topics tells about menu option \"{TITLE}\""},
    {RowRole::paragraphClose, "    /endpara"},
    {RowRole::blank, ""},
    {RowRole::linkGroupOpen, "    /para"},
    {RowRole::link, "    /link {N}_{T}_{L},{LTITLE}"},
    {RowRole::linkGroupClose, "    /endpara"},
    {RowRole::linkGroupBlank, ""},
    {RowRole::end, "/endtopic"},
    {RowRole::blank, ""},
};

inline constexpr RowSizes topicSizes = measureRows(topicRows);
inline constexpr auto topicFormat = compileRows<topicSizes>(topicRows);

// The block's readers take it as rows before the links, one group of rows
// per link, and rows after them.
static_assert(std::count_if(topicFormat.groups.begin(), topicFormat.groups.end(),
                            [](const RowGroup& group) { return group.use == RowUse::perLink; }) == 1,
              "the rows of the link group are not one run of rows");
