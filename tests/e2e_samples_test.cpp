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

} // namespace
