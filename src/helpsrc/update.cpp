#include "helpsrc/update.h"

#include "base/textout.h"
#include "helpsrc/helplines.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// A last line cut short inside one of kvmenu's lines, as a run stopped from
// outside leaves it: kvmenu's, and of no kind that lines anything up.
constexpr LineKind cutLine = authorsLine - 1;

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The kind of a line of an old or new help source. A line that ends in LF
// alone is read as the same line with CR LF, as an editor may have turned it.
LineKind kindForUpdate(const HelpLine& line)
{
    const LineKind kind = kindOfLine(line);
    if (line.end != HelpLine::End::none || kind != authorsLine)
        return kind;
    return beginsKvmenuLine(line) ? cutLine : authorsLine;
}

// Adds the line `line` of kind `kind`, read after those of `places`.
void place(LinePlaces& places, const HelpLine& line, LineKind kind)
{
    places.starts.push_back(line.offset);
    places.lineEndSizes.push_back(line.end == HelpLine::End::crLf ? 2 : line.end == HelpLine::End::lf ? 1 : 0);
    places.kinds.push_back(kind);
}

// The links kvmenu writes into the topic `topicId` (N_P_T) lead to N_T_L:
// this is "N_T_", or empty when the identifier is no such one.
std::string linkPrefixOf(std::string_view topicId)
{
    const std::size_t first = topicId.find('_');
    const std::size_t second = first == std::string_view::npos ? first : topicId.find('_', first + 1);
    if (second == std::string_view::npos || topicId.find('_', second + 1) != std::string_view::npos)
        return {};
    return std::string(topicId.substr(0, first + 1)) + std::string(topicId.substr(second + 1)) + '_';
}

// Whether `target` is a topic that kvmenu links to from the topic whose
// links start with `linkPrefix` (one level below it).
bool leadsBelow(std::string_view linkPrefix, std::string_view target)
{
    return !linkPrefix.empty() && target.starts_with(linkPrefix) &&
           target.find('_', linkPrefix.size()) == std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// N_P_T: the menu's number, then the letters and digits of two texts.
bool isKvmenusIdentifier(std::string_view id)
{
    const std::size_t first = id.find('_');
    if (first == 0 || first == std::string_view::npos ||
        !std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(first), isDigit))
        return false;
    const std::string_view texts = id.substr(first + 1);
    return std::count(texts.begin(), texts.end(), '_') == 1 &&
           std::all_of(texts.begin(), texts.end(), [](char c) { return c == '_' || isDigit(c) || isLetter(c); });
}

// Whether the lines of one topic, after its "/topic" line, are kvmenu's
// alone, in kvmenu's order: its rows, a group of rows per link (to a topic
// below this one), the rows after the links, then empty lines. The heading
// of kept topics and a line cut short are kvmenu's wherever they stand,
// and an update drops them wherever it meets them.
class KvmenuShape {
public:
    explicit KvmenuShape(std::string_view topicId)
        : rows_(topicRowKinds()), linkPrefix_(linkPrefixOf(topicId)), alone_(isKvmenusIdentifier(topicId))
    {
    }

    void line(LineKind kind, const HelpLine& line)
    {
        if (kind == cutLine || kind == keptHeadingKind() || !alone_)
            return;
        switch (stage_) {
        case Stage::head:
            expect(kind, rows_.head, Stage::betweenLinks);
            return;
        case Stage::betweenLinks:
            if (kind == rows_.perLink.front()) {
                stage_ = Stage::link;
                at_ = 1;
            } else if (kind == rows_.end.front()) {
                stage_ = Stage::end;
                at_ = 1;
            } else {
                alone_ = false;
            }
            return;
        case Stage::link:
            if (kind == linkLineKind()) {
                alone_ = leadsBelow(linkPrefix_, identifierOf(line, kind));
            }
            expect(kind, rows_.perLink, Stage::betweenLinks);
            return;
        case Stage::end:
            expect(kind, rows_.end, Stage::tail);
            return;
        case Stage::tail:
            alone_ = alone_ && kind == emptyLineKind();
            return;
        }
    }

    bool kvmenusAlone() const { return alone_; }

private:
    enum class Stage { head, betweenLinks, link, end, tail };

    void expect(LineKind kind, const std::vector<LineKind>& rows, Stage next)
    {
        if (at_ >= rows.size() || rows[at_] != kind) {
            alone_ = false;
            return;
        }
        if (++at_ == rows.size()) {
            stage_ = next;
            at_ = 0;
        }
    }

    const TopicRowKinds& rows_;
    std::string linkPrefix_;
    Stage stage_ = Stage::head;
    std::size_t at_ = 0;
    bool alone_;
};

// The menu number of one of kvmenu's identifiers (N of N_P_T); empty for
// any other identifier.
std::string_view menuNumberOf(std::string_view id)
{
    return isKvmenusIdentifier(id) ? id.substr(0, id.find('_')) : std::string_view();
}

// Whether the menu number `a` is below `b`. kvmenu writes numbers without
// leading zeros, so a shorter one is the lower.
bool lowerNumber(std::string_view a, std::string_view b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A set of identifiers, which views into texts that outlive it.
using IdSet = std::unordered_set<std::string_view>;

// Step 2, menu moves. Takes the old file's topics and the identifiers of
// the new file's; gives which menu of the new file each menu of the old
// file is, by what their topics are: P_T, the identifier with its number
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
// Menus that share a popup but not all their topics are told apart.
class MenuMoves {
public:
    MenuMoves(const AuthorsText& text, const IdSet& freshIds)
    {
        Menus old;
        for (const OldTopic& topic : text.topics)
            addTopic(old, topic.id, !topic.kept);
        Menus fresh;
        for (std::string_view id : freshIds)
            addTopic(fresh, id, true);
        matchMenus(old, fresh);
    }

    // How the old topic `id` is matched: by its own identifier, by that of
    // the number its menu moved to (which `moved` gets), or not at all (a
    // topic of a menu that is gone).
    enum class Match { own, moved, none };
    Match match(std::string_view id, std::string& moved) const
    {
        const std::string_view number = menuNumberOf(id);
        if (number.empty())
            return Match::own;
        if (gone_.contains(std::string(number)))
            return Match::none;
        const auto to = movedTo_.find(std::string(number));
        if (to == movedTo_.end())
            return Match::own;
        moved.assign(to->second).append(id.substr(number.size()));
        return Match::moved;
    }

    bool any() const { return !movedTo_.empty(); }

    // The old number and the new one of each menu that moved, by old number.
    std::vector<std::pair<std::string, std::string>> moves() const
    {
        std::vector<std::pair<std::string, std::string>> list(movedTo_.begin(), movedTo_.end());
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return lowerNumber(a.first, b.first); });
        return list;
    }

