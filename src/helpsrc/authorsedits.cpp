#include "helpsrc/authorsedits.h"

#include "helpsrc/linediff.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::size_t none = AuthorsEdits::none;

// The lines of a file read from where it stands, each whole, line end
// included, as a view into a buffer that holds until the next line is
// asked for. A line longer than the buffer grows it to the line. Unlike
// HelpLineReader it copies no line and tells no kinds apart: the merge
// compares whole lines, and reading the author's file that way took an
// eighth of an update's time.
class WholeLines {
public:
    explicit WholeLines(std::FILE* file) : file_(file), buffer_(1 << 20, '\0') {}

    bool next(std::string_view& line)
    {
        for (;;) {
            const char* start = buffer_.data() + at_;
            const void* newline = std::memchr(start, '\n', end_ - at_);
            if (newline != nullptr) {
                const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
                line = std::string_view(start, length);
                at_ += length;
                return true;
            }
            if (atEnd_) {
                line = std::string_view(start, end_ - at_);
                at_ = end_;
                return !line.empty();
            }
            fill();
        }
    }

    bool failed() const { return failed_; }

private:
    // The rest to the front, then more after it.
    void fill()
    {
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        if (end_ == buffer_.size())
            buffer_.resize(2 * buffer_.size());
        const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
        end_ += got;
        if (got == 0) {
            atEnd_ = true;
            failed_ = std::ferror(file_) != 0;
        }
    }

    std::FILE* file_;
    std::string buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

AuthorsEdits::Kept keptOf(std::string_view line)
{
    return line.ends_with("\r\n") ? AuthorsEdits::Kept::crLf
           : line.ends_with('\n')  ? AuthorsEdits::Kept::lf
                                   : AuthorsEdits::Kept::noEnd;
}

// The base's lines that begin with `cut`, and which of them a line of the
// author's file is paired with: the one after the last paired, when it is
// the same text (the author left the topics in their order), else the
// first of that text not yet paired.
class CutLines {
public:
    CutLines(std::span<const std::string_view> base, std::string_view cut) : base_(base)
    {
        for (std::size_t i = 0; i < base.size(); ++i)
            if (base[i].starts_with(cut))
                lines_.push_back(i);
        paired_.assign(lines_.size(), false);
    }

    // The base line that `body` is paired with, or none.
    std::size_t pair(std::string_view body)
    {
        std::size_t k = expected_;
        if (k >= lines_.size() || paired_[k] || base_[lines_[k]] != body) {
            k = firstUnpaired(body);
            if (k == none)
                return none;
        }
        paired_[k] = true;
        expected_ = k + 1;
        return lines_[k];
    }

private:
    // The first line of `body`'s text not yet paired. The table of texts
    // is made the first time an author's file needs it.
    std::size_t firstUnpaired(std::string_view body)
    {
        if (!tabled_) {
            tabled_ = true;
            nextOfText_.assign(lines_.size(), none);
            texts_.reserve(lines_.size());
            for (std::size_t k = 0; k < lines_.size(); ++k) {
                const auto [at, isNew] = texts_.try_emplace(base_[lines_[k]], Namesakes{k, k});
                if (!isNew)
                    nextOfText_[std::exchange(at->second.last, k)] = k;
            }
        }
        const auto found = texts_.find(body);
        if (found == texts_.end())
            return none;
        // Those paired stay paired: the first unpaired only moves on.
        std::size_t& first = found->second.first;
        while (first != none && paired_[first])
            first = nextOfText_[first];
        return first;
    }

    std::span<const std::string_view> base_;
    std::vector<std::size_t> lines_; // the base lines that begin with the cut
    std::vector<bool> paired_;
    std::size_t expected_ = 0;
    bool tabled_ = false;
    // Of each text, its first line not yet paired and its last line.
    struct Namesakes {
        std::size_t first;
        std::size_t last;
    };
    std::unordered_map<std::string_view, Namesakes> texts_;
    std::vector<std::size_t> nextOfText_; // of each line, the next of its text
};

// The cuts: pairs of a base line and a line of the author's file, both
// beginning with `cut`, of the same text, the most of them that keep both
// orders. Reads `old` from its start once.
std::vector<LinePair> cutsOf(std::span<const std::string_view> base, std::FILE* old, std::string_view cut,
                             bool& readFailed)
{
    CutLines cutLines(base, cut);
    std::vector<LinePair> candidates;
    WholeLines reader(old);
    std::string_view line;
    for (std::size_t j = 0; reader.next(line); ++j) {
        if (!line.starts_with(cut))
            continue;
        const std::size_t i = cutLines.pair(bodyOf(line));
        if (i != none)
            candidates.push_back({i, j});
    }
    readFailed = reader.failed();
    std::sort(candidates.begin(), candidates.end(),
              [](const LinePair& a, const LinePair& b) { return a.before < b.before; });
    return mostPairsInOrder(candidates);
}

// Turns the pairs of common lines, handed in in order, into the runs
// between them.
class RunCollector {
public:
    explicit RunCollector(AuthorsEdits& edits) : edits_(edits) {}

    // The lines of the author's file from `oldFrom` on, which `lines`
    // holds from its start; each pair that follows lies in them or is the
    // line after them.
    void piece(std::size_t oldFrom, std::span<const std::string_view> lines)
    {
        oldFrom_ = oldFrom;
        lines_ = lines;
    }
    // The base line `b` and the author's line `o` are the same line, which
    // the author's file ends with `end`.
    void common(std::size_t b, std::size_t o, AuthorsEdits::Kept end)
    {
        runUpTo(b, o, b);
        edits_.kept[b] = end;
        before_ = b;
        base_ = b + 1;
        old_ = o + 1;
    }
    // The end of both files.
    void end(std::size_t baseLines, std::size_t oldLines) { runUpTo(baseLines, oldLines, none); }

private:
    void runUpTo(std::size_t b, std::size_t o, std::size_t after)
    {
        if (b == base_ && o == old_)
            return;
        const std::size_t textStart = edits_.text.size();
        for (std::size_t j = old_; j < o; ++j)
            edits_.text += lines_[j - oldFrom_];
        edits_.runs.push_back({base_, b, before_, after, textStart, edits_.text.size()});
    }

