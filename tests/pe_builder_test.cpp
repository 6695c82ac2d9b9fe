// The PE builder's images, judged by readers we did not write: wrestool
// lists and extracts their resources, objdump reads their headers, and
// Wine's resource compiler encodes the same menus from resource scripts.
#include "pe_builder.h"

#include "files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using pebuild::Built;
using pebuild::Bytes;
using pebuild::command;
using pebuild::Item;
using pebuild::Language;
using pebuild::Pe;
using pebuild::popup;
using pebuild::Resource;
using pebuild::separator;
using pebuild::TypeDir;

// Whether `program` is an executable file in a folder of PATH.
bool onPath(const std::string& program)
{
    // getenv gives null when PATH is unset, and a string must not be built from null. The empty
    // text used instead yields no folder, so the answer is then false.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH, as between the colons of "/bin::/usr/bin", stands for the
        // current folder by the shell's convention.
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
        std::error_code error;
        // The overload with an error code answers false for a folder that is missing or can't be
        // read, where the other one would throw and end the search early. The check for a regular
        // file comes first because access also grants X_OK on a folder that may be entered.
        if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

struct ToolOutput {
    // Stays -1 when the shell could not be started, and is set to -1 when it did not exit
    // normally. An exit status is 0 to 255, so a test for 0 catches both.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `commandLine` through the shell in `dir`, which must not hold a quote.
ToolOutput runTool(const std::string& commandLine, const std::filesystem::path& dir)
{
    // popen connects one stream here, the output, so the error text takes a detour through a file
    // that is read after the tool has ended. The shell opens that file after the cd, which is why
    // dir has to be absolute: a relative "tmp" would be looked up inside tmp itself.
    const std::filesystem::path errPath = dir / "stderr.txt";
    const std::string line = "cd '" + dir.string() + "' && " + commandLine + " 2>'" + errPath.string() + "'";
    ToolOutput output;
    std::FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t got;
    // Appending by count keeps zero bytes, which extracted menus are full of. Reading on to the
    // end of the pipe before pclose matters too: a tool with more output than the pipe holds would
    // otherwise be cut off by a broken pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.out.append(buffer, got);
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output.err = testfiles::readFile(errPath);
    return output;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string hex(std::uint64_t value)
{
    // Lower-case digits without a prefix or padding, the form in which the tools print, so that
    // the text can be compared with theirs directly.
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// One line of `wrestool -l`: the arguments that select the resource, and
// where its data entry says it is.
struct Listed {
    // Everything before " [", kept as printed, with the quotes around names. The same text goes
    // back into a shell command to extract the resource, where the quotes are taken off again.
    std::string key;
    std::uint32_t rva = 0;
    std::size_t size = 0;
};

std::vector<Listed> parseListing(const std::string& listing)
{
    std::vector<Listed> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        Listed listed;
        listed.key = line.substr(0, line.find(" ["));
        // From "[type=menu offset=0x2058 size=4]" this takes 0x2058 and 4. The 9 and 5 below are
        // the lengths of the two labels, and stoul stops at the first character that is no digit.
        // A label that is absent leaves its field 0, for the caller's comparison to report.
        const std::size_t offset = line.find("offset=0x");
        const std::size_t size = line.find("size=");
        if (offset != std::string::npos)
            listed.rva = static_cast<std::uint32_t>(std::stoul(line.substr(offset + 9), nullptr, 16));
        if (size != std::string::npos)
            listed.size = std::stoul(line.substr(size + 5));
        lines.push_back(listed);
    }
    return lines;
}

// Every language's data, in the description's order.
std::vector<Bytes> describedData(const Pe& pe)
{
    // The position in this vector is the leaf number used in the listings and in the builder's
    // offset vectors. It follows the order of description even where the builder sorts its
    // directories, so sorting moves a resource in the listing but doesn't change its leaf.
    std::vector<Bytes> data;
    for (const TypeDir& type : pe.types)
        for (const Resource& resource : type.resources)
            for (const Language& language : resource.languages)
                data.push_back(language.data);
    return data;
}

// Reads little-endian, so 58 20 00 00 gives 0x2058. The top byte is made unsigned before its
// shift, as a byte of 0x80 or more would otherwise be shifted into the sign bit of an int. Reading
// past the end throws, through at().
std::uint32_t readU32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16) |
           static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// Takes and returns the item by value, so that it can wrap command() inside a nested list. This
// one serves the standard templates, whose entries have one flag word; typed() serves the extended
// ones, which hold a type and a state.
Item flagged(Item item, std::uint16_t flags)
{
    item.flags = flags;
    return item;
}

Item typed(Item item, std::uint32_t type, std::uint32_t state)
{
    item.type = type;
    item.state = state;
    return item;
}

// Both menus do double duty: they are resource data in the image tests, and the template test
// compares them with the resource compiler's output. A change here needs the same change in the
// first and third scripts there.
const Bytes fileMenu = pebuild::standardTemplate(
    {popup(u"&File", {command(u"&Open", 100), separator(), command(u"E&xit", 101)}), command(u"&Help", 200)});
// The text lengths are chosen for the padding. An extended entry has 14 bytes before its text:
// "&Open" with its end takes 12 more, 26 in all, and needs 2 bytes to reach a multiple of 4, while
// "Ab" takes 6 and ends at 20 with none.
const Bytes fileMenuEx = pebuild::extendedTemplate(
    {popup(u"&File", {command(u"&Open", 100), separator(), command(u"Ab", 101)}, 77), command(u"&Help", 200)});

// A listed resource and which datum of the description it holds.
struct Expected {
    std::string key;
    // An index into describedData(), and equally into the builder's dataOffsets and
    // dataEntryOffsets.
    std::size_t leaf;
};

// One description serves both image formats: the tests copy it and set pe32plus on the copy. The
// listing is the same for both.
struct ListingCase {
    const char* name;
    Pe pe;
    std::vector<Expected> listing; // in the order the directories hold them
    // Whether every directory holds its named entries first, as a reader
    // that trusts the counts of named and id entries needs them.
    bool namesFirst = true;
};

std::vector<ListingCase> listingCases()
{
    std::vector<ListingCase> cases;
    {
        Pe pe;
        // A TypeDir without an id or name comes out as type 4, menus, as the keys below show. Id 3
        // is described first and so is leaf 0, yet it is listed last because the builder sorts the
        // ids.
        pe.types = {TypeDir{.resources = {Resource{.id = 3, .languages = {{0x0409, fileMenu}}},
                                          Resource{.id = 1, .languages = {{0x0409, fileMenuEx}}},
                                          Resource{.id = 2, .languages = {{0x0409, {1, 2, 3}}}}}}};
        cases.push_back({"ids ascending",
                         pe,
                         {{"--type=4 --name=1 --language=1033", 1},
                          {"--type=4 --name=2 --language=1033", 2},
                          {"--type=4 --name=3 --language=1033", 0}}});
    }
    {
        Pe pe;
        // The names sort by code unit, so upper case precedes lower case: ZED starts with 0x5A and
        // abc with 0x61. AB precedes ABC because it is a prefix of it. The ids 2 and 5 follow the
        // names, although 5 was described first.
        pe.types = {TypeDir{.resources = {Resource{.id = 5, .languages = {{0x0409, {5}}}},
                                          Resource{.name = u"ZED", .languages = {{0x0409, {6, 6}}}},
                                          Resource{.name = u"abc", .languages = {{0x0409, fileMenu}}},
                                          Resource{.id = 2, .languages = {{0x0409, fileMenuEx}}},
                                          Resource{.name = u"ABC", .languages = {{0x0409, {7, 7, 7}}}},
                                          Resource{.name = u"AB", .languages = {{0x0409, {8}}}}}}};
        cases.push_back({"names first by their UTF-16 text, then ids",
                         pe,
                         {{"--type=4 --name='AB' --language=1033", 5},
                          {"--type=4 --name='ABC' --language=1033", 4},
                          {"--type=4 --name='ZED' --language=1033", 1},
                          {"--type=4 --name='abc' --language=1033", 2},
                          {"--type=4 --name=2 --language=1033", 3},
                          {"--type=4 --name=5 --language=1033", 0}}});
        // The same tree is used again unsorted, so the leaves now run from 0 to 5. Id 5 then
        // stands before the names, which is what the false at the end of this case records.
        pe.keepOrder = true;
        cases.push_back({"the description's order kept",
                         pe,
                         {{"--type=4 --name=5 --language=1033", 0},
                          {"--type=4 --name='ZED' --language=1033", 1},
                          {"--type=4 --name='abc' --language=1033", 2},
                          {"--type=4 --name=2 --language=1033", 3},
                          {"--type=4 --name='ABC' --language=1033", 4},
                          {"--type=4 --name='AB' --language=1033", 5}},
                         false});
    }
    {
        Pe pe;
        // The language numbers are written in hex here and listed in decimal: 0x0409 is 1033 and
        // 0x0407 is 1031. They are described in falling order, so sorting turns the three around.
        pe.types = {TypeDir{.resources = {Resource{.id = 1, .languages = {{0x0409, fileMenu},
                                                                          {0x0407, fileMenuEx},
                                                                          {0x0000, {1}}}}}}};
        cases.push_back({"languages ascending",
                         pe,
                         {{"--type=4 --name=1 --language=0", 2},
                          {"--type=4 --name=1 --language=1031", 1},
                          {"--type=4 --name=1 --language=1033", 0}}});
        // Nothing in this tree has a name, so even unsorted it keeps the rule of names first and
        // namesFirst stays true.
        pe.keepOrder = true;
        cases.push_back({"languages in the description's order",
                         pe,
                         {{"--type=4 --name=1 --language=1033", 0},
                          {"--type=4 --name=1 --language=1031", 1},
                          {"--type=4 --name=1 --language=0", 2}}});
    }
    {
        Pe pe;
        // The sorting applies to types as well: MINE leads by being named, then type 2 comes
        // before the default type 4, although type 4 was described first.
        pe.types = {TypeDir{.resources = {Resource{.id = 1, .languages = {{0x0409, fileMenu}}}}},
                    TypeDir{.name = u"MINE", .resources = {Resource{.id = 9, .languages = {{0x0409, {1, 2, 3, 4, 5}}}}}},
                    TypeDir{.id = 2, .resources = {Resource{.name = u"PIC", .languages = {{0x0409, {9, 9}}}}}}};
        cases.push_back({"named type first, then types by id",
                         pe,
                         {{"--type='MINE' --name=9 --language=1033", 1},
                          {"--type=2 --name='PIC' --language=1033", 2},
                          {"--type=4 --name=1 --language=1033", 0}}});
    }
    {
        Pe pe;
        // A single byte of code is enough to have a section in front of .rsrc, so that the
        // resource section's place in the file and its RVA can't be taken for granted. Data of 1
        // and 3 bytes makes the 8-byte alignment show, since the datum behind either would be
        // misaligned without padding.
        pe.text = {0xC3};
        pe.rsrcRva = 0x5000;
        pe.dataAlignment = 8;
        pe.types = {TypeDir{.resources = {Resource{.id = 1, .languages = {{0x0409, {1}}}},
                                          Resource{.id = 2, .languages = {{0x0409, fileMenuEx}}},
                                          Resource{.id = 3, .languages = {{0x0409, {1, 2, 3}}}},
                                          Resource{.name = u"ODD", .languages = {{0x0409, fileMenu}}}}}};
        cases.push_back({".text before .rsrc, data on 8 bytes",
                         pe,
                         {{"--type=4 --name='ODD' --language=1033", 3},
                          {"--type=4 --name=1 --language=1033", 0},
                          {"--type=4 --name=2 --language=1033", 1},
                          {"--type=4 --name=3 --language=1033", 2}}});
    }
    return cases;
}

std::string imageName(bool pe32plus)
{
    return pe32plus ? "PE32+" : "PE32";
}

TEST(PeBuilderImages, WrestoolListsAndExtractsEachResource)
{
    // The tools are optional on a machine, so a missing one skips the test instead of failing it.
    if (!onPath("wrestool"))
        GTEST_SKIP() << "wrestool is not installed (Debian package icoutils)";
    testfiles::TempDir dir;
    for (const ListingCase& listingCase : listingCases()) {
        for (bool pe32plus : {false, true}) {
            SCOPED_TRACE(std::string(listingCase.name) + ", " + imageName(pe32plus));
            Pe pe = listingCase.pe;
            pe.pe32plus = pe32plus;
            const Built built = pebuild::buildPe(pe);
            const std::vector<Bytes> data = describedData(pe);
            testfiles::writeFile(dir.path / "image.exe", built.bytes);

            const ToolOutput list = runTool("wrestool -l image.exe", dir.path);
            ASSERT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.err, "");
            const std::vector<Listed> listed = parseListing(list.out);
            // Has to stop this test on a mismatch, because the loop below uses the same index in
            // both lists.
            ASSERT_EQ(listed.size(), listingCase.listing.size()) << list.out;
            for (std::size_t i = 0; i < listed.size(); ++i) {
                const Expected& expected = listingCase.listing[i];
                SCOPED_TRACE(expected.key);
                EXPECT_EQ(listed[i].key, expected.key);
                EXPECT_EQ(listed[i].size, data[expected.leaf].size());
                EXPECT_EQ(listed[i].rva % pe.dataAlignment, 0u);
                // Where the builder says the datum and its entry landed.
                const std::size_t dataOffset = built.dataOffsets.at(expected.leaf);
                // An RVA is the section's RVA plus the distance from the section's start, and that
                // distance is the same in the file. This ties the place that wrestool read from
                // the image to the file offset that the builder reported.
                EXPECT_EQ(listed[i].rva, built.rsrcRva + (dataOffset - built.rsrcFileOffset));
                // A data entry starts with the RVA and then the size, 4 bytes each, so reading
                // both at the reported offset shows that dataEntryOffsets points at the right
                // entry.
                EXPECT_EQ(readU32(built.bytes, built.dataEntryOffsets.at(expected.leaf)), listed[i].rva);
                EXPECT_EQ(readU32(built.bytes, built.dataEntryOffsets.at(expected.leaf) + 4), listed[i].size);

                // With --raw the bytes come out as stored; without it wrestool may convert some
                // types into files of their own format. No output file is named, so the data
                // arrives on the standard output.
                const ToolOutput extracted = runTool("wrestool -x --raw " + expected.key + " image.exe", dir.path);
                EXPECT_EQ(extracted.status, 0) << extracted.err;
                EXPECT_EQ(bytesOf(extracted.out), data[expected.leaf]);
            }
        }
    }
}

// A directory written by hand, as tests of hostile trees write theirs: type
// 4, name 7, language 0x0407, and 4 bytes of data behind the data entry.
Bytes handWrittenSection(std::uint32_t rva)
{
    // Three directories of one entry each, at 0, 0x18 and 0x30, then the data entry at 0x48 and
    // the data at 0x58, which makes 0x5C bytes. A directory is 16 bytes and an entry 8, hence the
    // steps of 0x18. The 1 written at 0x0E, 0x26 and 0x3E is the count of id entries, 14 bytes
    // into its directory.
    Bytes section(0x5C, 0);
    pebuild::putU16(section, 0x0E, 1);
    pebuild::putU32(section, 0x10, 4);
    // The high bit says that the entry leads to another directory, and the rest is its offset from
    // the section's start, 0x18. The language entry at 0x44 lacks that bit, so its 0x48 is taken
    // as a data entry.
    pebuild::putU32(section, 0x14, 0x80000018);
    pebuild::putU16(section, 0x26, 1);
    pebuild::putU32(section, 0x28, 7);
    pebuild::putU32(section, 0x2C, 0x80000030);
    pebuild::putU16(section, 0x3E, 1);
    pebuild::putU32(section, 0x40, 0x0407);
    pebuild::putU32(section, 0x44, 0x48);
    // The one field that is an RVA and not an offset within the section. It has to follow rva, or
    // a reader would look for the data outside the section when the section is placed elsewhere.
    pebuild::putU32(section, 0x48, rva + 0x58);
    pebuild::putU32(section, 0x4C, 4);
    // Stored little-endian, so the bytes in the file are 1, 2, 3, 4, as the extraction test
    // expects them.
    pebuild::putU32(section, 0x58, 0x04030201);
    return section;
}

TEST(PeBuilderImages, WrestoolReadsAHandWrittenSectionAtItsRva)
{
    if (!onPath("wrestool"))
        GTEST_SKIP() << "wrestool is not installed (Debian package icoutils)";
    testfiles::TempDir dir;
    // Two addresses, so that a builder or a section with a fixed RVA would fail on one of them.
    // For 0x2000 the listing must say 0x2058, for 0x7000 it must say 0x7058.
    for (std::uint32_t rva : {0x2000u, 0x7000u}) {
        for (bool pe32plus : {false, true}) {
            SCOPED_TRACE("RVA 0x" + hex(rva) + ", " + imageName(pe32plus));
            testfiles::writeFile(dir.path / "image.exe",
                                 pebuild::peWithResourceSection(handWrittenSection(rva), rva, pe32plus));
            const ToolOutput list = runTool("wrestool -l image.exe", dir.path);
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.out, "--type=4 --name=7 --language=1031 [type=menu offset=0x" + hex(rva + 0x58) +
                                    " size=4]\n");
            const ToolOutput extracted =
                runTool("wrestool -x --raw --type=4 --name=7 --language=1031 image.exe", dir.path);
            EXPECT_EQ(extracted.status, 0) << extracted.err;
            EXPECT_EQ(extracted.out, std::string("\x01\x02\x03\x04"));
        }
    }
}

