// kvmenu on executables built by a resource compiler and linker we did not
// write, against the help sources checked in beside them.
#include "files.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(Samples, EachSampleGivesItsCheckedInHelpSource)
{
    for (const char* name : {"EDITPAD", "SKETCH"}) {
        SCOPED_TRACE(name);
        testfiles::TempDir dir;
        const fs::path samples = SAMPLES_DIR;
        fs::copy_file(samples / (std::string(name) + ".EXE"), dir.path / (std::string(name) + ".EXE"));
        const toolrun::Outcome outcome =
            toolrun::runProcess({{std::string(name) + ".EXE"}, dir.path});
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.errorStream,
                  toolrun::goodRunConsole(std::string(name) + ".EXE", std::string(name) + ".kvh"));
        EXPECT_EQ(testfiles::readFile(dir.path / (std::string(name) + ".kvh")),
                  testfiles::readFile(samples / (std::string(name) + ".kvh")));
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
