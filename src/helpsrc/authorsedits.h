// The author's edits of a help source that kvmenu wrote: the differences
// between that file as kvmenu wrote it (the base, in memory) and the
// author's file, which is read from disk, once or twice, and never held
// whole, so that what an update keeps of it grows with the author's edits
// and not with the file.
//
// The files are cut at their "/topic" lines, and each piece between two
// cuts is lined up with the same piece of the base by a line diff
// (linediff.h), holding only what the author changed of it: the lines the
// author left alone from a piece's start are taken as they come. When each
// topic line of the author's file is the base's next one, one read finds
// the cuts on its way. Otherwise (the author moved, removed or added a
// topic) a first read pairs each topic line of the author's file with the
// base's next one, when that is the same text, else with the base's first
// of that text not yet paired; the most of those pairs that keep both
// orders are the cuts, and a second read lines the pieces up. A piece is a
// topic, unless the author cut the topics' lines apart; then it is as long
// as what the author changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct AuthorsEdits {
    // Of each base line, whether the author left it as it was, and then how
    // the author's file ends it.
    enum class Kept : std::uint8_t { no, crLf, lf, noEnd };
    std::vector<Kept> kept;

    // A run of the author's lines and the base lines the author changed or
    // removed between two lines that both files hold.
    struct Run {
        std::size_t baseStart, baseEnd; // the base lines changed or removed
        std::size_t before;             // the base line before it; none at the start
        std::size_t after;              // the base line after it; none at the end
        std::size_t textStart, textEnd; // its lines in `text`
    };
    std::vector<Run> runs; // in the order of both files
    // The author's lines of every run, whole, line ends included, one after
    // another, as the author's file holds them.
    std::string text;

    bool readFailed = false;

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
};

// The edits of the author's file `old`, read from its start, against
// `base`, whose lines that begin with `cut` cut both files into pieces.
AuthorsEdits findAuthorsEdits(std::span<const std::string_view> base, std::FILE* old, std::string_view cut);

// The line end that the author's file gives a kept line.
std::string_view lineEndOf(AuthorsEdits::Kept kept);

// Calls `take(line)` for each whole line of a run's text, line end
// included.
template <typename Take>
void forEachLine(std::string_view text, Take take)
{
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        take(text.substr(0, end));
        text.remove_prefix(end);
    }
}

// A whole line without its line end (CR LF, or LF alone).
std::string_view bodyOf(std::string_view line);