private:
    // The topics of one menu by what they are (P_T), and a hash of that
    // set that does not depend on their order.
    struct MenuTopics {
        IdSet topics;
        std::size_t hash = 0;
    };
    using Menus = std::unordered_map<std::string_view, MenuTopics>;

    // New menus of the same topics, their numbers lowest first.
    struct SameTopics {
        const MenuTopics* topics;
        std::vector<std::string_view> numbers;
        std::size_t lowestFree = 0; // numbers below it are taken
    };

    // A menu that is only topics kept at the end has a number, and no
    // topics that say which menu it is.
    static void addTopic(Menus& menus, std::string_view id, bool counts)
    {
        const std::string_view number = menuNumberOf(id);
        if (number.empty())
            return;
        MenuTopics& menu = menus.try_emplace(number).first->second;
        const std::string_view topic = id.substr(number.size() + 1);
        if (counts && menu.topics.insert(topic).second)
            menu.hash += std::hash<std::string_view>{}(topic);
    }

    static bool includes(const MenuTopics& outer, const MenuTopics& inner)
    {
        return std::all_of(inner.topics.begin(), inner.topics.end(),
                           [&](std::string_view topic) { return outer.topics.contains(topic); });
    }

    static bool same(const MenuTopics& a, const MenuTopics& b)
    {
        return a.topics.size() == b.topics.size() && includes(a, b);
    }

    void matchMenus(const Menus& old, const Menus& fresh)
    {
        // Each new menu is compared with one menu of each group of the same
        // hash, not with every other, so menus of the same topics cost no
        // more than others.
        std::vector<SameTopics> groups;
        std::unordered_multimap<std::size_t, std::size_t> groupsByKey;
        const auto groupOf = [&](const MenuTopics& menu) -> std::ptrdiff_t {
            const auto [from, to] = groupsByKey.equal_range(menu.hash);
            for (auto it = from; it != to; ++it) {
                if (same(*groups[it->second].topics, menu))
                    return static_cast<std::ptrdiff_t>(it->second);
            }
            return -1;
        };
        for (const auto& [number, menu] : fresh) {
            std::ptrdiff_t group = groupOf(menu);
            if (group < 0) {
                group = static_cast<std::ptrdiff_t>(groups.size());
                groups.push_back(SameTopics{&menu, {}, 0});
                groupsByKey.emplace(menu.hash, groups.size() - 1);
            }
            groups[static_cast<std::size_t>(group)].numbers.push_back(number);
        }
        for (SameTopics& group : groups)
            std::sort(group.numbers.begin(), group.numbers.end(), lowerNumber);

        std::vector<std::string_view> oldNumbers;
        for (const auto& entry : old)
            oldNumbers.push_back(entry.first);
        std::sort(oldNumbers.begin(), oldNumbers.end(), lowerNumber);

        // The new number of each old menu that found its new one, and the
        // old menu that each new number is taken by.
        std::unordered_map<std::string_view, std::string_view> target;
        std::unordered_map<std::string_view, std::string_view> takenBy;
        std::unordered_map<std::string_view, std::ptrdiff_t> groupOfOld;
        for (std::string_view number : oldNumbers) {
            const MenuTopics& menu = old.at(number);
            const std::ptrdiff_t group = menu.topics.empty() ? -1 : groupOf(menu);
            groupOfOld[number] = group;
            if (group < 0)
                continue;
            const std::vector<std::string_view>& numbers = groups[static_cast<std::size_t>(group)].numbers;
            if (std::binary_search(numbers.begin(), numbers.end(), number, lowerNumber)) {
                target[number] = number;
                takenBy[number] = number;
            }
        }
        for (std::string_view number : oldNumbers) {
            const std::ptrdiff_t group = groupOfOld[number];
            if (group < 0 || target.contains(number))
                continue;
            SameTopics& same = groups[static_cast<std::size_t>(group)];
            while (same.lowestFree < same.numbers.size() && takenBy.contains(same.numbers[same.lowestFree]))
                ++same.lowestFree;
            if (same.lowestFree == same.numbers.size())
                continue;
            const std::string_view to = same.numbers[same.lowestFree];
            target[number] = to;
            takenBy[to] = number;
        }

        // A move is undone when the old menu of the number it goes to still
        // holds that number; that menu then holds its own number, which may
        // undo the move to it in turn.
        const auto holds = [&](std::string_view number) {
            const auto menu = old.find(number);
            const auto now = fresh.find(number);
            return menu != old.end() && !target.contains(number) && !menu->second.topics.empty() &&
                   now != fresh.end() && includes(now->second, menu->second);
        };
        std::vector<std::string_view> toCheck;
        for (const auto& [to, from] : takenBy) {
            if (from != to)
                toCheck.push_back(to);
        }
        while (!toCheck.empty()) {
            const std::string_view to = toCheck.back();
            toCheck.pop_back();
            // A number may be looked at again after its move is undone.
            const auto move = takenBy.find(to);
            if (move == takenBy.end() || move->second == to || !holds(to))
                continue;
            const std::string_view from = move->second;
            target.erase(from);
            takenBy.erase(move);
            if (const auto into = takenBy.find(from); into != takenBy.end() && into->second != from)
                toCheck.push_back(from);
        }

        for (const auto& [from, to] : target) {
            if (from != to)
                movedTo_.emplace(std::string(from), std::string(to));
        }
        for (std::string_view number : oldNumbers) {
            if (!target.contains(number) && takenBy.contains(number))
                gone_.emplace(number);
        }
    }

    std::unordered_map<std::string, std::string> movedTo_;
    std::unordered_set<std::string> gone_;
};

// Step 3, topic match, its first half. Takes the old file's topics and
// their menus' moves; gives the old topics by the identifier they are
// matched by (their own, or with the number their menu moved to), in the
// file's order: the second of a name is the second topic of that name.
// The topics of a menu that is gone are under no identifier.
class TopicsById {
public:
    TopicsById(const AuthorsText& text, const MenuMoves& moves)
    {
        std::string moved;
        for (std::size_t i = 0; i < text.topics.size(); ++i) {
            std::string_view id = text.topics[i].id;
            const MenuMoves::Match match = moves.match(id, moved);
            if (match == MenuMoves::Match::none)
                continue;
            if (match == MenuMoves::Match::moved)
                id = movedIds_.emplace_back(moved);
            byId_[id].push_back(i);
        }
    }

    bool has(std::string_view id) const { return byId_.contains(id); }

    // The old topics matched by `id`, in order.
    std::span<const std::size_t> of(std::string_view id) const
    {
        const auto found = byId_.find(id);
        return found == byId_.end() ? std::span<const std::size_t>() : std::span<const std::size_t>(found->second);
    }

private:
    std::unordered_map<std::string_view, std::vector<std::size_t>> byId_;
    std::deque<std::string> movedIds_; // which a deque does not move as it grows
};

// The topics that the old file has and the new one does not: those of the
// entries that are gone (or renamed, or moved to another popup).
struct GoneTopics {
    const TopicsById& old;
    const IdSet& fresh;

    bool has(std::string_view id) const { return old.has(id) && !fresh.contains(id); }
};

// Step 1 for today's help source: the identifiers of its topics, in its
// order and as a set, and the places and kinds of its lines, from one read
// from the file's start.
class FreshTopics {
public:
    FreshTopics(std::FILE* file, bool& readFailed)
    {
        std::vector<std::size_t> ends;
        HelpLineReader reader(file, 0, -1, KeptBody::whole);
        HelpLine line;
        while (reader.next(line)) {
            const LineKind kind = kindForUpdate(line);
            if (kind == topicLineKind()) {
                firstLines_.push_back(lines_.kinds.size());
                bytes_ += identifierOf(line, kind);
                ends.push_back(bytes_.size());
            }
            place(lines_, line, kind);
        }
        lines_.starts.push_back(reader.consumed());
        readFailed = readFailed || reader.failed();
        // The views, once their buffer grows no more.
        std::size_t start = 0;
        for (std::size_t end : ends) {
            inOrder_.push_back(std::string_view(bytes_).substr(start, end - start));
            ids_.insert(inOrder_.back());
            start = end;
        }
    }
    FreshTopics(const FreshTopics&) = delete;
    FreshTopics& operator=(const FreshTopics&) = delete;

