// Rows of text with slots for values: the machinery behind the topic format.
//
// A row is one line of text in which slot marks such as {TITLE} stand for
// values. The rows are compiled once, when the program is built, into
// pieces: the literal text up to a mark (line ends included) and the slot
// of that mark; a mark the machinery does not know, or a line break inside a
// row, stops the build. Filling the rows (topics.cpp) then only copies
// pieces and values, and never looks into a value, so a menu text holding
// "{TITLE}" stays text.
#pragma once

#include "base/textout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum Slot : std::uint8_t {
    menuNumber, // {N}
    parentId,   // {P}: the parent's identifier form
    topicId,    // {T}: the topic's identifier form
    topicTitle, // {TITLE}: the topic's title form
    linkId,     // {L}: the linked entry's identifier form
    linkTitle,  // {LTITLE}: the linked entry's title form
    slotCount,
    noSlot = slotCount,
};

inline constexpr std::array<std::string_view, slotCount> slotMarks = {"{N}", "{P}", "{T}", "{TITLE}", "{L}", "{LTITLE}"};

using SlotValues = std::array<std::string_view, slotCount>;

// What a row is in the topic block. The readers of a help source find the
// rows they go by through their roles, never through their places.
enum class RowRole : std::uint8_t {
    blank,          // an empty line between two parts of the block
    topic,          // "/topic": the topic's identifier
    title,
    keywords,
    browse,         // the topic's browse sequence
    headingOpen,    // the paragraph of the heading
    heading,
    headingClose,
    paragraphOpen,  // the paragraph of the placeholder text
    placeholder,    // the text that the author writes over
    paragraphClose,
    linkGroupOpen,  // a linked entry's group of rows, written once per link
    link,
    linkGroupClose,
    linkGroupBlank, // the empty line that ends a link's group
    end,            // "/endtopic"
};

// How often a run of rows is written in one block.
enum class RowUse : std::uint8_t { once, perLink };

constexpr RowUse useOf(RowRole role)
{
    switch (role) {
    case RowRole::linkGroupOpen:
    case RowRole::link:
    case RowRole::linkGroupClose:
    case RowRole::linkGroupBlank:
        return RowUse::perLink;
    default:
        return RowUse::once;
    }
}

struct Row {
    RowRole role;
    std::string_view text; // without its line end
};

struct RowPiece {
    std::uint16_t start;  // of the literal text, in CompiledRows::text
    std::uint16_t length; // of the literal text
    Slot slot;            // written after the text; noSlot for none
};

// Consecutive rows of the same use: the pieces from firstPiece up to, not
// including, endPiece.
struct RowGroup {
    RowUse use;
    std::uint16_t firstPiece;
    std::uint16_t endPiece;
    std::uint16_t textLength; // the length of all its pieces' literal text
};

struct RowSizes {
    std::size_t text = 0;
    std::size_t pieces = 0;
    std::size_t groups = 0;
};

template <std::size_t TextSize, std::size_t PieceCount, std::size_t GroupCount>
struct CompiledRows {
    // The offsets and counts of a piece and a group are 16 bits wide.
    static_assert(TextSize <= UINT16_MAX && PieceCount <= UINT16_MAX, "rows too long for their pieces");

    std::array<char, TextSize> text{};
    std::array<RowPiece, PieceCount> pieces{};
    std::array<RowGroup, GroupCount> groups{};
};

// The slot whose mark starts `row` at `at`. A brace that starts no known mark
// is not a constant expression, which is what stops the build.
constexpr Slot slotAt(std::string_view row, std::size_t at)
{
    for (std::size_t s = 0; s < slotMarks.size(); ++s) {
        if (row.substr(at, slotMarks[s].size()) == slotMarks[s])
            return static_cast<Slot>(s);
    }
    throw "a row holds a brace that starts no known slot mark";
}

// The literal text of `row` before its first slot mark; all of a row
// without slots.
constexpr std::string_view textBeforeSlots(std::string_view row) { return row.substr(0, row.find('{')); }

