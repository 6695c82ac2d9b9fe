// Rows of text for the row-filling machinery, compiled by the test suite on
// their own: the good rows must build, and each broken form must stop the
// build (BROKEN_MARK: a misspelt slot mark; LINE_BREAK and CARRIAGE_RETURN:
// a row that holds a line end of its own, or half of one; LONE_BRACE: a
// brace that starts no mark; LONG_TAIL: a row whose text after its last
// slot is longer than the line reader keeps of a line's end; NO_LINK and
// TWO_LINKS: a role that one row must hold held by none, or by two).
#include "helpsrc/helplines.h"
#include "helpsrc/rowfill.h"

constexpr Row rows[] = {
    {RowRole::topic, "/topic {N}_{P}_{T}"},
#if defined(BROKEN_MARK)
    {RowRole::title, "    /title {TITEL}"},
#elif defined(LINE_BREAK)
    {RowRole::title, "    /title\n{TITLE}"},
#elif defined(CARRIAGE_RETURN)
    {RowRole::title, "    /title {TITLE}\r"},
#elif defined(LONE_BRACE)
    {RowRole::title, "    /title {"},
#elif defined(LONG_TAIL)
    {RowRole::title, "    /title {TITLE}, and its sixteen"},
#elif defined(TWO_LINKS)
    {RowRole::link, "    /title {TITLE}"},
#else
    {RowRole::title, "    /title {TITLE}, and fifteen!"},
#endif
#if !defined(NO_LINK)
    {RowRole::link, "    /link {N}_{T}_{L},{LTITLE}"},
#endif
};

constexpr RowSizes sizes = measureRows(rows);
constexpr auto compiled = compileRows<sizes>(rows);
static_assert(fitsLineReader(rows));
static_assert(rowOf(rows, RowRole::link) == 2);
#if !defined(NO_LINK)
static_assert(compiled.groups.size() == 2);
#endif

int main()
{
    return 0;
}