    AuthorsEdits& edits_;
    std::size_t base_ = 0;
    std::size_t old_ = 0;
    std::size_t before_ = none;
    std::size_t oldFrom_ = 0;
    std::span<const std::string_view> lines_;
};

} // namespace

std::string_view lineEndOf(AuthorsEdits::Kept kept)
{
    switch (kept) {
    case AuthorsEdits::Kept::crLf:
        return "\r\n";
    case AuthorsEdits::Kept::lf:
        return "\n";
    case AuthorsEdits::Kept::no:
    case AuthorsEdits::Kept::noEnd:
        break;
    }
    return {};
}

std::string_view bodyOf(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    return line;
}

namespace {

// Lines the pieces of the author's file `old`, read from its start, up
// with those of `base`, into `edits`. The cuts are `cuts`, when given;
// else each line that begins with `cut` must be the base's next such line,
// which is then a cut, and the first that is not gives false.
bool linePiecesUp(std::span<const std::string_view> base, std::FILE* old, std::string_view cut,
                  const std::vector<LinePair>* cuts, AuthorsEdits& edits)
{
    edits = AuthorsEdits{};
    edits.kept.assign(base.size(), AuthorsEdits::Kept::no);
    if (!seekFile(old, 0)) {
        edits.readFailed = true;
        return true;
    }
    RunCollector runs(edits);
    WholeLines reader(old);
    std::string_view line;
    // The lines of one piece, one after another in `held`, and each whole
    // and as its body.
    std::string held;
    std::vector<std::size_t> ends;
    std::vector<std::string_view> lines;
    std::vector<std::string_view> bodies;
    std::vector<LinePair> common;
    std::size_t oldAt = 0;   // of the line read last
    std::size_t oldFrom = 0; // the piece's first line
    std::size_t baseFrom = 0;
    std::size_t nextCut = 0; // the next base line that may be a cut
    std::size_t k = 0;       // the next of `cuts`
    const auto linePieceUp = [&](std::size_t baseTo) {
        lines.clear();
        bodies.clear();
        for (std::size_t j = 0, from = 0; j < ends.size(); from = ends[j++]) {
            lines.push_back(std::string_view(held).substr(from, ends[j] - from));
            bodies.push_back(bodyOf(lines.back()));
        }
        runs.piece(oldFrom, lines);
        common.clear();
        appendCommonLines(base.subspan(baseFrom, baseTo - baseFrom), bodies, 0, 0, common);
        for (const LinePair& pair : common)
            runs.common(baseFrom + pair.before, oldFrom + pair.after, keptOf(lines[pair.after]));
    };
    for (; reader.next(line); ++oldAt) {
        std::size_t cutAt = none; // the base line this line is the cut at
        if (cuts != nullptr) {
            if (k < cuts->size() && (*cuts)[k].after == oldAt) {
                cutAt = (*cuts)[k++].before;
                // The file changed since its cuts were found.
                if (bodyOf(line) != base[cutAt]) {
                    edits.readFailed = true;
                    return true;
                }
            }
        } else if (line.starts_with(cut)) {
            while (nextCut < base.size() && !base[nextCut].starts_with(cut))
                ++nextCut;
            if (nextCut == base.size() || bodyOf(line) != base[nextCut])
                return false;
            cutAt = nextCut++;
        }
        if (cutAt == none) {
            // Lines the author left as they were, one after another from the
            // piece's start, are taken as they come; the rest of the piece is
            // held and lined up as a whole. Either way its common start is
            // the same.
            const std::size_t pieceEnd = cuts == nullptr ? base.size()
                                         : k < cuts->size() ? (*cuts)[k].before
                                                            : base.size();
            if (held.empty() && baseFrom < pieceEnd && bodyOf(line) == base[baseFrom]) {
                runs.common(baseFrom, oldAt, keptOf(line));
                ++baseFrom;
                oldFrom = oldAt + 1;
                continue;
            }
            held.append(line);
            ends.push_back(held.size());
            continue;
        }
        linePieceUp(cutAt);
        // The run before the cut is taken from the piece's lines: they are
        // let go only after it.
        runs.common(cutAt, oldAt, keptOf(line));
        held.clear();
        ends.clear();
        baseFrom = cutAt + 1;
        oldFrom = oldAt + 1;
    }
    if (reader.failed() || (cuts != nullptr && k != cuts->size())) {
        edits.readFailed = true;
        return true;
    }
    linePieceUp(base.size());
    runs.end(base.size(), oldAt);
    return true;
}

} // namespace

AuthorsEdits findAuthorsEdits(std::span<const std::string_view> base, std::FILE* old, std::string_view cut)
{
    AuthorsEdits edits;
    // Most authors leave kvmenu's topics where they are: one read then
    // finds every cut on its way.
    if (linePiecesUp(base, old, cut, nullptr, edits))
        return edits;
    // Others moved, removed or added topics: the cuts are found first.
    if (!seekFile(old, 0)) {
        edits.readFailed = true;
        return edits;
    }
    bool readFailed = false;
    const std::vector<LinePair> cuts = cutsOf(base, old, cut, readFailed);
    if (readFailed) {
        edits.readFailed = true;
        return edits;
    }
    linePiecesUp(base, old, cut, &cuts, edits);
    return edits;
}
