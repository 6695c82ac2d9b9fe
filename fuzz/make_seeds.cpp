// Writes seed inputs for the fuzz target into the directory given: small
// executables that reach each part of the reader, made by the test builder.
#include "files.h"
#include "ne_builder.h"
#include "pe_builder.h"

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

    // 32-bit and 64-bit programs: both template kinds, names and ids,
    // several languages and code pages, a popup without a text.
    namespace pe = pebuild;
    const std::vector<pe::Item> wide = {
        pe::popup(u"&File", {pe::command(u"&Open...\tCtrl+O", 100), pe::separator(), pe::command(u"E&xit", 101)}),
        pe::popup(u"", {pe::command(u"&Gone", 102)}),
        pe::popup(u"&\u0424\u0430\u0439\u043B", {pe::command(u"\u30D5\u30A1\u30A4\u30EB(&F)", 103)}, 7),
    };
    pe::Pe languages;
    languages.types = {
        {{}, 2, {{{}, 1, {{0x0409, pe::Bytes(16, 3)}}}}},
        {{},
         4,
         {{std::u16string(u"MAIN"), 0,
           {{0x0409, pe::extendedTemplate(wide, 5)}, {0x0419, pe::standardTemplate(wide)},
            {0x0411, pe::extendedTemplate(wide)}}},
          {{}, 2, {{0x0407, pe::standardTemplate(wide, 2)}}}}}};
    testfiles::writeFile(dir / "pe64-languages.exe", pe::buildPe(languages).bytes);
    languages.pe32plus = false;
    languages.text = pe::Bytes(64, 0xC3);
    testfiles::writeFile(dir / "pe32-languages.exe", pe::buildPe(languages).bytes);
    testfiles::writeFile(dir / "pe32-standard.exe", pe::peWithMenus({pe::standardTemplate(wide)}, false));
    // A 16-bit program whose new header starts with the PE signature: its
    // NE fields read as PE headers that cannot be walked.
    Bytes signed16 = exeWithMenus({nested});
    const std::size_t newHeader = signed16[60] | static_cast<std::size_t>(signed16[61]) << 8;
    putU32(signed16, newHeader, 0x00004550);
    testfiles::writeFile(dir / "pe-signature-on-ne.exe", signed16);
    return 0;
}