    const std::vector<std::string_view>& inOrder() const { return inOrder_; }
    const IdSet& ids() const { return ids_; }
    const LinePlaces& lines() const { return lines_; }
    // The first line of the topic `topic`, and of the topic after the last
    // one the number of lines.
    std::size_t firstLine(std::size_t topic) const
    {
        return topic < firstLines_.size() ? firstLines_[topic] : lines_.kinds.size();
    }

private:
    LinePlaces lines_;
    std::vector<std::size_t> firstLines_; // of each topic
    std::string bytes_;
    std::vector<std::string_view> inOrder_;
    IdSet ids_;
};

// One line of a part: its whole body and its kind.
struct PartLine {
    std::string_view text;
    LineKind kind = authorsLine;
};

// Reads the parts of a help source whose lines a first read placed: the
// bytes of each part whole, cut into its lines at their places, which
// tells no line apart again and reads parts that follow each other in the
// file without a seek.
class PartReader {
public:
    PartReader(std::FILE* file, const LinePlaces& places) : file_(file), places_(places) {}

    // The lines from the line `first` to the line `end`, as they stand up
    // to the next read; false when the system failed a read.
    bool read(std::size_t first, std::size_t end, std::vector<PartLine>& lines)
    {
        lines.clear();
        if (first >= end)
            return true;
        const std::int64_t start = places_.starts[first];
        const std::int64_t stop = places_.starts[end];
        if (at_ != start && !seekFile(file_, start)) {
            at_ = -1;
            return false;
        }
        bytes_.resize(static_cast<std::size_t>(stop - start));
        const std::size_t got = std::fread(bytes_.data(), 1, bytes_.size(), file_);
        at_ = start + static_cast<std::int64_t>(got);
        // The file is the one the first read placed: fewer bytes now are a
        // failed read.
        if (got != bytes_.size())
            return false;
        const std::string_view bytes(bytes_);
        for (std::size_t i = first; i < end; ++i) {
            const auto offset = static_cast<std::size_t>(places_.starts[i] - start);
            const auto size = static_cast<std::size_t>(places_.starts[i + 1] - places_.starts[i]) - places_.lineEndSizes[i];
            lines.push_back(PartLine{bytes.substr(offset, size), places_.kinds[i]});
        }
        return true;
    }

private:
    std::FILE* file_;
    const LinePlaces& places_;
    std::string bytes_;
    std::int64_t at_ = -1; // where the file stands, -1 when that is not known
};

// The place of the link row among the rows of a link's group.
std::ptrdiff_t linkRowOfGroup()
{
    return static_cast<std::ptrdiff_t>(topicRowKinds().linkRow);
}

// The number of a key that no old line has.
constexpr std::uint32_t noKey = UINT32_MAX;

// The positions of the old lines of each key (a number below the count
// given to clear), in order.
class Positions {
public:
    void clear(std::size_t keys)
    {
        keys_ = keys;
        added_.clear();
    }

    void add(std::uint32_t key, std::ptrdiff_t at) { added_.emplace_back(key, at); }

    // Sorts the positions added by their keys, keeping their order; the
    // look-ups work from then on.
    void seal()
    {
        start_.assign(keys_ + 1, 0);
        for (const auto& added : added_)
            ++start_[added.first + 1];
        for (std::size_t key = 0; key < keys_; ++key)
            start_[key + 1] += start_[key];
        at_.resize(added_.size());
        free_.assign(start_.begin(), start_.end() - 1);
        for (const auto& [key, at] : added_)
            at_[free_[key]++] = at;
        free_.assign(start_.begin(), start_.end() - 1);
    }

    // The first position of `key` in (after, before) that is not lined up
    // yet (`partner` of -1); -1 for none.
    std::ptrdiff_t firstFree(std::uint32_t key, std::ptrdiff_t after, std::ptrdiff_t before,
                             const std::vector<std::ptrdiff_t>& partner) const
    {
        if (key >= keys_)
            return -1;
        const auto end = listEnd(key);
        for (auto it = std::upper_bound(listStart(key), end, after); it != end && *it < before; ++it) {
            if (partner[static_cast<std::size_t>(*it)] < 0)
                return *it;
        }
        return -1;
    }

    // The last such position.
    std::ptrdiff_t lastFree(std::uint32_t key, std::ptrdiff_t after, std::ptrdiff_t before,
                            const std::vector<std::ptrdiff_t>& partner) const
    {
        if (key >= keys_)
            return -1;
        const auto start = listStart(key);
        for (auto it = std::lower_bound(start, listEnd(key), before); it != start && *(it - 1) > after;) {
            --it;
            if (partner[static_cast<std::size_t>(*it)] < 0)
                return *it;
        }
        return -1;
    }

    // The first position of `key` not lined up yet, wherever it stands.
    // Lines once lined up stay so, which lets the search start where the
    // last one ended.
    std::ptrdiff_t firstFreeAnywhere(std::uint32_t key, const std::vector<std::ptrdiff_t>& partner)
    {
        if (key >= keys_)
            return -1;
        std::size_t& free = free_[key];
        while (free < start_[key + 1] && partner[static_cast<std::size_t>(at_[free])] >= 0)
            ++free;
        return free < start_[key + 1] ? at_[free] : -1;
    }

private:
    std::vector<std::ptrdiff_t>::const_iterator listStart(std::uint32_t key) const
    {
        return at_.begin() + static_cast<std::ptrdiff_t>(start_[key]);
    }
    std::vector<std::ptrdiff_t>::const_iterator listEnd(std::uint32_t key) const
    {
        return at_.begin() + static_cast<std::ptrdiff_t>(start_[key + 1]);
    }

    std::size_t keys_ = 0;
    std::vector<std::pair<std::uint32_t, std::ptrdiff_t>> added_;
    std::vector<std::ptrdiff_t> at_;   // by key, each key's in order
    std::vector<std::size_t> start_;   // of each key's positions in at_
    std::vector<std::size_t> free_;    // for firstFreeAnywhere
};

// What the lining up of one part knows beyond its lines.
struct PartContext {
    std::string_view topicId; // empty for the lines before the first topic
    bool oldLeadsOn = false;  // a topic follows the old part in its file
    bool freshLeadsOn = false;
};

// Whether lines of `kind` are landmarks (isLandmarkKind), from a table of
// every kind: the lining up asks for each line of each part, several times.
bool isLandmark(LineKind kind)
{
    static const std::array<bool, 256> landmarks = [] {
        std::array<bool, 256> table{};
        for (std::size_t k = 0; k < table.size(); ++k)
            table[k] = isLandmarkKind(static_cast<LineKind>(k));
        return table;
    }();
    return landmarks[kind];
}