// The objdump on PATH that reads both kinds of image, or empty.
std::string peObjdump()
{
    if (onPath("x86_64-w64-mingw32-objdump"))
        return "x86_64-w64-mingw32-objdump";
    // A plain objdump may be built without the PE formats. Its help text names the targets it
    // supports, and both are needed because the caller runs each image as PE32 and as PE32+.
    if (!onPath("objdump"))
        return "";
    testfiles::TempDir dir;
    const std::string targets = runTool("objdump --help", dir.path).out;
    if (targets.find("pei-i386") == std::string::npos || targets.find("pei-x86-64") == std::string::npos)
        return "";
    return "objdump";
}

// The .rsrc line of `objdump -h`: size, VMA, LMA, file offset.
std::vector<std::string> rsrcSectionLine(const std::string& headers)
{
    std::istringstream in(headers);
    std::string line;
    while (std::getline(in, line)) {
        // A section line reads index, name, size, VMA, LMA, file offset, and splitting at white
        // space copes with any column width. Lines of other kinds have something else as their
        // second word and are passed over.
        std::istringstream words(line);
        std::string index;
        std::string name;
        words >> index >> name;
        if (name != ".rsrc")
            continue;
        std::vector<std::string> fields(4);
        for (std::string& field : fields)
            words >> field;
        return fields;
    }
    // Without a .rsrc line the result is empty, and the caller's check for four fields stops the
    // test before it indexes them.
    return {};
}

