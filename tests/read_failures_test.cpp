// A read that the system fails is the input's failure, whichever reader
// meets it: each reader hands it on as it is, never as a piece of the file
// cut short or a table that cannot be walked, which the same read falling
// short at the end of the data would be.
#include "base/byteinput.h"
#include "base/failure.h"
#include "exe/exeheaders.h"
#include "exe/peresources.h"
#include "exe/restable.h"
#include "menu/menureader.h"

#include "files.h"
#include "ne_builder.h"
#include "pe_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

namespace {

// A reader run over an input: what went wrong, if anything.
using Reading = std::optional<ReadFailure> (*)(ByteInput& input, const nebuild::Built& exe);

template <typename T>
std::optional<ReadFailure> failureOf(const Expected<T>& result)
{
    if (result)
        return std::nullopt;
    return result.failure();
}

std::optional<ReadFailure> readExeHeader(ByteInput& input, const nebuild::Built&)
{
    return failureOf(ReadExeHeader(input));
}

std::optional<ReadFailure> readNewHeader(ByteInput& input, const nebuild::Built& exe)
{
    return failureOf(ReadNewHeader(input, static_cast<std::int32_t>(exe.newHeaderStart)));
}

std::optional<ReadFailure> readSignature(ByteInput& input, const nebuild::Built& exe)
{
    return failureOf(isPortableExecutable(input, static_cast<std::int32_t>(exe.newHeaderStart)));
}

// The whole table and each of its menus.
std::optional<ReadFailure> readTableAndMenus(ByteInput& input, const nebuild::Built& exe)
{
    ResourceTable table(input, static_cast<std::int64_t>(exe.tableStart));
    MenuBytes menus;
    for (;;) {
        const Expected<std::optional<MenuResource>> next = table.nextMenu();
        if (!next)
            return next.failure();
        if (!*next)
            return std::nullopt;
        if (const MenuRead read = menus.readOnce(input, (*next)->position); read.failure)
            return read.failure;
    }
}

std::optional<ReadFailure> readPeDirectory(ByteInput& input, const nebuild::Built& exe)
{
    return failureOf(ReadPeMenus(input, static_cast<std::int32_t>(exe.newHeaderStart), std::nullopt));
}

// The PE's menus, each read from its template.
std::optional<ReadFailure> readPeMenus(ByteInput& input, const nebuild::Built& exe)
{
    const Expected<PeMenus> found = ReadPeMenus(input, static_cast<std::int32_t>(exe.newHeaderStart), std::nullopt);
    if (!found)
        return found.failure();
    MenuBytes menus;
    for (const PeMenu& menu : found->menus)
        if (const MenuRead read = menus.readOnce(input, menu.position, WideTemplate{menu.dataEnd, 1252}); read.failure)
            return read.failure;
    return std::nullopt;
}

struct FailingCase {
    const char* what;
    nebuild::Built exe;
    std::size_t failAt; // from here on the system fails every read
    Reading reading;
};

// A PE of one menu, where its new header starts.
struct PeImage {
    pebuild::Built built;
    nebuild::Built exe;
};

PeImage onePe()
{
    pebuild::Pe pe;
    pebuild::TypeDir menus;
    menus.resources.push_back(pebuild::Resource{
        std::nullopt, 1,
        {pebuild::Language{0x0409, pebuild::standardTemplate({pebuild::command(u"&Open", 1),
                                                               pebuild::command(u"E&xit", 2)})}}});
    pe.types.push_back(menus);
    PeImage image{pebuild::buildPe(pe), {}};
    image.exe.bytes = image.built.bytes;
    const nebuild::Bytes& b = image.exe.bytes;
    image.exe.newHeaderStart = static_cast<std::size_t>(b[60] | b[61] << 8 | b[62] << 16 | b[63] << 24);
    return image;
}

// Where the last of the menus `templateBytes` starts in `exe`.
std::size_t lastMenuAt(const nebuild::Built& exe, const nebuild::Bytes& templateBytes)
{
    const auto found = std::find_end(exe.bytes.begin(), exe.bytes.end(), templateBytes.begin(), templateBytes.end());
    return static_cast<std::size_t>(found - exe.bytes.begin());
}

TEST(ReadFailures, EveryReaderHandsOnTheInputsFailure)
{
    nebuild::Exe twoMenus;
    twoMenus.types = {nebuild::TypeBlock{0x8004, "", {{nebuild::goMenu(), std::nullopt}, {nebuild::goMenu(), std::nullopt}}}};
    const nebuild::Built ne = nebuild::buildExe(twoMenus);
    const PeImage pe = onePe();
    const FailingCase cases[] = {
        {"in the DOS header", ne, 10, readExeHeader},
        {"in the new header", ne, ne.newHeaderStart + 10, readNewHeader},
        {"at the PE signature", pe.exe, pe.exe.newHeaderStart + 2, readSignature},
        {"in the resource table's shift count", ne, ne.tableStart + 1, readTableAndMenus},
        {"in the resource table's type record", ne, ne.tableStart + 4, readTableAndMenus},
        {"in a menu entry of the table", ne, ne.tableStart + 12, readTableAndMenus},
        {"in the last menu", ne, lastMenuAt(ne, nebuild::goMenu()) + 6, readTableAndMenus},
        {"in the PE headers", pe.exe, pe.exe.newHeaderStart + 30, readPeDirectory},
        {"in the PE resource directory", pe.exe, pe.built.dataEntryOffsets.at(0) + 4, readPeDirectory},
        {"in a PE menu", pe.exe, pe.built.dataOffsets.at(0) + 6, readPeMenus},
    };
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes(c.exe.bytes.begin(), c.exe.bytes.end());
        {
            // The same input read whole: the case's reader finds nothing wrong.
            testfiles::ScratchStream stream(bytes);
            ByteInput input(stream.file, static_cast<std::int64_t>(bytes.size()));
            EXPECT_FALSE(c.reading(input, c.exe).has_value());
        }
        testfiles::FailingSource source{bytes, c.failAt};
        std::FILE* file = testfiles::openFailingStream(source);
        ASSERT_NE(file, nullptr);
        {
            ByteInput input(file, static_cast<std::int64_t>(bytes.size()));
            const std::optional<ReadFailure> failed = c.reading(input, c.exe);
            ASSERT_TRUE(failed.has_value());
            EXPECT_EQ(failed->kind, ReadFailureKind::inputUnreadable);
            // The read that failed started at the first lost byte or behind it.
            EXPECT_GE(failed->position, static_cast<std::int64_t>(c.failAt));
            EXPECT_EQ(failed->systemError, EIO);
        }
        std::fclose(file);
    }
}

} // namespace