// Step 4, line up. Takes the lines of an old part and of the new part it is
// matched with; gives of each old line the new line it is, or whether it
// goes, and every other old line is the author's. Two kinds of kvmenu's
// lines are told apart: landmarks, which say which line of a topic they
// are (its title, its links, "/endtopic"), and rows, which are alike
// wherever they stand (empty lines, "    /para", "    /endpara"). kvmenu
// ends every block of rows (the banner, a paragraph, a link's group) with
// an empty line, and each row belongs to a landmark of its block. The
// passes, in order, each taking what those before it lined up:
// - start: keys for the lines' texts and rows, and the rows of each
//   landmark; nothing is lined up yet.
// - lineUpLandmarks: the landmarks in the new part's order, each the first
//   old one after the one before that leaves room for the rows it belongs
//   with; else one of the same row (a changed title, a link to the same
//   topic with another text); a link that the old part has only further up
//   (its entry moved) wherever it stands, one in a whole link group first.
// - lineUpRowsOfMovedLinks: the rows of those moved links' groups, beside
//   the old link.
// - lineUpRowsInOrder: the other rows, each between the landmarks lined up
//   in order around it, on the side of its block's landmark where it
//   stands in the new part, as many of a block's rows as can be, so that
//   one changed line does not throw the rest out.
// - dropKvmenusLeftovers: of the old lines left over, those that are
//   kvmenu's own and go.
// One Lining lines up every part in turn, and keeps its room from one part
// to the next: a part costs no allocations once the parts before it were
// as large.
class Lining {
public:
    // Lines up `old` with `fresh`; partner and dropped then say what becomes
    // of each old line, up to the next run. The old part's topic is the new
    // part's (matched by its identifier), or both are the lines before the
    // first topic; `gone` says which topics the old file has and the new one
    // does not.
    void run(const std::vector<PartLine>& old, const std::vector<PartLine>& fresh, const PartContext& context,
             const GoneTopics& gone)
    {
        start(old, fresh, context);
        lineUpLandmarks();
        lineUpRowsOfMovedLinks();
        lineUpRowsInOrder();
        dropKvmenusLeftovers(gone);
    }

    // The new line that the old line `i` is, -1 for none; and for one that
    // is none, whether it goes.
    std::ptrdiff_t partner(std::size_t i) const { return partner_[i]; }
    bool dropped(std::size_t i) const { return dropped_[i] != 0; }

private:
    using Rows = std::span<const std::ptrdiff_t>;

    void start(const std::vector<PartLine>& old, const std::vector<PartLine>& fresh, const PartContext& context)
    {
        old_ = &old;
        fresh_ = &fresh;
        context_ = &context;
        oldCount_ = static_cast<std::ptrdiff_t>(old.size());
        freshCount_ = static_cast<std::ptrdiff_t>(fresh.size());
        partner_.assign(old.size(), -1);
        dropped_.assign(old.size(), false);
        freshLinedUp_.assign(fresh.size(), false);
        holderOf_.assign(fresh.size(), -1);
        inOrder_.clear();
        moved_.clear();
        numberLines();
        byText_.clear(textKeys_);
        byRow_.clear(rowKeys_);
        wholeGroupByText_.clear(textKeys_);
        wholeGroupByRow_.clear(rowKeys_);
        for (std::ptrdiff_t i = 0; i < oldCount_; ++i) {
            const PartLine& line = oldLine(i);
            if (line.kind == authorsLine || line.kind == cutLine)
                continue;
            const std::size_t at = static_cast<std::size_t>(i);
            byText_.add(oldText_[at], i);
            if (!isLandmark(line.kind))
                continue;
            byRow_.add(oldRow_[at], i);
            std::ptrdiff_t link = -1;
            if (line.kind == linkLineKind() && groupEnd(i - linkRowOfGroup(), false, link) >= 0) {
                wholeGroupByText_.add(oldText_[at], i);
                wholeGroupByRow_.add(oldRow_[at], i);
            }
        }
        byText_.seal();
        byRow_.seal();
        wholeGroupByText_.seal();
        wholeGroupByRow_.seal();
        attachRows();
    }

    // Lines are looked up by numbers that stand for their texts (the key of
    // a text) and for the rows they are (the key of a row: a landmark's
    // kind, and for a link the topic it leads to). A line that is no
    // landmark is one exact line of kvmenu's, so its kind alone is its
    // text's key; landmarks of one text share a number of their own, as do
    // links to one topic. Only the old part's lines are numbered: a new
    // line of a text that no old line has gets noKey, found nowhere.
    void numberLines()
    {
        textNumbers_.clear();
        targetNumbers_.clear();
        oldText_.clear();
        oldRow_.clear();
        for (const PartLine& line : *old_) {
            oldText_.push_back(textKey(line, true));
            oldRow_.push_back(isLandmark(line.kind) ? rowKey(line, true) : noKey);
        }
        textKeys_ = lineKindCount() + textNumbers_.size();
        rowKeys_ = lineKindCount() + targetNumbers_.size();
        freshText_.clear();
        freshRow_.clear();
        for (const PartLine& line : *fresh_) {
            freshText_.push_back(textKey(line, false));
            freshRow_.push_back(isLandmark(line.kind) ? rowKey(line, false) : noKey);
        }
    }

    std::uint32_t textKey(const PartLine& line, bool add)
    {
        if (line.kind == authorsLine || line.kind == cutLine)
            return noKey;
        if (!isLandmark(line.kind))
            return line.kind;
        return numberOf(textNumbers_, line.text, add);
    }

    std::uint32_t rowKey(const PartLine& line, bool add)
    {
        if (line.kind != linkLineKind())
            return line.kind;
        return numberOf(targetNumbers_, identifierOf(line.text, line.kind), add);
    }

    // The key of `text` among those of `numbers`: a number of its own (a
    // new one when `add` says so), above the kinds.
    static std::uint32_t numberOf(std::unordered_map<std::string_view, std::uint32_t>& numbers, std::string_view text,
                                  bool add)
    {
        const auto kinds = static_cast<std::uint32_t>(lineKindCount());
        if (add)
            return kinds + numbers.try_emplace(text, static_cast<std::uint32_t>(numbers.size())).first->second;
        const auto found = numbers.find(text);
        return found == numbers.end() ? noKey : kinds + found->second;
    }

    const PartLine& oldLine(std::ptrdiff_t i) const { return (*old_)[static_cast<std::size_t>(i)]; }
    const PartLine& freshLine(std::ptrdiff_t j) const { return (*fresh_)[static_cast<std::size_t>(j)]; }
    std::uint32_t freshText(std::ptrdiff_t j) const { return freshText_[static_cast<std::size_t>(j)]; }
    std::ptrdiff_t& partnerOf(std::ptrdiff_t i) { return partner_[static_cast<std::size_t>(i)]; }

    // The rows of the new part that belong to its landmark `j` (-1 for the
    // part's start, its size for its end), before it or after it: those of
    // the slot rowSlot(j, before), which attachRows fills.
    static std::size_t rowSlot(std::ptrdiff_t j, bool before)
    {
        return 2 * static_cast<std::size_t>(j + 1) + (before ? 0 : 1);
    }
    Rows slotRows(std::size_t slot) const
    {
        return Rows(rowList_).subspan(slotStart_[slot], slotStart_[slot + 1] - slotStart_[slot]);
    }
    Rows rowsBefore(std::ptrdiff_t j) const { return slotRows(rowSlot(j, true)); }
    Rows rowsAfter(std::ptrdiff_t j) const { return slotRows(rowSlot(j, false)); }

    void linkUp(std::ptrdiff_t i, std::ptrdiff_t j)
    {
        partnerOf(i) = j;
        if (isLandmark(freshLine(j).kind))
            freshLinedUp_[static_cast<std::size_t>(j)] = true;
    }

