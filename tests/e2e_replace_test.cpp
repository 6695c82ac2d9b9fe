// kvmenu run as a process where an update puts its new file in the old
// one's place: whose the new file is and what it carries (owner, mode), the
// names the old one had, the folder that must let it be replaced, and a
// save of another program's at the very moment of the rename.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::crlf;

constexpr unsigned nobody = 65534;

// A help source of kvmenu's for nebuild::goMenu() with a line of the
// author's after it, which an update with the same program gives back.
std::string authorsFile()
{
    return expected::banner() + expected::goTopics() + "// The author's own line.\r\n";
}

struct Folder {
    testfiles::TempDir dir;
    fs::path out = dir.path / "OUT.kvh";

    // IN.EXE of nebuild::goMenu(), and OUT.kvh of the author's.
    Folder()
    {
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        testfiles::writeFile(out, authorsFile());
    }
};

struct stat statusOf(const fs::path& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        ADD_FAILURE() << "nothing at " << path;
    return info;
}

TEST(ReplacedFile, RootsUpdateOfAnothersFileKeepsItsOwnerAndEveryModeBit)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX owners and modes";
    if (geteuid() != 0)
        GTEST_SKIP() << "gives the file to another user, which needs root";
    // A change of owner drops the set-user-ID and set-group-ID bits, so the
    // new file gets its owner before its mode.
    for (const mode_t mode : {06664, 04644, 02664, 01644, 0640}) {
        SCOPED_TRACE(std::to_string(mode));
        Folder folder;
        ASSERT_EQ(chown(folder.out.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(folder.out.c_str(), mode), 0);
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
        const struct stat info = statusOf(folder.out);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
    }
}

TEST(ReplacedFile, UpdateOfAFileWithOtherNamesSaysTheyKeepTheOldText)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "makes POSIX hard links";
    // A new file takes the place of one name alone: the other names of the
    // old file still lead to the old text, which the update says.
    const nebuild::Bytes next = nebuild::exeWithMenus({nebuild::goMenu(), nebuild::goMenu()});
    for (const int names : {2, 3}) {
        SCOPED_TRACE(std::to_string(names) + " names");
        Folder folder;
        testfiles::writeFile(folder.dir.path / "IN.EXE", next);
        for (int other = 1; other < names; ++other)
            fs::create_hard_link(folder.out, folder.dir.path / ("OTHER" + std::to_string(other) + ".kvh"));
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole("IN.EXE", "OUT.kvh",
                                          "Warning: output file OUT.kvh had " + std::to_string(names) +
                                              " names (hard links): the update gives this name a new file, and the "
                                              "others keep the old one\n"));
        const std::string updated = testfiles::readFile(folder.out);
        EXPECT_NE(updated.find("/topic 2_INDEX_Go\r\n"), std::string::npos) << "OUT.kvh was not updated";
        EXPECT_NE(updated.find("// The author's own line.\r\n"), std::string::npos);
        for (int other = 1; other < names; ++other)
            EXPECT_EQ(testfiles::readFile(folder.dir.path / ("OTHER" + std::to_string(other) + ".kvh")), authorsFile());
    }
}

} // namespace
