// Whole runs of a batch, `kvmenu -d DIR FILE...`: each input is the run it
// would be on its own, its help source in DIR, one notice, and a summary.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nebuild::command;
using nebuild::popup;
using testfiles::crlf;

// The separator the kvmenu under test puts between the folder and a name.
std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder + (toolrun::targetIsWindows() ? "\\" : "/") + name;
}

// Cuts the notice off the front of a run's console text. Text that does not begin with it, as
// after -q, comes back whole.
std::string withoutNotice(const std::string& console)
{
    const std::string notice = toolrun::expectedNotice();
    return console.compare(0, notice.size(), notice) == 0 ? console.substr(notice.size()) : console;
}

// Inputs of every kind, at paths of every kind.
void writeInputs(const fs::path& dir)
{
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "sub.d");
    testfiles::writeFile(dir / "in" / "ONE.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    // The folder has a dot and the file has none, so cutting the whole path at its last dot would
    // give "sub" in place of "TWO".
    testfiles::writeFile(dir / "sub.d" / "TWO",
                         nebuild::exeWithMenus({nebuild::menuTemplate({popup("&File", {command("&Open")})})}));
    // The only dot is the first character; the name is expected to stay whole and give
    // .hidden.kvh, not an empty name.
    testfiles::writeFile(dir / ".hidden", nebuild::exeWithMenus({nebuild::goMenu()}));
    testfiles::writeFile(dir / "NOMENU.EXE", nebuild::exeWithMenus({}));
    testfiles::writeFile(dir / "BAD.EXE", std::string("not a program"));
}

// Takes the single run as the measure: the console texts of six single runs, laid end to end, must
// equal those of one batch, and the two output folders must hold the same files.
TEST(Batch, EachInputIsTheRunItWouldBeOnItsOwn)
{
    struct Input {
        std::string path;
        std::string output; // in the folder
    };
    // MISSING.EXE is not among the files that writeInputs makes, so it stands for an input that
    // cannot be opened.
    const Input inputs[] = {
        {"in/ONE.EXE", "ONE.kvh"},    {"sub.d/TWO", "TWO.kvh"},       {"./.hidden", ".hidden.kvh"},
        {"NOMENU.EXE", "NOMENU.kvh"}, {"MISSING.EXE", "MISSING.kvh"}, {"BAD.EXE", "BAD.kvh"},
    };
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        // The batch in one folder; each input run on its own, into the same
        // path, in another.
        testfiles::TempDir batchDir;
        testfiles::TempDir singleDir;
        writeInputs(batchDir.path);
        writeInputs(singleDir.path);
        // Only the batch is given the folder as such; a single run gets a plain output path, so
        // its folder has to be there beforehand.
        fs::create_directories(singleDir.path / "out");
        std::vector<std::string> arguments;
        if (quiet)
            arguments.push_back("-q");
        arguments.insert(arguments.end(), {"-d", "out"});
        std::string expectedOutput;
        // The batch writes its notice once, so it is put here at the front and taken off each
        // single run's text below.
        std::string expectedErrors = quiet ? "" : toolrun::expectedNotice();
        for (const Input& input : inputs) {
            arguments.push_back(input.path);
            std::vector<std::string> single;
            if (quiet)
                single.push_back("-q");
            single.insert(single.end(), {input.path, inFolder("out", input.output)});
            const toolrun::Outcome alone = toolrun::runCase({single, singleDir.path});
            expectedOutput += alone.standardOutput;
            expectedErrors += withoutNotice(alone.errorStream);
        }
        // Written are ONE, TWO, .hidden and NOMENU, since a program without menus still gets a
        // help source; MISSING and BAD fail.
        expectedErrors += crlf("Summary: 6 inputs, 4 written, 2 failed\n");

        const toolrun::Outcome batch = toolrun::runCase({arguments, batchDir.path});
        EXPECT_EQ(batch.exitStatus, 1);
        EXPECT_EQ(batch.standardOutput, expectedOutput);
        EXPECT_EQ(batch.errorStream, expectedErrors);
        // But for the file that is no program: a single run makes its output
        // before the checks, and a batch checks first.
        EXPECT_EQ(testfiles::readFile(singleDir.path / "out" / "BAD.kvh"), expected::banner());
        fs::remove(singleDir.path / "out" / "BAD.kvh");
        EXPECT_EQ(testfiles::filesIn(batchDir.path / "out"), testfiles::filesIn(singleDir.path / "out"));
        for (const std::string& name : testfiles::filesIn(singleDir.path / "out")) {
            SCOPED_TRACE(name);
            EXPECT_EQ(testfiles::readFile(batchDir.path / "out" / name), testfiles::readFile(singleDir.path / "out" / name));
        }
        // Compares one file with known topics too, as the checks above would also pass if both
        // ways of running were wrong alike.
        EXPECT_EQ(testfiles::readFile(batchDir.path / "out" / "ONE.kvh"), expected::banner() + expected::goTopics());
    }
}