    // kvmenu ends every block of rows with an empty line. A row of a block
    // before its first landmark belongs to that landmark, any other to the
    // landmark before it; a block without a landmark (the banner's) follows
    // the landmark before it, or the part's start, but the last one of a
    // part that a topic follows is the empty line before that topic, which
    // belongs to the part's end.
    void attachRows()
    {
        const std::size_t slots = rowSlot(freshCount_, false) + 1;
        slotOf_.assign(fresh_->size(), slots);
        slotStart_.assign(slots + 1, 0);
        std::ptrdiff_t previous = -1;
        for (std::ptrdiff_t start = 0; start < freshCount_;) {
            std::ptrdiff_t end = start;
            while (end < freshCount_ && freshLine(end).kind != emptyLineKind())
                ++end;
            end = std::min(end + 1, freshCount_);
            std::ptrdiff_t first = start;
            while (first < end && !isLandmark(freshLine(first).kind))
                ++first;
            std::ptrdiff_t holder = previous;
            bool before = false;
            if (first < end || (end == freshCount_ && context_->freshLeadsOn)) {
                holder = first < end ? first : freshCount_;
                before = true;
            }
            for (std::ptrdiff_t j = start; j < end; ++j) {
                if (isLandmark(freshLine(j).kind)) {
                    holder = previous = j;
                    before = false;
                } else {
                    const std::size_t slot = rowSlot(holder, before);
                    slotOf_[static_cast<std::size_t>(j)] = slot;
                    ++slotStart_[slot + 1];
                    holderOf_[static_cast<std::size_t>(j)] = holder;
                }
            }
            start = end;
        }
        // Each slot's rows in the new part's order, one slot after another.
        for (std::size_t slot = 0; slot < slots; ++slot)
            slotStart_[slot + 1] += slotStart_[slot];
        rowList_.resize(slotStart_[slots]);
        slotFill_.assign(slotStart_.begin(), slotStart_.end() - 1);
        for (std::ptrdiff_t j = 0; j < freshCount_; ++j) {
            const std::size_t slot = slotOf_[static_cast<std::size_t>(j)];
            if (slot < slots)
                rowList_[slotFill_[slot]++] = j;
        }
    }

    // The landmarks in the new part's order. Each is the first old line of
    // its text after the one before that leaves room for the rows between
    // them: then lining up a new part with the old part it was written as
    // finds every line. Gives inOrder_, the pairs lined up in order (both
    // indexes increase), from (-1, -1) to the parts' sizes; and
    // moved_, the old links lined up out of that order.
    void lineUpLandmarks()
    {
        std::ptrdiff_t cursor = -1;
        std::ptrdiff_t last = -1;
        inOrder_.emplace_back(-1, -1);
        for (std::ptrdiff_t j = 0; j < freshCount_; ++j) {
            if (!isLandmark(freshLine(j).kind))
                continue;
            const std::ptrdiff_t room = endOfRows(rowsAfter(last), rowsBefore(j), cursor);
            std::ptrdiff_t i = inOrder(j, room, cursor);
            if (i >= 0) {
                linkUp(i, j);
                inOrder_.emplace_back(i, j);
                cursor = i;
                last = j;
            } else if (freshLine(j).kind == linkLineKind() && (i = moved(j)) >= 0) {
                linkUp(i, j);
                moved_.push_back(i);
            }
        }
        inOrder_.emplace_back(oldCount_, freshCount_);
    }

    // Where the rows `first`, then `second`, end when each takes the first
    // old line of its text after the one before, from `after` on; `after`
    // when one of them is missing.
    std::ptrdiff_t endOfRows(Rows first, Rows second, std::ptrdiff_t after) const
    {
        std::ptrdiff_t at = after;
        for (const Rows rows : {first, second}) {
            for (std::ptrdiff_t j : rows) {
                at = byText_.firstFree(freshText(j), at, oldCount_, partner_);
                if (at < 0)
                    return after;
            }
        }
        return at;
    }

    // The landmark `j` after `room`, else after `cursor`: of its text, else
    // of its row.
    std::ptrdiff_t inOrder(std::ptrdiff_t j, std::ptrdiff_t room, std::ptrdiff_t cursor) const
    {
        const std::uint32_t row = freshRow_[static_cast<std::size_t>(j)];
        for (const auto& [positions, key] : {std::pair{&byText_, freshText(j)}, std::pair{&byRow_, row}}) {
            for (std::ptrdiff_t after : {room, cursor}) {
                const std::ptrdiff_t i = positions->firstFree(key, after, oldCount_, partner_);
                if (i >= 0)
                    return i;
            }
        }
        return -1;
    }

    // A link whose entry moved: of the same text, else to the same topic;
    // one in a whole group first.
    std::ptrdiff_t moved(std::ptrdiff_t j)
    {
        const std::uint32_t text = freshText(j);
        const std::uint32_t row = freshRow_[static_cast<std::size_t>(j)];
        for (const auto& [positions, key] : {std::pair{&wholeGroupByText_, text}, std::pair{&byText_, text},
                                             std::pair{&wholeGroupByRow_, row}, std::pair{&byRow_, row}}) {
            const std::ptrdiff_t i = positions->firstFreeAnywhere(key, partner_);
            if (i >= 0)
                return i;
        }
        return -1;
    }

    // The rows of a moved link's group, beside the old link on each row's
    // side, each the nearest free old line of its text beyond the row
    // before it, up to the next line lined up.
    void lineUpRowsOfMovedLinks()
    {
        std::sort(moved_.begin(), moved_.end());
        for (std::ptrdiff_t i : moved_) {
            const std::ptrdiff_t j = partnerOf(i);
            std::ptrdiff_t at = i;
            const Rows before = rowsBefore(j);
            for (auto row = before.rbegin(); row != before.rend(); ++row) {
                for (std::ptrdiff_t k = at - 1; k >= 0 && partnerOf(k) < 0; --k) {
                    if (oldLine(k).text == freshLine(*row).text) {
                        linkUp(k, *row);
                        at = k;
                        break;
                    }
                }
            }
            at = i;
            for (std::ptrdiff_t row : rowsAfter(j)) {
                for (std::ptrdiff_t k = at + 1; k < oldCount_ && partnerOf(k) < 0; ++k) {
                    if (oldLine(k).text == freshLine(row).text) {
                        linkUp(k, row);
                        at = k;
                        break;
                    }
                }
            }
        }
    }

    // Between two landmarks lined up in order: the rows after the first one
    // from it on, the rows before the second from it back, then the rows of
    // the landmarks between them that the old part lacks, in order, from old
    // blocks that hold no landmark of their own (a gone entry's group is
    // that entry's). Each row it lines up lies between the two.
    void lineUpRowsInOrder()
    {
        markRowsOfOldLandmarks();
        // Lines are only ever taken, so a text missing from one place on
        // stays missing from there; each is looked for there once. For each
        // text's key, where it was missing from (none: PTRDIFF_MAX).
        missingFrom_.assign(textKeys_, PTRDIFF_MAX);
        for (std::size_t m = 0; m + 1 < inOrder_.size(); ++m) {
            const auto [oldStart, freshStart] = inOrder_[m];
            const auto [oldEnd, freshEnd] = inOrder_[m + 1];
            std::ptrdiff_t from = oldStart;
            const Rows after = rowsAfter(freshStart);
            const Rows taken = asManyAsCan(after, oldStart, oldEnd, true);
            for (std::size_t r = 0; r < after.size(); ++r) {
                if (taken[r] >= 0) {
                    linkUp(taken[r], after[r]);
                    from = taken[r];
                }
            }
            std::ptrdiff_t to = oldEnd;
            const Rows before = rowsBefore(freshEnd);
            const Rows takenBefore = asManyAsCan(before, from, oldEnd, false);
            for (std::size_t r = 0; r < before.size(); ++r) {
                if (takenBefore[r] >= 0) {
                    linkUp(takenBefore[r], before[r]);
                    to = std::min(to, takenBefore[r]);
                }
            }
            for (std::ptrdiff_t j = freshStart + 1; j < freshEnd; ++j) {
                if (isLandmark(freshLine(j).kind) || !belongsToMissingLandmark(j))
                    continue;
                // A text that no old line has is missing from everywhere.
                const std::uint32_t text = freshText(j);
                if (text >= textKeys_ || from >= missingFrom_[text])
                    continue;
                std::ptrdiff_t k = from;
                do
                    k = byText_.firstFree(text, k, to, partner_);
                while (k >= 0 && heldByOldLandmark_[static_cast<std::size_t>(k)]);
                if (k < 0) {
                    if (missingFrom_[text] == PTRDIFF_MAX)
                        missingTexts_.push_back(text);
                    missingFrom_[text] = from;
                    continue;
                }
                linkUp(k, j);
                from = k;
            }
            for (std::uint32_t text : missingTexts_)
                missingFrom_[text] = PTRDIFF_MAX;
            missingTexts_.clear();
        }
    }

