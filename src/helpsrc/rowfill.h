// Filling rows of text with values: the machinery behind the topic format.
//
// A row is one line of text in which slot marks such as {TITLE} stand for
// values. The rows are compiled once, when the program is built, into the
// literal text between the marks (line ends included) and the slot after
// each piece; a mark the machinery does not know, or a line break inside a
// row, stops the build. Filling then only copies pieces and values, and
// never looks into a value, so a menu text holding "{TITLE}" stays text.
#pragma once

#include "base/textout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

enum Slot : std::uint8_t {
    menuNumber, // {N}
    parentId,   // {P}: the parent's identifier form
    topicId,    // {T}: the topic's identifier form
    topicTitle, // {TITLE}: the topic's display form
    linkId,     // {L}: the linked entry's identifier form
    linkTitle,  // {LTITLE}: the linked entry's display form
    slotCount,
    noSlot = slotCount,
};

inline constexpr std::array<std::string_view, slotCount> slotMarks = {"{N}", "{P}", "{T}", "{TITLE}", "{L}", "{LTITLE}"};

using SlotValues = std::array<std::string_view, slotCount>;

// How often a run of rows is written in one block.
enum class RowUse : std::uint8_t { once, perLink };

struct Row {
    RowUse use;
    std::string_view text; // without its line end
};

struct RowPiece {
    std::uint16_t start;  // of the literal text, in CompiledRows::text
    std::uint16_t length;
    Slot slot;            // written after the text; noSlot for none
};

// Consecutive rows of the same use.
struct RowGroup {
    RowUse use;
    std::uint16_t firstPiece;
    std::uint16_t endPiece;
    std::uint16_t textLength; // of all its pieces' literal text
};

struct RowSizes {
    std::size_t text = 0;
    std::size_t pieces = 0;
    std::size_t groups = 0;
};

template <std::size_t TextSize, std::size_t PieceCount, std::size_t GroupCount>
struct CompiledRows {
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

constexpr RowSizes measureRows(std::span<const Row> rows)
{
    RowSizes sizes;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view row = rows[r].text;
        if (r == 0 || rows[r].use != rows[r - 1].use) {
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
    const auto endPiece = [&](Slot slot) {
        compiled.pieces[pieces++] = RowPiece{static_cast<std::uint16_t>(pieceStart),
                                             static_cast<std::uint16_t>(text - pieceStart), slot};
        pieceStart = text;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view row = rows[r].text;
        if (r == 0 || rows[r].use != rows[r - 1].use)
            compiled.groups[groups++] = RowGroup{rows[r].use, static_cast<std::uint16_t>(pieces), 0,
                                                 static_cast<std::uint16_t>(text)};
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
        if (r + 1 == rows.size() || rows[r + 1].use != rows[r].use) {
            endPiece(noSlot);
            RowGroup& group = compiled.groups[groups - 1];
            group.endPiece = static_cast<std::uint16_t>(pieces);
            group.textLength = static_cast<std::uint16_t>(text - group.textLength);
        }
    }
    return compiled;
}

// Appends the rows of `group` to `block`, each slot filled from `values`.
template <typename Compiled>
void fillGroup(std::string& block, const Compiled& rows, const RowGroup& group, const SlotValues& values)
{
    // Sized once, then copied into: a group is some twenty short pieces, and
    // growing the block piece by piece costs more than copying them.
    const RowPiece* first = rows.pieces.data() + group.firstPiece;
    const RowPiece* end = rows.pieces.data() + group.endPiece;
    std::size_t length = group.textLength;
    for (const RowPiece* piece = first; piece != end; ++piece)
        length += piece->slot != noSlot ? values[piece->slot].size() : 0;
    const std::size_t start = block.size();
    block.resize(start + length);
    char* out = block.data() + start;
    for (const RowPiece* piece = first; piece != end; ++piece) {
        std::memcpy(out, rows.text.data() + piece->start, piece->length);
        out += piece->length;
        if (piece->slot != noSlot) {
            std::memcpy(out, values[piece->slot].data(), values[piece->slot].size());
            out += values[piece->slot].size();
        }
    }
}