std::string padded(std::uint64_t value, std::size_t digits)
{
    std::string text = hex(value);
    // 0x200 in 8 digits becomes 00000200. A value with more digits than asked for is left whole,
    // and the comparison keeps the unsigned subtraction from wrapping around to a huge count.
    return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}

TEST(PeBuilderImages, ObjdumpReadsTheHeaders)
{
    const std::string objdump = peObjdump();
    if (objdump.empty())
        GTEST_SKIP() << "no objdump that reads PE images is installed (Debian package binutils or binutils-mingw-w64-x86-64)";
    struct ObjdumpCase {
        const char* name;
        Pe pe;
        // The section's size that objdump shows, the smaller of VirtualSize
        // and SizeOfRawData; 0: the tree's size, as the data directory gives it.
        std::uint32_t shownSize;
        // The end of the last section rounded up to a page of 0x1000 bytes, counted from the
        // image's base.
        std::uint32_t sizeOfImage;
        bool treeReadable;         // objdump reads the whole tree inside the section
    };
    std::vector<ObjdumpCase> cases;
    // Each of these trees fits one page behind the section's start.
    for (const ListingCase& listingCase : listingCases())
        cases.push_back({listingCase.name, listingCase.pe, 0, listingCase.pe.rsrcRva + 0x1000, listingCase.namesFirst});
    Pe larger = listingCases().front().pe;
    // With the section at 0x2000, 0x1800 bytes round up to 0x2000 and the image ends at 0x4000.
    // The file holds just 0x200 bytes of the section, so that is the size objdump shows.
    larger.rsrcVirtualSize = 0x1800;
    cases.push_back({"VirtualSize over SizeOfRawData", larger, 0x200, 0x4000, true});
    Pe smaller = larger;
    // Now VirtualSize is the smaller one and 0x10 is shown. That cuts the tree off right after its
    // first directory header, so objdump must report it as corrupt; the image still takes one page
    // and ends at 0x3000.
    smaller.rsrcVirtualSize = 0x10;
    cases.push_back({"VirtualSize under the tree", smaller, 0x10, 0x3000, false});

    testfiles::TempDir dir;
    for (const ObjdumpCase& objdumpCase : cases) {
        for (bool pe32plus : {false, true}) {
            SCOPED_TRACE(std::string(objdumpCase.name) + ", " + imageName(pe32plus));
            Pe pe = objdumpCase.pe;
            pe.pe32plus = pe32plus;
            const Built built = pebuild::buildPe(pe);
            testfiles::writeFile(dir.path / "image.exe", built.bytes);

            const ToolOutput headers = runTool(objdump + " -h image.exe", dir.path);
            ASSERT_EQ(headers.status, 0) << headers.err;
            EXPECT_EQ(headers.err, "");
            const std::string format = pe32plus ? "pei-x86-64" : "pei-i386";
            EXPECT_NE(headers.out.find("file format " + format + "\n"), std::string::npos) << headers.out;
            // The headers store RVAs, while objdump -h prints addresses with the preferred base
            // added: for an RVA of 0x2000 that is 00402000 in PE32 and 0000000140002000 in PE32+.
            const std::uint64_t imageBase = pe32plus ? 0x140000000u : 0x400000u;
            const std::size_t addressDigits = pe32plus ? 16 : 8;
            const std::vector<std::string> rsrc = rsrcSectionLine(headers.out);
            ASSERT_EQ(rsrc.size(), 4u) << headers.out;
            EXPECT_EQ(rsrc[1], padded(imageBase + built.rsrcRva, addressDigits));
            EXPECT_EQ(rsrc[3], padded(built.rsrcFileOffset, 8));

            const ToolOutput privateHeaders = runTool(objdump + " -p image.exe", dir.path);
            ASSERT_EQ(privateHeaders.status, 0) << privateHeaders.err;
            EXPECT_EQ(privateHeaders.err, "");
            const std::string& out = privateHeaders.out;
            EXPECT_NE(out.find(pe32plus ? "(PE32+)" : "(PE32)"), std::string::npos);
            // Both sides are truth values, so this fails in either direction: when a readable tree
            // is called corrupt, and when a broken one passes without the message.
            EXPECT_EQ(out.find("Corrupt .rsrc section detected!") == std::string::npos, objdumpCase.treeReadable)
                << out;
            // The data directory holds the tree's own size: the line gives
            // the RVA (16 digits in PE32+) and the size.
            const std::size_t entry = out.find("Entry 2 " + padded(built.rsrcRva, addressDigits) + " ");
            ASSERT_NE(entry, std::string::npos) << out;
            // Skips "Entry 2 ", which is 8 characters, then the RVA and one space, so the size
            // starts 17 characters in for PE32 and 25 for PE32+.
            const std::uint32_t treeSize = static_cast<std::uint32_t>(
                std::stoul(out.substr(entry + 8 + addressDigits + 1, 8), nullptr, 16));
            EXPECT_EQ(rsrc[0], padded(objdumpCase.shownSize != 0 ? objdumpCase.shownSize : treeSize, 8));
            EXPECT_NE(out.find("SizeOfImage\t\t" + padded(objdumpCase.sizeOfImage, 8) + "\n"), std::string::npos)
                << out;
        }
    }
}