    // For each old line, whether its block (up to an empty line) holds a
    // landmark that no new line became.
    void markRowsOfOldLandmarks()
    {
        heldByOldLandmark_.assign(old_->size(), false);
        for (std::ptrdiff_t start = 0; start < oldCount_;) {
            std::ptrdiff_t end = start;
            while (end < oldCount_ && oldLine(end).kind != emptyLineKind())
                ++end;
            end = std::min(end + 1, oldCount_);
            bool holds = false;
            for (std::ptrdiff_t i = start; i < end; ++i)
                holds = holds || (isLandmark(oldLine(i).kind) && free(i));
            std::fill(heldByOldLandmark_.begin() + start, heldByOldLandmark_.begin() + end, holds);
            start = end;
        }
    }

    // The free old lines in (after, before) that the rows `rows` (of one
    // landmark, in order) become: as many rows as can be, in order, ending
    // as near the landmark as can be (`early` for rows after it, which then
    // end early); -1 for a row left out. Taking each row's first line of its
    // text would let one changed line throw the rest of its block out (the
    // banner's first line matched with its last one). The answer stands up
    // to the next call.
    Rows asManyAsCan(Rows rows, std::ptrdiff_t after, std::ptrdiff_t before, bool early)
    {
        links_.clear();
        // best_[c]: the chain of c rows that ends nearest the landmark; -1
        // for none yet, and best_[0] the empty chain.
        best_.assign(rows.size() + 1, -1);
        const auto endOf = [&](std::ptrdiff_t chain) {
            return chain >= 0 ? links_[static_cast<std::size_t>(chain)].at : early ? after : before;
        };
        for (std::size_t n = 0; n < rows.size(); ++n) {
            // Rows before the landmark are chained from it backwards.
            const std::size_t row = early ? n : rows.size() - 1 - n;
            const std::uint32_t text = freshText(rows[row]);
            for (std::size_t c = n + 1; c >= 1; --c) {
                if (c > 1 && best_[c - 1] < 0)
                    continue;
                const std::ptrdiff_t from = endOf(c > 1 ? best_[c - 1] : -1);
                const std::ptrdiff_t at = early ? byText_.firstFree(text, from, before, partner_)
                                                : byText_.lastFree(text, after, from, partner_);
                if (at < 0 || (best_[c] >= 0 && (early ? at >= endOf(best_[c]) : at <= endOf(best_[c]))))
                    continue;
                links_.push_back(ChainLink{row, at, c > 1 ? best_[c - 1] : -1});
                best_[c] = static_cast<std::ptrdiff_t>(links_.size() - 1);
            }
        }
        taken_.assign(rows.size(), -1);
        std::size_t most = rows.size();
        while (most > 0 && best_[most] < 0)
            --most;
        for (std::ptrdiff_t chain = most > 0 ? best_[most] : -1; chain >= 0;
             chain = links_[static_cast<std::size_t>(chain)].previous)
            taken_[links_[static_cast<std::size_t>(chain)].row] = links_[static_cast<std::size_t>(chain)].at;
        return taken_;
    }

    // Whether the row `j` belongs to a landmark of the new part that no old
    // line became.
    bool belongsToMissingLandmark(std::ptrdiff_t j) const
    {
        const std::ptrdiff_t holder = holderOf_[static_cast<std::size_t>(j)];
        return holder >= 0 && holder < freshCount_ && !freshLinedUp_[static_cast<std::size_t>(holder)];
    }

    // Where the old lines from `start` end that make a link's group of rows
    // as kvmenu writes it, passing over lines that go (the next update does
    // not see them), none lined up when `free` says so; -1 when they make
    // none. `link` gets its link row.
    std::ptrdiff_t groupEnd(std::ptrdiff_t start, bool free, std::ptrdiff_t& link) const
    {
        const std::vector<LineKind>& rows = topicRowKinds().perLink;
        std::ptrdiff_t at = start;
        for (std::size_t k = 0; k < rows.size(); ++k, ++at) {
            while (k > 0 && at < oldCount_ && dropped_[static_cast<std::size_t>(at)])
                ++at;
            if (at < 0 || at >= oldCount_ || oldLine(at).kind != rows[k] || (free && partner_[static_cast<std::size_t>(at)] >= 0))
                return -1;
            if (rows[k] == linkLineKind())
                link = at;
        }
        return at;
    }

    bool free(std::ptrdiff_t i) const { return partner_[static_cast<std::size_t>(i)] < 0; }
    void drop(std::ptrdiff_t i) { dropped_[static_cast<std::size_t>(i)] = true; }

    // Of the old lines that no new line became, those that are kvmenu's own
    // go: the heading of kept topics and the empty line under it, a last
    // line cut short, the link groups of entries that are gone
    // (dropGoneLinkGroups), and the empty line that ended the part before
    // the topic after it. Every other is the author's.
    void dropKvmenusLeftovers(const GoneTopics& gone)
    {
        for (std::ptrdiff_t i = 0; i < oldCount_; ++i) {
            const LineKind kind = oldLine(i).kind;
            if (!free(i) || (kind != keptHeadingKind() && kind != cutLine))
                continue;
            drop(i);
            // The heading's own empty line under it.
            if (kind == keptHeadingKind() && i + 1 < oldCount_ && oldLine(i + 1).kind == emptyLineKind() && free(i + 1))
                drop(i + 1);
        }
        dropGoneLinkGroups(gone);
        // The empty line before the topic that followed the part in the old
        // file, which the new part writes where a topic follows it now.
        if (context_->oldLeadsOn && oldCount_ > 0 && old_->back().kind == emptyLineKind() && free(oldCount_ - 1))
            drop(oldCount_ - 1);
    }

