// kvmenu run as a process where the process is what a refusal is about: the
// command line, files and links, devices and memory limits. The exact bytes
// of both console streams, the exit status, and what is left on disk.
#include "expected_topics.h"
#include "files.h"
#include "ne_builder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

using expected::goTopics;
using nebuild::goMenu;
namespace fs = std::filesystem;
using nebuild::Bytes;
using testfiles::crlf;

class RefusedInput : public ::testing::Test {
protected:
    testfiles::TempDir dir;

    toolrun::Outcome run(const std::vector<std::string>& arguments)
    {
        return toolrun::runProcess({arguments, dir.path});
    }

    // Runs with `arguments` and expects the output `output` refused, as
    // " is the input file" or " is an executable" says, with nothing else.
    void expectRefusedOutput(const std::vector<std::string>& arguments, const std::string& output,
                             const std::string& reason)
    {
        SCOPED_TRACE(output);
        const toolrun::Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Error: output file " + output + reason + ", exiting . . .\n"));
    }
};

TEST_F(RefusedInput, InputThatCannotBeOpenedLeavesTheOutputAlone)
{
    fs::create_directory(dir.path / "SUB.D");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string output; // exists before the run and must survive it
    };
    const Case cases[] = {
        {"missing input", {"NOPE.EXE"}, "NOPE.kvh"},
        {"missing input, output named", {"NOPE.EXE", "OUT.kvh"}, "OUT.kvh"},
        {"directory", {"SUB.D"}, "SUB.kvh"},
        {"directory, output named", {"SUB.D", "OUT.kvh"}, "OUT.kvh"},
        // Longer than the console writer's buffer of 4 KiB, and (4,053
        // bytes) a message whose last line end falls across its end.
        {"a name of 5,000 bytes", {std::string(4996, 'N') + ".EXE", "OUT.kvh"}, "OUT.kvh"},
        {"a name of 4,053 bytes", {std::string(4049, 'N') + ".EXE", "OUT.kvh"}, "OUT.kvh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeFile(dir.path / c.output, "an older help source");
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput,
                  crlf("Error: could not open file " + c.arguments[0] + ", exiting . . .\n"));
        EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice());
        EXPECT_EQ(testfiles::readFile(dir.path / c.output), "an older help source");
        std::vector<std::string> files{c.output, "SUB.D"};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(testfiles::filesIn(dir.path), files);
        fs::remove(dir.path / c.output);
    }
}

TEST_F(RefusedInput, NoArgumentsGivesTheUsage)
{
    const toolrun::Outcome outcome = run({});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, crlf("Usage: kvmenu file.exe\n"));
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice());
    EXPECT_TRUE(testfiles::filesIn(dir.path).empty());
}

TEST_F(RefusedInput, OutputThatCannotBeOpened)
{
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::buildExe(nebuild::Exe{}).bytes);
    fs::create_directory(dir.path / "IN.kvh");
    struct Case {
        std::vector<std::string> arguments;
        std::string shownName;
    };
    for (const Case& c : {Case{{"IN.EXE"}, "IN.kvh"}, Case{{"IN.EXE", "no/such/dir/OUT"}, "no/such/dir/OUT"}}) {
        SCOPED_TRACE(c.shownName);
        const toolrun::Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Error could not open output file name " + c.shownName + "\n"));
    }
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"IN.EXE", "IN.kvh"}));
}

TEST_F(RefusedInput, OutputThatIsTheInputIsNeverOpened)
{
    const Bytes input = nebuild::exeWithMenus({goMenu()});
    testfiles::writeFile(dir.path / "EDIT.kvh", input);
    testfiles::writeFile(dir.path / "X", input);
    fs::create_hard_link(dir.path / "X", dir.path / "HARD");
    fs::create_symlink("X", dir.path / "SOFT");
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"EDIT.kvh"}, "EDIT.kvh"}, {{"X", "X"}, "X"},       {{"X", "./X"}, "./X"},
        {{"X", "HARD"}, "HARD"},    {{"X", "SOFT"}, "SOFT"}, {{"SOFT", "HARD"}, "HARD"},
    };
    for (const Case& c : cases)
        expectRefusedOutput(c.arguments, c.output, " is the input file");
    const std::string original(input.begin(), input.end());
    EXPECT_EQ(testfiles::readFile(dir.path / "EDIT.kvh"), original);
    EXPECT_EQ(testfiles::readFile(dir.path / "X"), original);
    EXPECT_EQ(testfiles::filesIn(dir.path), (std::vector<std::string>{"EDIT.kvh", "HARD", "SOFT", "X"}));
}

