// The topic block of the help source, row by row: the one place to change
// what a topic looks like. Each row is one line; the line end is added.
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

inline constexpr Row topicRows[] = {
    {RowUse::once, ""},
    {RowUse::once, "/topic {N}_{P}_{T}"},
    {RowUse::once, ""},
    {RowUse::once, "    /title {TITLE}"},
    {RowUse::once, "    /keywords menu,{TITLE}"},
    {RowUse::once, "    /browse {N}_{P},AUTO"},
    {RowUse::once, ""},
    {RowUse::once, "    /para \\sa150 \\brdrb \\brdrth"},
    {RowUse::once, "    /text \\b\\fs40,{TITLE}"},
    {RowUse::once, "    /endpara"},
    {RowUse::once, ""},
    {RowUse::once, "    /para"},
    {RowUse::once, "    This topics tells about menu option \"{TITLE}\""},
    {RowUse::once, "    /endpara"},
    {RowUse::once, ""},
    {RowUse::perLink, "    /para"},
    {RowUse::perLink, "    /link {N}_{T}_{L},{LTITLE}"},
    {RowUse::perLink, "    /endpara"},
    {RowUse::perLink, ""},
    {RowUse::once, "/endtopic"},
    {RowUse::once, ""},
};

inline constexpr RowSizes topicSizes = measureRows(topicRows);
inline constexpr auto topicFormat = compileRows<topicSizes>(topicRows);