    // The link groups of entries that are gone: whole, lined up with
    // nothing, to a topic below this one that is gone, and standing among
    // kvmenu's lines (lined up ones, or other such groups, with no more
    // than empty lines of the author's and lines that go between them).
    // Any other group is the author's; with the same program, every group
    // is. An update's file has the new topics and kept old ones, so the
    // next update finds the same groups gone.
    void dropGoneLinkGroups(const GoneTopics& gone)
    {
        const std::string prefix = linkPrefixOf(context_->topicId);
        if (prefix.empty())
            return;
        // The end of the gone group from `start`, or -1.
        const auto goneGroupEnd = [&](std::ptrdiff_t start) -> std::ptrdiff_t {
            std::ptrdiff_t link = -1;
            const std::ptrdiff_t end = groupEnd(start, true, link);
            if (end < 0)
                return -1;
            const std::string_view target = identifierOf(oldLine(link).text, linkLineKind());
            return leadsBelow(prefix, target) && gone.has(target) ? end : -1;
        };
        const auto between = [&](std::ptrdiff_t i) {
            return dropped_[static_cast<std::size_t>(i)] || (oldLine(i).kind == emptyLineKind() && free(i));
        };
        const auto kvmenus = [&](std::ptrdiff_t i) { return i < 0 || i >= oldCount_ || !free(i); };
        for (std::ptrdiff_t start = 0; start < oldCount_;) {
            std::ptrdiff_t end = goneGroupEnd(start);
            if (end < 0) {
                ++start;
                continue;
            }
            // A run of such groups; the lines between them stay.
            run_.assign(1, {start, end});
            for (;;) {
                std::ptrdiff_t next = end;
                while (next < oldCount_ && between(next))
                    ++next;
                const std::ptrdiff_t nextEnd = next < oldCount_ ? goneGroupEnd(next) : -1;
                if (nextEnd < 0)
                    break;
                run_.emplace_back(next, nextEnd);
                end = nextEnd;
            }
            std::ptrdiff_t before = start - 1;
            while (before >= 0 && between(before))
                --before;
            std::ptrdiff_t after = end;
            while (after < oldCount_ && between(after))
                ++after;
            if (kvmenus(before) && kvmenus(after)) {
                for (const auto& [from, to] : run_) {
                    for (std::ptrdiff_t i = from; i < to; ++i)
                        drop(i);
                }
            }
            start = end;
        }
    }

    // A chain of rows lined up: row `row` at `at`, after the chain `previous`.
    struct ChainLink {
        std::size_t row;
        std::ptrdiff_t at;
        std::ptrdiff_t previous;
    };

    // The part being lined up.
    const std::vector<PartLine>* old_ = nullptr;
    const std::vector<PartLine>* fresh_ = nullptr;
    const PartContext* context_ = nullptr;
    std::ptrdiff_t oldCount_ = 0;
    std::ptrdiff_t freshCount_ = 0;
    // What becomes of each old line.
    std::vector<std::ptrdiff_t> partner_;
    // Flags are chars, not bools: vector<bool>::assign fills all the room
    // it holds, so every part after a large one would cost as much.
    std::vector<char> dropped_;
    // The keys of the lines: of the old lines' texts and rows, and of the
    // new ones'; below textKeys_ and rowKeys_.
    std::unordered_map<std::string_view, std::uint32_t> textNumbers_;
    std::unordered_map<std::string_view, std::uint32_t> targetNumbers_;
    std::vector<std::uint32_t> oldText_;
    std::vector<std::uint32_t> oldRow_;
    std::vector<std::uint32_t> freshText_;
    std::vector<std::uint32_t> freshRow_;
    std::size_t textKeys_ = 0;
    std::size_t rowKeys_ = 0;
    std::vector<char> freshLinedUp_; // for each landmark of the new part
    // For each row of the new part, the landmark it belongs to, as in
    // rowsBefore and rowsAfter.
    std::vector<std::ptrdiff_t> holderOf_;
    // The rows of each slot, one slot after another (rowSlot).
    std::vector<std::size_t> slotOf_;
    std::vector<std::size_t> slotStart_;
    std::vector<std::size_t> slotFill_;
    std::vector<std::ptrdiff_t> rowList_;
    Positions byText_;
    Positions byRow_;
    Positions wholeGroupByText_;
    Positions wholeGroupByRow_;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> inOrder_; // (old, new), the part's ends included
    std::vector<std::ptrdiff_t> moved_;                              // old lines of moved links
    // Room of the steps, kept from one part to the next.
    std::vector<char> heldByOldLandmark_;
    std::vector<std::ptrdiff_t> missingFrom_;
    std::vector<std::uint32_t> missingTexts_;
    std::vector<ChainLink> links_;
    std::vector<std::ptrdiff_t> best_;
    std::vector<std::ptrdiff_t> taken_;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> run_;
};

// The steps after the old file's first read (collectAuthorsText): today's
// file read, the menu moves and the topic match made, then the help source
// written with the author's text put back, part by part, in the new file's
// order.
class Merger {
public:
    Merger(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out)
        : old_(old), text_(text), out_(out), freshTopics_(fresh, readFailed_),
          moves_(text, freshTopics_.ids()), byId_(text, moves_), freshReader_(fresh, freshTopics_.lines()),
          oldReader_(old, text.lines)
    {
        planNamesakes();
    }

    // Writes the parts of the new file in order: the lines before the first
    // topic and each new topic, lined up with the old part they are matched
    // with, a new topic without one as it is.
    void run()
    {
        out_.write(text_.byteOrderMark);
        // The lines before the first topic, lined up with the old ones.
        const std::size_t topics = freshTopics_.inOrder().size();
        readFresh(0, freshTopics_.firstLine(0));
        if (old_ != nullptr)
            readOld(0, text_.topics.empty() ? text_.lines.kinds.size() : text_.topics.front().firstLine);
        else
            oldLines_.clear();
        writePart(oldLines_, freshLines_, PartContext{{}, !text_.topics.empty(), topics > 0});
        for (std::size_t topicNumber = 0; topicNumber < topics; ++topicNumber) {
            readFresh(freshTopics_.firstLine(topicNumber), freshTopics_.firstLine(topicNumber + 1));
            const std::optional<std::size_t> oldTopic = namesakes_[topicNumber];
            if (!oldTopic) {
                for (const PartLine& line : freshLines_)
                    writeLine(line.text);
                continue;
            }
            const OldTopic& topic = text_.topics[*oldTopic];
            writePart(readOld(topic.firstLine, topic.endLine), freshLines_,
                      PartContext{freshTopics_.inOrder()[topicNumber], *oldTopic + 1 < text_.topics.size(),
                                  topicNumber + 1 < topics});
        }
    }

    // Step 5, its end. The topics of the author's whose identifiers are
    // gone (none of the new topics took them), below their heading, each as
    // it stood, every line with CR LF, without the heading that an earlier
    // update wrote above them. Gives their identifiers, in order. Assumes
    // run() is done.
    std::vector<std::string> keepGoneTopics()
    {
        std::vector<std::string> kept;
        for (const OldTopic& topic : text_.topics) {
            if (topic.placed || !topic.authored)
                continue;
            if (kept.empty()) {
                writeLine(keptTopicsHeading);
                writeLine({});
            }
            kept.push_back(topic.id);
            for (const PartLine& line : readOld(topic.firstLine, topic.endLine)) {
                if (line.kind != keptHeadingKind())
                    writeLine(line.text);
            }
        }
        return kept;
    }

    bool readFailed() const { return readFailed_; }
    const MenuMoves& moves() const { return moves_; }

private:
    // Step 3, its second half: which old topic each new topic takes, the
    // n-th new topic of a name the n-th old topic matched by it. An old
    // topic that none takes is gone.
    void planNamesakes()
    {
        std::unordered_map<std::string_view, std::size_t> taken;
        for (std::string_view id : freshTopics_.inOrder()) {
            const std::span<const std::size_t> topics = byId_.of(id);
            std::optional<std::size_t> oldTopic;
            if (!topics.empty()) {
                const std::size_t occurrence = taken[id]++;
                if (occurrence < topics.size())
                    oldTopic = topics[occurrence];
            }
            if (oldTopic)
                text_.topics[*oldTopic].placed = true;
            namesakes_.push_back(oldTopic);
        }
    }

