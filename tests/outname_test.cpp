/*
 * Checks how an output file's name is made from an input path, under two different rules. The
 * default name drops folders at backslashes alone and then the last extension, so a slash stays
 * part of the name; the name inside a chosen folder takes slash and backslash alike and keeps a
 * leading dot. The rows are independent, and a trace of the input tells which one failed.
 */
#include "program/outname.h"

#include "platform/system.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::string input;
    std::string base;
};

// In SUB.D/EDIT the slash ends no folder, so the last dot is the one before D, and cutting there
// leaves SUB.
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

TEST(OutputName, InAFolderTheInputsOwnFileName)
{
    struct Case {
        std::string input;
        std::string name; // in the folder
    };
    const Case cases[] = {
        {"in/EDIT.EXE", "EDIT.kvh"},
        {"C:\\APPS\\EDIT.EXE", "EDIT.kvh"},
        {"sub.d/EDIT", "EDIT.kvh"},
        {"EDIT", "EDIT.kvh"},
        {"./.hidden", ".hidden.kvh"},
        {".hidden.EXE", ".hidden.kvh"},
        {"EDIT.OLD.EXE", "EDIT.OLD.kvh"},
        {"a\\b/c\\Mixed.exe", "Mixed.kvh"},
        {"EDIT.", "EDIT.kvh"},
        {"dir/", ".kvh"},
    };
    const std::string separator = windowsBuild ? "\\" : "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outputInFolder("out", c.input), "out" + separator + c.name);
        // A folder that ends in a separator gets no second one.
        EXPECT_EQ(outputInFolder("out/", c.input), "out/" + c.name);
    }
}

} // namespace
