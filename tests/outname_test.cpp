#include "program/outname.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::string input;
    std::string base;
};

const NameCase nameCases[] = {
    {"C:\\APPS\\EDIT.EXE", "EDIT"},
    {"..\\EDIT.EXE", "EDIT"},
    {".EXE", ""},
    {"EDIT.OLD.EXE", "EDIT.OLD"},
    {"EDIT", "EDIT"},
    {"C:EDIT.EXE", "C:EDIT"},
    {"SUB/EDIT.EXE", "SUB/EDIT"},
    {"SUB.D/EDIT", "SUB"},
    {"edit.exe", "edit"},
    {"APP.DLL", "APP"},
    {"DIR\\", ""},
    {"A\\B.C\\NAME", "NAME"},
    {"", ""},
};

TEST(OutputName, BaseNameOfEachPath)
{
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(baseFileName(c.input), c.base);
        EXPECT_EQ(defaultOutputName(c.input), c.base + ".kvh");
    }
}

TEST(OutputName, LongNamesAreNotCut)
{
    const std::string longName(1000, 'N');
    EXPECT_EQ(defaultOutputName("C:\\" + longName + ".EXE"), longName + ".kvh");
}

} // namespace
