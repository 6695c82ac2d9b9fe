// kvmenu on executables built by a resource compiler and linker we did not
// write, against the help sources checked in beside them.
#include "files.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One run of kvmenu on a sample, in a folder of its own.
struct SampleRun {
    const char* input;                   // a file of samples/
    std::vector<std::string> options;    // before the input
    const char* output;                  // named on the command line when set
    const char* helpSource;              // the file of samples/ it must write
    std::string warnings;                // between the announcement and the end
};

TEST(Samples, EachSampleGivesItsCheckedInHelpSource)
{
    const std::string otherLanguages =
        "Note: WORLDPAD.EXE has menus in 3 other languages, left out; --language N reads another\n";
    const SampleRun runs[] = {
        {"EDITPAD.EXE", {}, nullptr, "EDITPAD.kvh", ""},
        {"SKETCH.EXE", {}, nullptr, "SKETCH.kvh", ""},
        {"EDITPAD32.EXE", {}, nullptr, "EDITPAD32.kvh", ""},
        // English by default, its context menu first; the other languages
        // of the main menu are left out, and said to be.
        {"WORLDPAD.EXE", {}, nullptr, "WORLDPAD.kvh", otherLanguages},
        // English (United Kingdom) is not there: English (United States) is
        // its primary language's lowest.
        {"WORLDPAD.EXE", {"--language", "0x0809"}, nullptr, "WORLDPAD.kvh", otherLanguages},
        // Russian leaves out the context menu, which is in English only.
        // Identifiers keep no Cyrillic letter, so many of them meet.
        {"WORLDPAD.EXE", {"--language", "0x0419"}, "WORLDPAD-ru.kvh", "WORLDPAD-ru.kvh",
         "Warning: menu 1 has more than one topic named 1_INDEX_\n"
         "Warning: menu 1 has more than one topic named 1__\n"
         "Warning: menu 1 has more than one topic named 1__Ctrl\n" +
             otherLanguages},
        // Code page 932 has no euro sign.
        {"WORLDPAD.EXE", {"--language", "0x0411"}, "WORLDPAD-ja.kvh", "WORLDPAD-ja.kvh",
         "Warning: menu 1 has characters that code page 932 cannot hold; each is written as ?\n" + otherLanguages},
    };
    const fs::path samples = SAMPLES_DIR;
    // The same menus in a 32-bit program as in the 16-bit one.
    EXPECT_EQ(testfiles::readFile(samples / "EDITPAD32.kvh"), testfiles::readFile(samples / "EDITPAD.kvh"));
    for (const SampleRun& run : runs) {
        std::string trace = run.input;
        for (const std::string& option : run.options)
            trace += " " + option;
        SCOPED_TRACE(trace + " -> " + run.helpSource);
        testfiles::TempDir dir;
        fs::copy_file(samples / run.input, dir.path / run.input);
        std::vector<std::string> arguments = run.options;
        arguments.push_back(run.input);
        std::string output = fs::path(run.input).replace_extension(".kvh").string();
        if (run.output != nullptr) {
            output = run.output;
            arguments.push_back(output);
        }
        const toolrun::Outcome outcome = toolrun::runProcess({arguments, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream, toolrun::goodRunConsole(run.input, output, run.warnings));
        EXPECT_EQ(testfiles::readFile(dir.path / output), testfiles::readFile(samples / run.helpSource));
    }
}

TEST(Samples, EditedHelpSourceOfASampleUpdatesToItself)
{
    // EDITPAD.kvh as its author fills it in: an update with the same program
    // gives it back byte for byte, and a plain run leaves it alone.
    testfiles::TempDir dir;
    const fs::path samples = SAMPLES_DIR;
    fs::copy_file(samples / "EDITPAD.EXE", dir.path / "EDITPAD.EXE");
    std::string edited = testfiles::readFile(samples / "EDITPAD.kvh");
    const std::string placeholderEnd = "\"\r\n    /endpara\r\n\r\n";
    for (const std::string topic : {"/topic 1_MENU_INDEX\r\n", "/topic 1_INDEX_File\r\n"}) {
        const std::size_t at = edited.find(placeholderEnd, edited.find(topic));
        ASSERT_NE(at, std::string::npos) << topic;
        edited.insert(at + placeholderEnd.size(), testfiles::crlf("    /para\n    The author's words.\n    /endpara\n\n"));
    }
    edited = testfiles::crlf("A note before the banner.\n") + edited;
    testfiles::writeFile(dir.path / "EDITPAD.kvh", edited);

    const toolrun::Outcome plain = toolrun::runProcess({{"EDITPAD.EXE"}, dir.path});
    EXPECT_EQ(plain.exitStatus, 1);
    EXPECT_EQ(testfiles::readFile(dir.path / "EDITPAD.kvh"), edited);
    const toolrun::Outcome update = toolrun::runProcess({{"--update", "EDITPAD.EXE"}, dir.path});
    EXPECT_EQ(update.exitStatus, 0);
    EXPECT_EQ(update.errorStream, toolrun::goodRunConsole("EDITPAD.EXE", "EDITPAD.kvh"));
    EXPECT_EQ(testfiles::readFile(dir.path / "EDITPAD.kvh"), edited);
}

} // namespace