// The data of the one resource in a 32-bit .res file: entries of a size,
// a header size, the header, the data, each on a 4-byte boundary; the first
// entry is the empty one that marks the format.
Bytes onlyResourceData(const std::string& res)
{
    const Bytes bytes = bytesOf(res);
    std::size_t at = 0;
    std::vector<Bytes> data;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t dataSize = readU32(bytes, at);
        const std::uint32_t headerSize = readU32(bytes, at + 4);
        // The header size counts from the entry's start and includes the two size fields, so the
        // data begins at the entry plus that size.
        const std::size_t start = at + headerSize;
        if (start + dataSize > bytes.size())
            break;
        data.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(start + dataSize));
        // Rounds up to the next multiple of 4: an entry whose data ends at 69 is followed by one
        // at 72, and one that ends at 72 by one at 72.
        at = (start + dataSize + 3) / 4 * 4;
    }
    // Any other count gives empty data, which equals none of the templates. A compiler output that
    // is cut short or holds several resources thus fails the comparison.
    return data.size() == 2 ? data[1] : Bytes{};
}

TEST(PeBuilderTemplates, MatchTheResourceCompiler)
{
    if (!onPath("wrc"))
        GTEST_SKIP() << "wrc is not installed (Debian package wine64-tools)";
    struct TemplateCase {
        const char* name;
        const char* script;
        // Built from a description that has to say the same as the script, entry by entry. The
        // numbers in the scripts also probe the field widths: 65535 is the largest id a standard
        // entry can hold, and 0x10000 needs the 32-bit id of an extended one.
        Bytes built;
    };
    const std::vector<TemplateCase> cases = {
        {"standard: popup, separator, end bits",
         "1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n  MENUITEM \"&Open\", 100\n  MENUITEM SEPARATOR\n"
         "  MENUITEM \"E&xit\", 101\n END\n MENUITEM \"&Help\", 200\nEND\n",
         fileMenu},
        {"standard: flag bits, nested popups",
         "1 MENU\nBEGIN\n MENUITEM \"A\", 1, CHECKED, MENUBARBREAK\n POPUP \"P\"\n BEGIN\n"
         "  POPUP \"Q\"\n  BEGIN\n   MENUITEM \"x\", 65535, INACTIVE\n  END\n END\n MENUITEM \"B\", 2, HELP\nEND\n",
         pebuild::standardTemplate({flagged(command(u"A", 1), 0x0028),
                                    popup(u"P", {popup(u"Q", {flagged(command(u"x", 65535), 0x0002)})}),
                                    flagged(command(u"B", 2), 0x4000)})},
        {"extended: help ids, separator, padding after odd and even texts",
         "1 MENUEX\nBEGIN\n POPUP \"&File\", 0, 0, 0, 77\n BEGIN\n  MENUITEM \"&Open\", 100\n"
         "  MENUITEM \"\", 0, 0x800\n  MENUITEM \"Ab\", 101\n END\n MENUITEM \"&Help\", 200\nEND\n",
         fileMenuEx},
        {"extended: type and state, nested popups",
         "1 MENUEX\nBEGIN\n POPUP \"P\", 3, 0, 0, 0x12345678\n BEGIN\n  POPUP \"Deep\", 4\n  BEGIN\n"
         "   MENUITEM \"xyz\", 9, 0x100, 0x8\n  END\n END\n MENUITEM \"Last\", 0x10000, 0x4000, 3\nEND\n",
         [] {
             // popup() is given the text, the items and the help id, so the ids 3 and 4 that the
             // script sets on the two popups are filled in afterwards.
             Item outer = popup(u"P", {popup(u"Deep", {typed(command(u"xyz", 9), 0x100, 0x8)})}, 0x12345678);
             outer.id = 3;
             outer.items[0].id = 4;
             return pebuild::extendedTemplate({outer, typed(command(u"Last", 0x10000), 0x4000, 3)});
         }()},
    };
    testfiles::TempDir dir;
    for (const TemplateCase& templateCase : cases) {
        SCOPED_TRACE(templateCase.name);
        testfiles::writeFile(dir.path / "menu.rc", std::string(templateCase.script));
        const ToolOutput compiled = runTool("wrc --nostdinc -o menu.res menu.rc", dir.path);
        // Must stop here on failure: each case writes the same two file names, so the menu.res of
        // the case before would still be there to be compared.
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        EXPECT_EQ(templateCase.built, onlyResourceData(testfiles::readFile(dir.path / "menu.res")));
    }
}