    // The lines of the old file from the line `first` to the line `end`,
    // as they stand up to the next read.
    const std::vector<PartLine>& readOld(std::size_t first, std::size_t end)
    {
        readFailed_ = !oldReader_.read(first, end, oldLines_) || readFailed_;
        return oldLines_;
    }

    void readFresh(std::size_t first, std::size_t end)
    {
        readFailed_ = !freshReader_.read(first, end, freshLines_) || readFailed_;
    }

    // The lines of an old part as they are lined up: kvmenu's "/topic" and
    // link lines with the identifiers their topics are matched by, as if
    // they had their menu's new number. Only the lining up sees them: every
    // old line left over is written as it stood.
    const std::vector<PartLine>& asMatched(const std::vector<PartLine>& old)
    {
        matched_.assign(old.begin(), old.end());
        matchedBytes_.clear();
        changed_.clear();
        for (std::size_t i = 0; i < old.size(); ++i) {
            const PartLine& line = old[i];
            if (line.kind != topicLineKind() && line.kind != linkLineKind())
                continue;
            const std::string_view id = identifierOf(line.text, line.kind);
            if (id.empty())
                continue;
            if (moves_.match(id, matchedId_) != MenuMoves::Match::moved)
                continue;
            const std::size_t at = static_cast<std::size_t>(id.data() - line.text.data());
            changed_.push_back(Changed{i, matchedBytes_.size()});
            matchedBytes_.append(line.text.substr(0, at));
            matchedBytes_.append(matchedId_);
            matchedBytes_.append(line.text.substr(at + id.size()));
        }
        // The changed texts, now that their buffer grows no more.
        for (std::size_t c = 0; c < changed_.size(); ++c) {
            const std::size_t end = c + 1 < changed_.size() ? changed_[c + 1].start : matchedBytes_.size();
            matched_[changed_[c].line].text =
                std::string_view(matchedBytes_).substr(changed_[c].start, end - changed_[c].start);
        }
        return matched_;
    }

    // Steps 4 and 5 for one part: lines `old` up with `fresh`, then writes
    // the new lines, every line with CR LF, and each old line left over
    // that does not go after the new line that the nearest lined-up old
    // line before it became (before every new line when there is none).
    void writePart(const std::vector<PartLine>& old, const std::vector<PartLine>& fresh, const PartContext& context)
    {
        const GoneTopics gone{byId_, freshTopics_.ids()};
        lining_.run(moves_.any() ? asMatched(old) : old, fresh, context, gone);
        placeKeptLines(old.size(), fresh.size());
        const auto writeKept = [&](std::size_t anchor) {
            for (std::size_t k = anchorStart_[anchor]; k < anchorStart_[anchor + 1]; ++k)
                writeLine(old[kept_[k]].text);
        };
        writeKept(0);
        for (std::size_t j = 0; j < fresh.size(); ++j) {
            writeLine(fresh[j].text);
            writeKept(j + 1);
        }
    }

    // Where the old lines that lining_ left over and does not drop go: each
    // follows the new line that the nearest lined-up old line before it
    // became, its anchor (0: before every new line; j + 1: after the new
    // line j). Takes the sizes of the part lining_ lined up; gives kept_,
    // the kept lines of each anchor in order, one anchor after another, the
    // anchor's from anchorStart_[anchor] to anchorStart_[anchor + 1].
    void placeKeptLines(std::size_t oldCount, std::size_t freshCount)
    {
        anchorStart_.assign(freshCount + 2, 0);
        const auto forEachKept = [&](const auto& use) {
            std::size_t anchor = 0;
            for (std::size_t i = 0; i < oldCount; ++i) {
                if (lining_.partner(i) >= 0)
                    anchor = static_cast<std::size_t>(lining_.partner(i)) + 1;
                else if (!lining_.dropped(i))
                    use(anchor, i);
            }
        };
        forEachKept([&](std::size_t anchor, std::size_t) { ++anchorStart_[anchor + 1]; });
        for (std::size_t anchor = 0; anchor <= freshCount; ++anchor)
            anchorStart_[anchor + 1] += anchorStart_[anchor];
        kept_.resize(anchorStart_.back());
        anchorFill_.assign(anchorStart_.begin(), anchorStart_.end() - 1);
        forEachKept([&](std::size_t anchor, std::size_t i) { kept_[anchorFill_[anchor]++] = i; });
    }

    void writeLine(std::string_view body)
    {
        out_.write(body);
        out_.write(lineEnd);
    }

    // A line of an old part whose identifier asMatched changed, and where
    // its text starts in matchedBytes_.
    struct Changed {
        std::size_t line;
        std::size_t start;
    };

    std::FILE* old_;
    AuthorsText& text_;
    OutFile& out_;
    bool readFailed_ = false;
    FreshTopics freshTopics_;
    MenuMoves moves_;
    TopicsById byId_;
    std::vector<std::optional<std::size_t>> namesakes_; // the old topic of each new one
    PartReader freshReader_;
    PartReader oldReader_;
    // The part at hand, and the room of its steps, kept from one part to
    // the next.
    std::vector<PartLine> freshLines_;
    std::vector<PartLine> oldLines_;
    std::vector<PartLine> matched_;
    std::string matchedBytes_;
    std::string matchedId_;
    std::vector<Changed> changed_;
    Lining lining_;
    std::vector<std::size_t> anchorStart_;
    std::vector<std::size_t> anchorFill_;
    std::vector<std::size_t> kept_;
};

} // namespace

bool collectAuthorsText(std::FILE* old, AuthorsText& text)
{
    char first[utf8ByteOrderMark.size()] = {};
    const std::size_t got = std::fread(first, 1, sizeof first, old);
    if (std::ferror(old) != 0)
        return false;
    if (std::string_view(first, got) == utf8ByteOrderMark)
        text.byteOrderMark = utf8ByteOrderMark;
    const auto linesStart = static_cast<std::int64_t>(text.byteOrderMark.size());
    if (!seekFile(old, linesStart))
        return false;
    HelpLineReader reader(old, linesStart, -1, KeptBody::whole);
    HelpLine line;
    std::optional<KvmenuShape> shape;
    bool belowKeptHeading = false;
    const auto close = [&] {
        if (shape) {
            text.topics.back().endLine = text.lines.kinds.size();
            text.topics.back().authored = !shape->kvmenusAlone();
        }
    };
    while (reader.next(line)) {
        const LineKind kind = kindForUpdate(line);
        belowKeptHeading = belowKeptHeading || kind == keptHeadingKind();
        if (kind != topicLineKind()) {
            place(text.lines, line, kind);
            if (shape)
                shape->line(kind, line);
            continue;
        }
        close();
        text.topics.push_back(
            OldTopic{std::string(identifierOf(line, kind)), text.lines.kinds.size(), 0, false, false, belowKeptHeading});
        place(text.lines, line, kind);
        shape.emplace(text.topics.back().id);
    }
    close();
    text.lines.starts.push_back(reader.consumed());
    return !reader.failed() && seekFile(old, 0);
}

UpdateResult writeUpdatedHelpSource(std::FILE* fresh, std::FILE* old, AuthorsText& text, OutFile& out)
{
    UpdateResult result;
    Merger merger(fresh, old, text, out);
    merger.run();
    result.keptIds = merger.keepGoneTopics();
    result.readFailed = merger.readFailed();
    result.movedMenus = merger.moves().moves();
    return result;
}
