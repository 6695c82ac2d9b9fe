// Filling rows of text with values: the machinery behind the topic format.
//
// A row is one line of text in which slot marks such as {TITLE} stand for
// values. The rows are compiled once, when the program is built, into the
// literal text between the marks (line ends included) and the slot after
// each piece; a mark the machinery does not know, or a line break inside a
// row, stops the build. Filling then only copies pieces and values, and
// never looks into a value, so a menu text holding "{TITLE}" stays text.
#pragma once

#include "base/outfile.h"
#include "base/textout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// Copies `count` bytes with moves of a fixed size, which the compiler makes
// inline: the pieces of a row are a few bytes each, and a call to memcpy per
// piece costs more than the copy itself. The moves may overlap each other
// inside the destination, never outside [out, out + count).
inline char* copyShort(char* out, const char* from, std::size_t count)
{
    if (count >= 16) {
        for (std::size_t at = 0; at + 16 < count; at += 16)
            std::memcpy(out + at, from + at, 16);
        std::memcpy(out + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        out[0] = from[0];
        out[count / 2] = from[count / 2];
        out[count - 1] = from[count - 1];
    }
    return out + count;
}

// The copies of one piece: its text, then its slot's value. The piece is a
// constant of the build, so its copy is a few fixed moves.
template <RowPiece piece>
char* copyPiece(char* out, const char* text, const SlotValues& values)
{
    out = copyShort(out, text + piece.start, piece.length);
    if constexpr (piece.slot != noSlot)
        out = copyShort(out, values[piece.slot].data(), values[piece.slot].size());
    return out;
}

template <Slot slot>
std::size_t slotLength(const SlotValues& values)
{
    if constexpr (slot == noSlot)
        return 0;
    else
        return values[slot].size();
}

// Writes the rows of group `group` of the compiled `rows` to `file`, each
// slot filled from `values`: code made for that group when the program is
// built, one copy after the other, sized once and built in place.
template <const auto& rows, std::size_t group>
void fillGroupOf(OutFile& file, const SlotValues& values)
{
    constexpr RowGroup g = rows.groups[group];
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        const std::size_t length = g.textLength + (slotLength<rows.pieces[g.firstPiece + i].slot>(values) + ... + 0);
        char* out = file.extend(length);
        ((out = copyPiece<rows.pieces[g.firstPiece + i]>(out, rows.text.data(), values)), ...);
    }(std::make_index_sequence<g.endPiece - g.firstPiece>{});
}

using GroupFiller = void (*)(OutFile&, const SlotValues&);

// The filler of every group of `rows`, by the group's number.
template <const auto& rows>
inline constexpr auto groupFillers = []<std::size_t... g>(std::index_sequence<g...>) {
    return std::array<GroupFiller, sizeof...(g)>{&fillGroupOf<rows, g>...};
}(std::make_index_sequence<rows.groups.size()>{});

// Writes the rows of group number `group` of `rows` to `file`.
template <const auto& rows>
void fillGroup(OutFile& file, std::size_t group, const SlotValues& values)
{
    groupFillers<rows>[group](file, values);
}