// The literal text of `row` after its last slot mark; none for a row
// without slots. Every brace of a row starts a mark, so the last brace
// starts the last mark.
constexpr std::string_view textAfterSlots(std::string_view row)
{
    const std::size_t last = row.rfind('{');
    return last == std::string_view::npos ? std::string_view() : row.substr(last + slotMarks[slotAt(row, last)].size());
}

// The literal text of `row` just before the mark of `slot`, from the mark
// before it (or the row's start); empty when the row has no such mark.
constexpr std::string_view textBeforeSlot(std::string_view row, Slot slot)
{
    std::size_t from = 0;
    for (std::size_t at = row.find('{'); at != std::string_view::npos; at = row.find('{', at + 1)) {
        const Slot found = slotAt(row, at);
        if (found == slot)
            return row.substr(from, at - from);
        from = at + slotMarks[found].size();
    }
    return {};
}

// The place of the one row of `role` among `rows`. A role that no row or
// more than one row holds is not a constant expression, which stops the
// build of a reader that finds its rows by that role.
constexpr std::size_t rowOf(std::span<const Row> rows, RowRole role)
{
    std::size_t found = rows.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].role != role)
            continue;
        if (found != rows.size())
            throw "two rows hold a role that one row must hold";
        found = r;
    }
    if (found == rows.size())
        throw "no row holds a role that one row must hold";
    return found;
}

constexpr RowSizes measureRows(std::span<const Row> rows)
{
    RowSizes sizes;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view row = rows[r].text;
        if (r == 0 || useOf(rows[r].role) != useOf(rows[r - 1].role)) {
            ++sizes.groups;
            ++sizes.pieces; // the piece that ends the group
        }
        for (std::size_t at = 0; at < row.size(); ++at) {
            if (row[at] == '\r' || row[at] == '\n')
                throw "a row holds a line break of its own";
            if (row[at] == '{') {
                at += slotMarks[slotAt(row, at)].size() - 1;
                ++sizes.pieces;
            } else {
                ++sizes.text;
            }
        }
        sizes.text += lineEnd.size();
    }
    return sizes;
}

template <RowSizes sizes>
constexpr CompiledRows<sizes.text, sizes.pieces, sizes.groups> compileRows(std::span<const Row> rows)
{
    CompiledRows<sizes.text, sizes.pieces, sizes.groups> compiled;
    std::size_t text = 0;
    std::size_t pieces = 0;
    std::size_t groups = 0;
    std::size_t pieceStart = 0;
    std::size_t groupStart = 0; // where the current group's literal text starts
    const auto endPiece = [&](Slot slot) {
        compiled.pieces[pieces++] = RowPiece{static_cast<std::uint16_t>(pieceStart),
                                             static_cast<std::uint16_t>(text - pieceStart), slot};
        pieceStart = text;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view row = rows[r].text;
        if (r == 0 || useOf(rows[r].role) != useOf(rows[r - 1].role)) {
            compiled.groups[groups++] = RowGroup{useOf(rows[r].role), static_cast<std::uint16_t>(pieces), 0, 0};
            groupStart = text;
        }
        for (std::size_t at = 0; at < row.size(); ++at) {
            if (row[at] == '{') {
                const Slot slot = slotAt(row, at);
                at += slotMarks[slot].size() - 1;
                endPiece(slot);
            } else {
                compiled.text[text++] = row[at];
            }
        }
        for (char c : lineEnd)
            compiled.text[text++] = c;
        if (r + 1 == rows.size() || useOf(rows[r + 1].role) != useOf(rows[r].role)) {
            endPiece(noSlot);
            compiled.groups[groups - 1].endPiece = static_cast<std::uint16_t>(pieces);
            compiled.groups[groups - 1].textLength = static_cast<std::uint16_t>(text - groupStart);
        }
    }
    return compiled;
}
