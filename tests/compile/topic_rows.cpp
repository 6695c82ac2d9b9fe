// Rows of text for the row-filling machinery, compiled by the test suite on
// their own: the good rows must build, and each broken form must stop the
// build (BROKEN_MARK: a misspelt slot mark; LINE_BREAK and CARRIAGE_RETURN:
// a row that holds a line end of its own, or half of one; LONE_BRACE: a
// brace that starts no mark).
#include "helpsrc/rowfill.h"

constexpr Row rows[] = {
    {RowUse::once, "/topic {N}_{P}_{T}"},
#if defined(BROKEN_MARK)
    {RowUse::once, "    /title {TITEL}"},
#elif defined(LINE_BREAK)
    {RowUse::once, "    /title\n{TITLE}"},
#elif defined(CARRIAGE_RETURN)
    {RowUse::once, "    /title {TITLE}\r"},
#elif defined(LONE_BRACE)
    {RowUse::once, "    /title {"},
#else
    {RowUse::once, "    /title {TITLE}"},
#endif
    {RowUse::perLink, "    /link {N}_{T}_{L},{LTITLE}"},
};

constexpr RowSizes sizes = measureRows(rows);
constexpr auto compiled = compileRows<sizes>(rows);
static_assert(compiled.groups.size() == 2);

int main()
{
    return 0;
}