TEST_F(RefusedInput, OutputThatIsAProgramIsNeverOpened)
{
    // `kvmenu *.EXE` in a folder of programs: the second is taken for the
    // output. Any file that starts with "MZ" is left as it is, even where
    // the input is no executable, since the check comes before the headers'.
    const Bytes program = nebuild::exeWithMenus({goMenu()});
    const std::string programText(program.begin(), program.end());
    testfiles::writeFile(dir.path / "A.EXE", program);
    testfiles::writeFile(dir.path / "B.EXE", program);
    testfiles::writeFile(dir.path / "C.EXE", program);
    testfiles::writeFile(dir.path / "TEXT", "no program at all");
    testfiles::writeFile(dir.path / "MZ.TXT", "MZ");
    fs::create_symlink("B.EXE", dir.path / "LINK");
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"A.EXE", "B.EXE", "C.EXE"}, "B.EXE"},
        {{"A.EXE", "LINK"}, "LINK"},
        {{"TEXT", "B.EXE"}, "B.EXE"},
        {{"A.EXE", "MZ.TXT"}, "MZ.TXT"},
    };
    for (const Case& c : cases)
        expectRefusedOutput(c.arguments, c.output, " is an executable");
    for (const char* name : {"A.EXE", "B.EXE", "C.EXE"})
        EXPECT_EQ(testfiles::readFile(dir.path / name), programText) << name;
    EXPECT_EQ(testfiles::readFile(dir.path / "TEXT"), "no program at all");
    EXPECT_EQ(testfiles::readFile(dir.path / "MZ.TXT"), "MZ");
    EXPECT_EQ(testfiles::filesIn(dir.path),
              (std::vector<std::string>{"A.EXE", "B.EXE", "C.EXE", "LINK", "MZ.TXT", "TEXT"}));
}

TEST_F(RefusedInput, OutputThatOnlyLooksLikeAProgramIsRewrittenWithForce)
{
    // Not programs, but text kvmenu never writes: written over only when
    // asked, and an empty file as any older output.
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({goMenu()}));
    for (const std::string older : {"", "M", "ZM and more", "mz in lower case"}) {
        SCOPED_TRACE("older output \"" + older + "\"");
        testfiles::writeFile(dir.path / "OUT.kvh", older);
        const toolrun::Outcome outcome = run({"--force", "IN.EXE", "OUT.kvh"});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole("IN.EXE", "OUT.kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner() + goTopics());
    }
}

TEST_F(RefusedInput, DevicesAsTheInput)
{
    if (toolrun::targetIsWindows())
        GTEST_SKIP() << "needs /dev/stdin, /dev/zero and /proc/self/mem";
    const Bytes exe = nebuild::exeWithMenus({goMenu()});
    struct Case {
        std::string input;
        std::optional<std::string> standardInput;
        std::string message;
    };
    const Case cases[] = {
        // A pipe cannot be positioned.
        {"/dev/stdin", std::string(exe.begin(), exe.end()),
         "ReadExeHeader: fseek: : " + std::string(std::strerror(ESPIPE)) + "\n"},
        // Readable and positioned, but no regular file: read as it comes.
        {"/dev/zero", std::nullopt, "Error: bad exe header signature\n"},
        // The run's own memory, whose first page is never mapped: the system
        // fails the very first read, in the DOS header.
        {"/proc/self/mem", std::nullopt, "Error: could not read input file /proc/self/mem\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const toolrun::Outcome outcome =
            toolrun::runProcess({{c.input, "OUT.kvh"}, dir.path, c.standardInput, std::nullopt});
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::expectedNotice() + crlf("Processing file " + c.input + " ...\n" + c.message));
        EXPECT_EQ(testfiles::readFile(dir.path / "OUT.kvh"), expected::banner());
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define DORERE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORERE_UNDER_ASAN 1
#endif
#endif

TEST_F(RefusedInput, OutOfMemoryIsReported)
{
#if defined(DORERE_UNDER_ASAN)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (toolrun::targetIsEmulated())
        GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
    // Two million named entries need far more than 64 MiB of tree.
    std::vector<nebuild::RawEntry> entries(2000000, nebuild::RawEntry{0, 1, "a"});
    entries.back().flags = 0x0080;
    testfiles::writeFile(dir.path / "IN.EXE", nebuild::exeWithMenus({nebuild::rawTemplate(entries)}));
    const toolrun::Outcome outcome =
        toolrun::runProcess({{"IN.EXE"}, dir.path, std::nullopt, 64ull * 1024 * 1024});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.errorStream, toolrun::expectedNotice() + crlf("Processing file IN.EXE ...\n"
                                                                    "Error: out of memory\n"));
    EXPECT_EQ(testfiles::readFile(dir.path / "IN.kvh"), expected::banner());
}

} // namespace