TEST(Batch, OneInputGivesNoSummaryAndEveryGoodInputStatusZero)
{
    testfiles::TempDir dir;
    writeInputs(dir.path);
    const toolrun::Outcome one = toolrun::runCase({{"-d", "out", "in/ONE.EXE"}, dir.path});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.errorStream, toolrun::goodRunConsole("in/ONE.EXE", inFolder("out", "ONE.kvh")));
    // NOMENU.EXE brings a warning but counts as written, so the status stays 0. Under -q it is
    // named because of that warning, while TWO, which has none, is not mentioned.
    const toolrun::Outcome good = toolrun::runCase({{"-q", "--output-dir", "out", "sub.d/TWO", "NOMENU.EXE"}, dir.path});
    EXPECT_EQ(good.exitStatus, 0);
    EXPECT_EQ(good.errorStream, crlf("Processing file NOMENU.EXE ...\n"
                                     "Warning: NOMENU.EXE has no menu resources\n"
                                     "Summary: 2 inputs, 2 written, 0 failed\n"));
}

// Both inputs lead to out/EDIT.kvh. The first one keeps it, and neither --update nor --force lifts
// the refusal of the second.
TEST(Batch, AnOutputOfAnEarlierInputIsRefused)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"plain", {}}, {"--update", {"--update"}}, {"--force", {"--force"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        fs::create_directories(dir.path / "a");
        fs::create_directories(dir.path / "b");
        testfiles::writeFile(dir.path / "a" / "EDIT.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        // This menu differs from the one in a/EDIT.EXE, so that the file's content at the end
        // shows which input it came from.
        testfiles::writeFile(dir.path / "b" / "EDIT.EXE",
                             nebuild::exeWithMenus({nebuild::menuTemplate({command("&Other")})}));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-d", "out", "a/EDIT.EXE", "b/EDIT.EXE"});
        const toolrun::Outcome outcome = toolrun::runCase({arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.errorStream,
                  crlf("Processing file b/EDIT.EXE ...\n"
                       "Error: output file " + inFolder("out", "EDIT.kvh") +
                       " is also the output of an earlier input, exiting . . .\n"
                       "Summary: 2 inputs, 1 written, 1 failed\n"));
        EXPECT_EQ(testfiles::readFile(dir.path / "out" / "EDIT.kvh"), expected::banner() + expected::goTopics());
    }
}

// A program whose NE header's signature is broken: its MZ header passes.
nebuild::Bytes withBadNewHeader(nebuild::Bytes exe)
{
    // Offset 60 of an MZ header holds the position of the new header, lowest byte first. The shift
    // binds tighter than the |, so bytes 0x80 and 0x01 give 0x180. Only the two low bytes are
    // read, which is enough for positions up to 65535.
    const auto newHeader = static_cast<std::size_t>(exe[60] | exe[61] << 8);
    // Overwrites the N of the "NE" signature and leaves the MZ header as it was.
    exe[newHeader] = 'X';
    return exe;
}

// MENUDEMO.RC comes first and would take the name MENUDEMO.kvh. As it fails its header check
// before it claims an output, MENUDEMO.EXE can still write that file and is not refused as a
// second input of one name.
TEST(Batch, AFileThatFailsItsHeaderChecksLeavesNoHelpSourceAndClaimsNoName)
{
    // MENUDEMO.RC, the script beside its program, is no program; OLD.EXE
    // fails the second header's check, where yesterday's help source of
    // its name stands.
    const std::string yesterdays = expected::banner() + expected::commandTopics(1, "Old");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> written; // in the folder, after the batch
    };
    // With --map the one good input also gets its .hm file. OLD gets none, because it fails before
    // anything is written for it.
    const Case cases[] = {
        {"plain", {}, {"MENUDEMO.kvh", "OLD.kvh"}},
        {"--force", {"--force"}, {"MENUDEMO.kvh", "OLD.kvh"}},
        {"--update", {"--update"}, {"MENUDEMO.kvh", "OLD.kvh"}},
        {"--map", {"--map"}, {"MENUDEMO.hm", "MENUDEMO.kvh", "OLD.kvh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        fs::create_directories(dir.path / "out");
        testfiles::writeFile(dir.path / "MENUDEMO.RC", std::string("MENUDEMO MENU { MENUITEM \"&Go\", 1 }\n"));
        testfiles::writeFile(dir.path / "MENUDEMO.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
        testfiles::writeFile(dir.path / "OLD.EXE", withBadNewHeader(nebuild::exeWithMenus({nebuild::goMenu()})));
        testfiles::writeFile(dir.path / "out" / "OLD.kvh", yesterdays);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-d", "out", "MENUDEMO.RC", "MENUDEMO.EXE", "OLD.EXE"});
        const toolrun::Outcome outcome = toolrun::runCase({arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        // The two messages differ, which shows that the inputs fail at different checks: the
        // script at the first header, OLD.EXE only at the second.
        EXPECT_EQ(outcome.errorStream, crlf("Processing file MENUDEMO.RC ...\n"
                                            "Error: could not read exe header.\n"
                                            "Processing file OLD.EXE ...\n"
                                            "Error: bad new header signature\n"
                                            "Summary: 3 inputs, 1 written, 2 failed\n"));
        EXPECT_EQ(testfiles::filesIn(dir.path / "out"), c.written);
        EXPECT_EQ(testfiles::readFile(dir.path / "out" / "MENUDEMO.kvh"), expected::banner() + expected::goTopics());
        // The old help source must stay byte for byte, even under --force, because the input that
        // would replace it turned out to be unusable.
        EXPECT_EQ(testfiles::readFile(dir.path / "out" / "OLD.kvh"), yesterdays);
    }
}

TEST(Batch, QuietNamesAnInputBeforeItsFirstWarningOrErrorOnly)
{
    testfiles::TempDir dir;
    writeInputs(dir.path);
    // In each menu the two entries come down to one topic name: "&Open" and "Open..." both give
    // 1_INDEX_Open. That is a warning and not a failure, so TWICE.EXE counts as written.
    testfiles::writeFile(dir.path / "TWICE.EXE",
                         nebuild::exeWithMenus({nebuild::menuTemplate({command("&Open"), command("Open...")}),
                                                nebuild::menuTemplate({command("&Go"), command("Go")})}));
    fs::create_directories(dir.path / "out");
    // The added line is not kvmenu's, so the run for sub.d/TWO is refused, as no --update or
    // --force is given.
    testfiles::writeFile(dir.path / "out" / "TWO.kvh", expected::banner() + crlf("The author's words.\n"));
    const toolrun::Outcome outcome = toolrun::runCase(
        {{"-q", "-d", "out", "in/ONE.EXE", "BAD.EXE", "TWICE.EXE", "MISSING.EXE", "sub.d/TWO", "./.hidden"},
         dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    // The file that cannot be opened is named by its message.
    EXPECT_EQ(outcome.standardOutput, crlf("Error: could not open file MISSING.EXE, exiting . . .\n"));
    // ONE.EXE and .hidden go through without a word and are not named. MISSING.EXE has no line
    // here, as its message goes to standard output. Written are ONE, TWICE and .hidden; BAD,
    // MISSING and TWO fail.
    EXPECT_EQ(outcome.errorStream,
              crlf("Processing file BAD.EXE ...\n"
                   "Error: could not read exe header.\n"
                   "Processing file TWICE.EXE ...\n"
                   "Warning: menu 1 has more than one topic named 1_INDEX_Open\n"
                   "Warning: menu 2 has more than one topic named 2_INDEX_Go\n"
                   "Processing file sub.d/TWO ...\n"
                   "Error: output file " + inFolder("out", "TWO.kvh") +
                   " holds text that kvmenu did not write, exiting . . .\n"
                   "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n"
                   "Summary: 6 inputs, 3 written, 3 failed\n"));
}

TEST(Batch, OnlyAnOutputThatAnEarlierInputReachedIsRefused)
{
    // The first input fails before its output is looked at: yesterday's
    // help source at that path is no earlier input's, and is written over.
    testfiles::TempDir dir;
    fs::create_directories(dir.path / "b");
    fs::create_directories(dir.path / "out");
    testfiles::writeFile(dir.path / "b" / "EDIT.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    // Holds only text of the kind kvmenu writes, so that the rule that protects the author's text
    // does not come into play.
    testfiles::writeFile(dir.path / "out" / "EDIT.kvh", expected::banner() + expected::commandTopics(1, "Old"));
    // Folder a is not made, so the first input cannot be opened, although it has the same output
    // name as the second.
    const toolrun::Outcome outcome = toolrun::runCase({{"-q", "-d", "out", "a/EDIT.EXE", "b/EDIT.EXE"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, crlf("Error: could not open file a/EDIT.EXE, exiting . . .\n"));
    EXPECT_EQ(outcome.errorStream, crlf("Summary: 2 inputs, 1 written, 1 failed\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "out" / "EDIT.kvh"), expected::banner() + expected::goTopics());
}

TEST(Batch, AnOutputReachedThroughALinkIsKnownAsAnEarlierOne)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "symbolic links are not made by the tests on Windows";
    testfiles::TempDir dir;
    fs::create_directories(dir.path / "out");
    testfiles::writeFile(dir.path / "A.EXE", nebuild::exeWithMenus({nebuild::goMenu()}));
    testfiles::writeFile(dir.path / "B.EXE", nebuild::exeWithMenus({nebuild::menuTemplate({command("&Other")})}));
    // The target is relative to the link's own folder and does not exist yet: the first input
    // creates out/A.kvh, and from then on out/B.kvh leads to it. The two paths differ as text, so
    // comparing names would not find the clash.
    fs::create_symlink("A.kvh", dir.path / "out" / "B.kvh");
    const toolrun::Outcome outcome = toolrun::runCase({{"-q", "-d", "out", "A.EXE", "B.EXE"}, dir.path});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorStream, crlf("Processing file B.EXE ...\n"
                                        "Error: output file out/B.kvh is also the output of an earlier input, "
                                        "exiting . . .\n"
                                        "Summary: 2 inputs, 1 written, 1 failed\n"));
    // Had the second input been written through the link, its "Other" topic would stand here.
    EXPECT_EQ(testfiles::readFile(dir.path / "out" / "A.kvh"), expected::banner() + expected::goTopics());
}

TEST(Batch, TheFolderIsMadeOrRefusedBeforeAnyInputIsRead)
{
    testfiles::TempDir dir;
    writeInputs(dir.path);
    testfiles::writeFile(dir.path / "FILE", std::string("a file"));
    struct Case {
        const char* what;
        std::string folder;
        std::string errors;
    };
    const Case cases[] = {
        {"a file", "FILE", "Error: output folder FILE is no folder, exiting . . .\n"},
        {"a program", "in/ONE.EXE", "Error: output folder in/ONE.EXE is no folder, exiting . . .\n"},
        {"two levels missing", "no/such",
         "Error: could not make output folder no/such: No such file or directory\n"},
        // A device, which is no regular file, is still no folder to make.
        {"the null device", "/dev/null", "Error: output folder /dev/null is no folder, exiting . . .\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder == "/dev/null" && toolrun::targetIsWindows())
            continue;
        // MISSING.EXE is there as a probe: opening it would put a message on standard output, so
        // the empty standard output checked below shows that the run ended before it came to the
        // inputs.
        const toolrun::Outcome outcome =
            toolrun::runCase({{"-q", "-d", c.folder, "in/ONE.EXE", "MISSING.EXE"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, crlf(c.errors));
    }
    // The refused runs must leave no trace: no folder "no" from the two-level case, and FILE still
    // in its place.
    EXPECT_EQ(testfiles::filesIn(dir.path),
              (std::vector<std::string>{".hidden", "BAD.EXE", "FILE", "NOMENU.EXE", "in", "sub.d"}));
    // One missing level is made.
    const toolrun::Outcome made = toolrun::runCase({{"-q", "-d", "new", "in/ONE.EXE"}, dir.path});
    EXPECT_EQ(made.exitStatus, 0);
    EXPECT_EQ(testfiles::filesIn(dir.path / "new"), std::vector<std::string>{"ONE.kvh"});
}

TEST(Batch, TheFolderMadeHasTheModeTheUmaskLeaves)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "POSIX folder modes";
    testfiles::TempDir dir;
    writeInputs(dir.path);
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // Each mode is 0777 less the bits of the umask: 022 leaves 0755, and 077 leaves 0700.
    for (const Case& c : {Case{022, 0755}, Case{0, 0777}, Case{002, 0775}, Case{077, 0700}}) {
        // The trace shows the umask as a decimal number, so 022 appears as 18.
        SCOPED_TRACE(c.umask);
        // A folder left from the round before would keep its old mode, and the new umask would
        // have no effect on it.
        fs::remove_all(dir.path / "new");
        // The umask belongs to the whole test process. The old one is put back right after the
        // run, before any check, so that a failed ASSERT cannot leave it changed for later tests.
        const mode_t before = umask(c.umask);
        const toolrun::Outcome outcome = toolrun::runCase({{"-q", "-d", "new", "in/ONE.EXE"}, dir.path});
        umask(before);
        EXPECT_EQ(outcome.exitStatus, 0);
        struct stat info {};
        ASSERT_EQ(stat((dir.path / "new").c_str(), &info), 0);
        // The mask drops the bits for the kind of file and keeps the permissions together with the
        // setuid, setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// The first input's help source has the author's line at its end, and the second input has no
// output yet. Each case shows what its option does to that line, and that the second input is
// written whatever happens to the first.
TEST(Batch, EachInputHasTheAuthorsTextRulesOfASingleRun)
{
    const std::string edited = expected::banner() + expected::goTopics() + crlf("The author's words.\n");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int exitStatus;
        std::string errors;
        std::string editedAfter; // what becomes of the edited help source
    };
    const std::string refusal = "Processing file in/ONE.EXE ...\n"
                                "Error: output file " + inFolder("out", "ONE.kvh") +
                                " holds text that kvmenu did not write, exiting . . .\n"
                                "Run kvmenu --update to keep that text, or kvmenu --force to write over it.\n";
    // With --update the menus are the same as before, so the merged file must equal the edited one
    // exactly. With --force the author's line is gone. Without either option the file is left
    // alone and the status is 1.
    const Case cases[] = {
        {"plain", {}, 1, refusal + "Summary: 2 inputs, 1 written, 1 failed\n", edited},
        {"--update", {"--update"}, 0, "Summary: 2 inputs, 2 written, 0 failed\n", edited},
        {"--force", {"--force"}, 0, "Summary: 2 inputs, 2 written, 0 failed\n",
         expected::banner() + expected::goTopics()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir dir;
        writeInputs(dir.path);
        fs::create_directories(dir.path / "out");
        testfiles::writeFile(dir.path / "out" / "ONE.kvh", edited);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-d", "out", "in/ONE.EXE", "sub.d/TWO"});
        const toolrun::Outcome outcome = toolrun::runCase({arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_EQ(outcome.errorStream, crlf(c.errors));
        EXPECT_EQ(testfiles::readFile(dir.path / "out" / "ONE.kvh"), c.editedAfter);
        // The list is the same in all cases, so it also shows that the update leaves no working
        // file behind in the folder.
        EXPECT_EQ(testfiles::filesIn(dir.path / "out"), (std::vector<std::string>{"ONE.kvh", "TWO.kvh"}));
    }
}

} // namespace
