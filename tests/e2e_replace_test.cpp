// kvmenu run as a process where an update puts its new file in the old
// one's place: whose the new file is and what it carries (owner, mode, ACL,
// extended attributes), the other names of the old one, the folder that must
// let it be replaced, a link that leads to nothing yet, the leftovers of
// killed runs, and a save of another program's at the very moment of the
// rename.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
    for (const mode_t mode : {06664u, 04644u, 02664u, 01644u, 0640u}) {
        SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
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

TEST(ReplacedFile, FolderThatDoesNotLetTheFileBeReplacedIsSaidBeforeAnythingIsWritten)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX users and folder modes";
    if (geteuid() != 0)
        GTEST_SKIP() << "runs kvmenu as another user, which needs root";
    // The file may be written, but an update puts a new file in its place,
    // which its folder must allow: a folder the runner may not write does
    // not, nor does a sticky one for another user's file.
    const std::string refused = toolrun::expectedNotice() +
                                crlf("Error: output file OUT.kvh cannot be replaced: its folder does not let kvmenu "
                                     "put a new file in its place, exiting . . .\n");
    struct Case {
        const char* what;
        mode_t folderMode;
        unsigned fileOwner;
        mode_t fileMode;
        bool replaced;
    };
    const Case cases[] = {
        {"a folder the runner may not write, the runner's file", 0555, nobody, 0644, false},
        {"a sticky folder, another user's file that the runner may write", 01777, 0, 0666, false},
        {"a sticky folder, the runner's file", 01777, nobody, 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        ASSERT_EQ(chown(folder.out.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(chmod(folder.out.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod((folder.dir.path / "IN.EXE").c_str(), 0644), 0);
        ASSERT_EQ(chmod(folder.dir.path.c_str(), c.folderMode), 0);
        const struct stat before = statusOf(folder.out);
        toolrun::Invocation asNobody{{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path};
        asNobody.userId = nobody;
        const toolrun::Outcome outcome = toolrun::runProcess(asNobody);
        EXPECT_EQ(outcome.exitStatus, c.replaced ? 0 : 1);
        EXPECT_EQ(outcome.errorStream, c.replaced ? toolrun::goodRunConsole("IN.EXE", "OUT.kvh") : refused);
        EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
        EXPECT_EQ(statusOf(folder.out).st_ino == before.st_ino, !c.replaced);
        EXPECT_EQ(testfiles::filesIn(folder.dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
        chmod(folder.dir.path.c_str(), 0700);
    }
}

TEST(ReplacedFile, UpdateThatMayNotWriteIsRefusedAndReplacesNothing)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX users and modes";
    // Run by a user who is not root (root itself runs as nobody): a folder
    // that may not be written gets no new file, and a file that may not be
    // written is not replaced, though its folder would let it be.
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        std::string output;
        mode_t folderMode;
        bool fileThere;
        mode_t fileMode;
    };
    const Case cases[] = {
        {"a missing file in a folder that may not be written", "ro/OUT.kvh", 0555, false, 0},
        {"a file that may not be written in a folder that may be", "ro/OUT.kvh", 0755, true, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        const fs::path folder = dir.path / "ro";
        fs::create_directory(folder);
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        const fs::path out = folder / "OUT.kvh";
        if (c.fileThere)
            testfiles::writeFile(out, authorsFile());
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
            ASSERT_TRUE(!c.fileThere || chown(out.c_str(), nobody, nobody) == 0);
            ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
            ASSERT_EQ(chmod((dir.path / "IN.EXE").c_str(), 0644), 0);
        }
        ASSERT_TRUE(!c.fileThere || chmod(out.c_str(), c.fileMode) == 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        struct stat before {};
        if (c.fileThere)
            before = statusOf(out);
        toolrun::Invocation run{{"--update", "IN.EXE", c.output}, dir.path};
        if (root)
            run.userId = nobody;
        const toolrun::Outcome outcome = toolrun::runProcess(run);
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Error could not open output file name " + c.output + "\n"));
        if (c.fileThere) {
            EXPECT_EQ(testfiles::readFile(out), authorsFile());
            EXPECT_EQ(statusOf(out).st_ino, before.st_ino);
            EXPECT_EQ(testfiles::filesIn(folder), std::vector<std::string>{"OUT.kvh"});
        } else {
            EXPECT_EQ(testfiles::filesIn(folder), std::vector<std::string>{});
        }
    }
}

TEST(ReplacedFile, SaveAtTheMomentOfTheRenameIsKept)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "holds the native run at its rename with ptrace";
    // The update is held at the very system call that puts its file in
    // place, after its last look at the old one; the author's editor saves
    // meanwhile. The save stays, and the update says it was dropped.
    const std::string saved = authorsFile() + "// Saved at the last moment.\r\n";
    const std::string dropped =
        toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                         "Error: output file OUT.kvh was changed by another program during the "
                                         "update, which leaves it as it is now, exiting . . .\n");
    enum class Save { none, newFileRenamed, writtenInPlace };
    struct Case {
        const char* what;
        Save save;
    };
    const Case cases[] = {
        {"no save", Save::none},
        {"a new file renamed into its place", Save::newFileRenamed},
        {"the file written in place", Save::writtenInPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const int console = open((folder.dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        toolrun::TracedRun run({{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path}, console, console);
        close(console);
        if (!run.skipReason.empty())
            GTEST_SKIP() << run.skipReason;
        ASSERT_TRUE(run.holdAtRename()) << "kvmenu ended without renaming its file into place";
        if (c.save == Save::newFileRenamed) {
            testfiles::writeFile(folder.dir.path / "SAVED.tmp", saved);
            fs::rename(folder.dir.path / "SAVED.tmp", folder.out);
        } else if (c.save == Save::writtenInPlace) {
            testfiles::writeFile(folder.out, saved);
        }
        const int status = run.finish();
        const std::string said = testfiles::readFile(folder.dir.path / "console");
        if (c.save == Save::none) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(said, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
            EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(said, dropped);
            EXPECT_EQ(testfiles::readFile(folder.out), saved) << "the author's save is gone";
        }
        EXPECT_EQ(testfiles::filesIn(folder.dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh", "console"}));
    }
}

TEST(ReplacedFile, FileMadeDuringAnUpdateOfNothingIsKept)
{
    if (toolrun::targetIsWindows() || toolrun::targetIsEmulated())
        GTEST_SKIP() << "holds the native run at its first open for writing with ptrace";
    // Nothing is at the path when the update looks; another program makes
    // the file while the update writes its own beside it. The update's file
    // does not take that one's place.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    const int console = open((dir.path / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    toolrun::TracedRun run({{"--update", "IN.EXE", "OUT.kvh"}, dir.path}, console, console);
    close(console);
    if (!run.skipReason.empty())
        GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.holdAtOpenForWriting()) << "kvmenu ended without making its file";
    const std::string anothers = "Made by another program.\r\n";
    testfiles::writeFile(dir.path / "OUT.kvh", anothers);
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(testfiles::readFile(dir.path / "console"),
              toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                               "Error: output file OUT.kvh was changed by another program during the "
                                               "update, which leaves it as it is now, exiting . . .\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), anothers);
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh", "console"}));
}

// A POSIX ACL as Linux keeps it in the attribute system.posix_acl_access
// (or system.posix_acl_default): version 2, then each entry's tag, its
// permission bits and its user or group (little-endian), in the order of
// their tags.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
constexpr std::uint16_t ownerEntry = 0x01, userEntry = 0x02, groupEntry = 0x04, maskEntry = 0x10, otherEntry = 0x20;
constexpr std::uint32_t noId = 0xFFFFFFFF;

std::string aclAttribute(const std::vector<AclEntry>& entries)
{
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// The attribute `name` of `path`, or "(none)".
std::string attributeOf(const fs::path& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return "(none)";
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// Why the attribute `name` cannot be set on `path` here, or empty when it was.
std::string setAttribute(const fs::path& path, const char* name, const std::string& value)
{
    if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0)
        return {};
    return std::string("the file system of the scratch folder keeps no ") + name + ": " + std::strerror(errno);
}

TEST(ReplacedFile, UpdateGivesTheNewFileTheOldOnesAclAndAttributesAndNoMore)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "Linux ACLs and extended attributes";
    // 0600 with user:nobody:rw-, which shows as 0660: the group bits are
    // the ACL's mask. Without its ACL, the new file would give the group
    // what the mask allows.
    const std::string nobodyMayWrite = aclAttribute({{ownerEntry, 6, noId},
                                                     {userEntry, 6, nobody},
                                                     {groupEntry, 0, noId},
                                                     {maskEntry, 6, noId},
                                                     {otherEntry, 0, noId}});
    struct Case {
        const char* what;
        std::string fileAcl;       // set on the old file, if any
        std::string folderDefault; // the folder's default ACL, if any
        std::string userAttribute; // user.kvmenu-test of the old file, if any
        mode_t mode;               // of the old file, and of the new one
    };
    const Case cases[] = {
        {"an ACL with a named user", nobodyMayWrite, "", "", 0660},
        {"an extended attribute of the user's", "", "", "the author's tag", 0640},
        {"both", nobodyMayWrite, "", "the author's tag", 0660},
        {"no ACL, in a folder whose default ACL gives nobody access", "", nobodyMayWrite, "", 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        // An ACL sets the group bits to its mask.
        ASSERT_EQ(chmod(folder.out.c_str(), c.fileAcl.empty() ? c.mode : 0600), 0);
        std::string skip;
        if (!c.fileAcl.empty())
            skip = setAttribute(folder.out, "system.posix_acl_access", c.fileAcl);
        if (skip.empty() && !c.folderDefault.empty())
            skip = setAttribute(folder.dir.path, "system.posix_acl_default", c.folderDefault);
        if (skip.empty() && !c.userAttribute.empty())
            skip = setAttribute(folder.out, "user.kvmenu-test", c.userAttribute);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        ASSERT_EQ(statusOf(folder.out).st_mode & 07777, c.mode);
        const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
        EXPECT_EQ(statusOf(folder.out).st_mode & 07777, c.mode);
        EXPECT_EQ(attributeOf(folder.out, "system.posix_acl_access"), c.fileAcl.empty() ? "(none)" : c.fileAcl);
        EXPECT_EQ(attributeOf(folder.out, "user.kvmenu-test"), c.userAttribute.empty() ? "(none)" : c.userAttribute);
        EXPECT_EQ(testfiles::filesIn(folder.dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
    }
}

TEST(ReplacedFile, AttributeThatTheNewFileCannotBeGivenLeavesTheOldFile)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "Linux extended attributes";
    if (geteuid() != 0)
        GTEST_SKIP() << "sets an attribute that only root may set, and runs kvmenu as another user";
    // An attribute of the security namespace, which root set and the
    // runner, who may read it, may not set: the update is refused before
    // the old file is touched.
    Folder folder;
    ASSERT_EQ(chmod(folder.dir.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod((folder.dir.path / "IN.EXE").c_str(), 0644), 0);
    ASSERT_EQ(chown(folder.out.c_str(), nobody, nobody), 0);
    if (const std::string skip = setAttribute(folder.out, "security.kvmenu-test", "root's"); !skip.empty())
        GTEST_SKIP() << skip;
    const struct stat before = statusOf(folder.out);
    toolrun::Invocation asNobody{{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path};
    asNobody.userId = nobody;
    const toolrun::Outcome outcome = toolrun::runProcess(asNobody);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() +
                                       crlf("Processing file IN.EXE ...\n"
                                            "Error: output file OUT.kvh has an ACL or extended attributes that "
                                            "kvmenu cannot give the file that replaces it, exiting . . .\n"));
    EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
    EXPECT_EQ(statusOf(folder.out).st_ino, before.st_ino);
    EXPECT_EQ(attributeOf(folder.out, "security.kvmenu-test"), "root's");
    EXPECT_EQ(testfiles::filesIn(folder.dir.path), (std::vector<std::string>{"IN.EXE", "OUT.kvh"}));
    chmod(folder.dir.path.c_str(), 0700);
}

TEST(ReplacedFile, LinkThatLeadsToNothingYetHasTheFileMadeWhereTheSystemFollowsIt)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX symbolic links";
    // OUT.kvh leads, through a second link, to a file that is not there
    // yet: the file is made where the system's own following of the links
    // ends, by a plain run and by an update, and the links stay.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"IN.EXE", "OUT.kvh"}, std::vector<std::string>{"--update", "IN.EXE", "OUT.kvh"}}) {
        SCOPED_TRACE(arguments.front());
        testfiles::TempDir dir;
        testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        fs::create_directory(dir.path / "docs");
        fs::create_symlink("docs/NEXT", dir.path / "OUT.kvh");
        fs::create_symlink("EDIT.kvh", dir.path / "docs" / "NEXT");
        const toolrun::Outcome outcome = toolrun::runProcess({arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "docs" / "EDIT.kvh"), expected::banner() + expected::goTopics());
        EXPECT_TRUE(fs::is_symlink(dir.path / "OUT.kvh"));
        EXPECT_TRUE(fs::is_symlink(dir.path / "docs" / "NEXT"));
        EXPECT_EQ(testfiles::filesIn(dir.path / "docs"), (std::vector<std::string>{"EDIT.kvh", "NEXT"}));
    }
}

TEST(ReplacedFile, ContextMapThroughALinkThatLeadsToNothingYetIsMadeWhereItLeads)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX symbolic links";
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    fs::create_directory(dir.path / "docs");
    fs::create_symlink("docs/EDIT.hm", dir.path / "OUT.hm");
    const toolrun::Outcome outcome = toolrun::runProcess({{"--map", "IN.EXE", "OUT.kvh"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream,
              toolrun::goodRunConsole("IN.EXE", "OUT.kvh") + crlf("context map written to file OUT.hm\n"));
    EXPECT_NE(testfiles::readFile(dir.path / "docs" / "EDIT.hm").find("#define 1_INDEX_Go"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir.path / "OUT.hm"));
    EXPECT_EQ(testfiles::filesIn(dir.path / "docs"), std::vector<std::string>{"EDIT.hm"});
}

TEST(ReplacedFile, AnothersLinkInASharedFolderIsFollowedOnlyAsTheSystemAllows)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX symbolic links";
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root on another user's link";
    const fs::path rule = "/proc/sys/fs/protected_symlinks";
    if (!fs::exists(rule) || testfiles::readFile(rule) != "1\n")
        GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine, so the system follows every link";
    // A link of nobody's in a sticky folder that everyone may write, to a
    // file that is not there yet: root's run may not follow it, so nothing
    // is made where it points.
    testfiles::TempDir dir;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    fs::create_directory(dir.path / "shared");
    fs::create_directory(dir.path / "target");
    ASSERT_EQ(chmod((dir.path / "shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    fs::create_symlink(dir.path / "target" / "MADE.kvh", dir.path / "shared" / "OUT.kvh");
    ASSERT_EQ(lchown((dir.path / "shared" / "OUT.kvh").c_str(), nobody, nobody), 0);
    for (const std::string option : {"--force", "--update"}) {
        SCOPED_TRACE(option);
        const toolrun::Outcome outcome = toolrun::runProcess({{option, "IN.EXE", "shared/OUT.kvh"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Error could not open output file name shared/OUT.kvh\n"));
        EXPECT_EQ(testfiles::filesIn(dir.path / "target"), std::vector<std::string>{});
    }
}

TEST(ReplacedFile, UpdateRemovesTheLeftoversOfKilledRunsOnItsFileAlone)
{
    // Where a file beside the output has a name while it is written (no
    // O_TMPFILE, Windows), a killed run leaves it. The name says whose file
    // it was; the next update of that file removes those of its runner's
    // that no live run holds, and no other file. A live run locks its own
    // on POSIX (on Windows it keeps it open, which this test cannot do as
    // Windows does).
    struct Case {
        std::string name;
        bool held;     // locked, as a live run holds its file
        bool nobodys;  // another user's
        bool removed;
    };
    std::vector<Case> cases = {
        {".kvmenu-OUT.kvh-a1b2c3d4e5f6.partial", false, false, true},
        {".kvmenu-OUT.kvh-zzzzzzzzzzzz.partial", false, false, true},
        {".kvmenu-OTHER.kvh-c1b2c3d4e5f6.partial", false, false, false},
        {".kvmenu-OUT.kvh-short.partial", false, false, false},
        {".kvmenu-OUT.kvh-a1b2c3d4e5f6.partial.kvh", false, false, false},
        {".kvmenu-a1b2c3d4e5f6.partial", false, false, false},
    };
    if (!toolrun::targetIsWindows())
        cases.push_back({".kvmenu-OUT.kvh-b1b2c3d4e5f6.partial", true, false, false});
    if (!toolrun::targetIsWindows() && geteuid() == 0)
        cases.push_back({".kvmenu-OUT.kvh-d1b2c3d4e5f6.partial", false, true, false});
    Folder folder;
    std::vector<int> held;
    std::vector<std::string> left{"IN.EXE", "OUT.kvh"};
    for (const Case& c : cases) {
        testfiles::writeFile(folder.dir.path / c.name, "part of a help source");
        if (c.nobodys) {
            ASSERT_EQ(chown((folder.dir.path / c.name).c_str(), nobody, nobody), 0);
        }
        if (c.held) {
            held.push_back(open((folder.dir.path / c.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
        if (!c.removed)
            left.push_back(c.name);
    }
    std::sort(left.begin(), left.end());
    const toolrun::Outcome outcome = toolrun::runProcess({{"--update", "IN.EXE", "OUT.kvh"}, folder.dir.path});
    for (const int fd : held)
        close(fd);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
    EXPECT_EQ(testfiles::readFile(folder.out), authorsFile());
    EXPECT_EQ(testfiles::filesIn(folder.dir.path), left);
}

} // namespace
