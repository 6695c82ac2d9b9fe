// Writes seed inputs for the fuzz target into the directory given: small
// executables that reach each part of the reader, made by the test builder.
#include "files.h"
#include "ne_builder.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_fuzz_seeds DIRECTORY\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    using namespace nebuild;
    const Bytes nested = menuTemplate({
        popup("&File", {command("&Open...\tCtrl+O"), separator(), command("E&xit", 2, 0x0001)}),
        popup("&Edit", {popup("&Case", {command("&Upper"), command("&Lower", 3, 0x0008)}), command("Fish && Chips")}),
        popup("", {command("&Gone")}),
        command("F1=&Help", 9, 0x4000),
    });

    Exe mixed;
    TypeBlock named{0, "MENU", {Resource{nested, std::nullopt}}};
    mixed.types = {TypeBlock{0x8002, "", {Resource{Bytes(24, 7), std::nullopt}}}, named,
                   TypeBlock{0x8004, "", {Resource{nested, std::nullopt}, Resource{nested, std::nullopt}}}};
    testfiles::writeFile(dir / "mixed-types.exe", buildExe(mixed).bytes);

    Exe shiftZero;
    shiftZero.shiftCount = 0;
    shiftZero.types = {TypeBlock{0x8004, "", {Resource{nested, std::nullopt}}}};
    testfiles::writeFile(dir / "shift-zero.exe", buildExe(shiftZero).bytes);

    Exe cut;
    cut.trailer = Bytes(nested.begin(), nested.end() - 5);
    cut.types = {TypeBlock{0x8004, "", {trailerResource()}}};
    testfiles::writeFile(dir / "cut-short.exe", buildExe(cut).bytes);

    std::vector<RawEntry> deep(70, RawEntry{0x0090, 0, "P"});
    deep.push_back({0x0080, 1, "x"});
    testfiles::writeFile(dir / "deep.exe", exeWithMenus({rawTemplate(deep)}));
    return 0;
}