// What no resource compiler writes: headers of other sizes, flags that
// contradict an entry's shape.
TEST(PeBuilderTemplates, WriteWhatNoCompilerWrites)
{
    struct HeaderCase {
        const char* name;
        Bytes built;
        Bytes expected;
    };
    // In an extended header the offset counts from the help id at byte 4, so 8 puts the first
    // entry at byte 12 and 6 puts it at byte 10. In the second of these, 14 bytes of fields and an
    // empty text end at 26, and 2 zero bytes follow to reach 28. Padding counted from the entry
    // itself would add none, as 16 is already a multiple of 4.
    const std::vector<HeaderCase> cases = {
        {"standard, 2 header bytes", pebuild::standardTemplate({command(u"A", 7)}, 2),
         {0, 0, 2, 0, 0, 0, 0x80, 0, 7, 0, 'A', 0, 0, 0}},
        {"extended, offset 8: 4 zero bytes behind the help id, text padded from the template's start",
         pebuild::extendedTemplate({command(u"AB", 7)}, 0x0A0B0C0D, 8),
         {1, 0, 8, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0x80, 0, 'A', 0, 'B', 0, 0, 0}},
        {"extended, offset 6: entries not on a 4-byte boundary, padding still from the start",
         pebuild::extendedTemplate({command(u"", 7)}, 0x0A0B0C0D, 6),
         {1, 0, 6, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0x80, 0, 0, 0, 0, 0}},
        {"standard, a popup whose flags have neither the popup nor the end bit",
         [] {
             Item open = popup(u"P", {command(u"x", 7)});
             // rawFlags replaces the whole flag word, including the popup and end bits that would
             // otherwise be derived. The bytes still have a popup's shape: no id follows the
             // flags, and the child entry comes right behind the text.
             open.rawFlags = 0x0001;
             return pebuild::standardTemplate({open});
         }(),
         {0, 0, 0, 0, 0x01, 0, 'P', 0, 0, 0, 0x80, 0, 7, 0, 'x', 0, 0, 0}},
    };
    for (const HeaderCase& headerCase : cases) {
        SCOPED_TRACE(headerCase.name);
        EXPECT_EQ(headerCase.built, headerCase.expected);
    }
}

} // namespace
