// Writes the benchmark inputs into the directory given, laid out as linkers
// lay out NE files so that other resource tools read them too:
//   BIG    2,000 menus of 5 popups of 10 entries each
//   NEXT   BIG's next version: the first entry of every popup renamed
//   TENTH  the same with 200 menus
//   WIDE   one menu of 20,000 entries
//   SAME   65,535 menu entries that all point at one small template: one is
//          written, the others are skipped as overlapping it
//   SMALL  one small menu, the size of a typical sample
//   NAMES  one menu of 160,000 entries of one text: topics of one identifier
//   LINKS  one popup of 200,000 entries: one topic of 200,000 links
#include "files.h"
#include "ne_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace nebuild;

// A menu as applications have them: texts with mnemonics, an ellipsis and an
// accelerator after a tab.
Bytes applicationMenu(int popups, int entries, bool renamed = false)
{
    static const char keys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<Item> top;
    for (int p = 1; p <= popups; ++p) {
        std::vector<Item> items;
        for (int e = 1; e <= entries; ++e) {
            const std::string name = renamed && e == 1 ? "&First item" : "&Item " + std::to_string(e);
            const std::string text = name + " of popup " + std::to_string(p) + "...\tCtrl+" + keys[(p * entries + e) % 26];
            items.push_back(command(text, static_cast<std::uint16_t>(100 * p + e)));
        }
        top.push_back(popup("&Popup " + std::to_string(p), items));
    }
    return menuTemplate(top);
}

Bytes manyMenus(int menus, bool renamed = false)
{
    Exe exe;
    exe.linkerLayout = true;
    exe.terminatorBytes = 2;
    exe.shiftCount = 9;
    TypeBlock block;
    for (int m = 0; m < menus; ++m)
        block.resources.push_back(Resource{applicationMenu(5, 10, renamed), std::nullopt});
    exe.types = {block};
    return buildExe(exe).bytes;
}

Bytes wideMenu(int entries)
{
    std::vector<Item> items;
    for (int e = 1; e <= entries; ++e)
        items.push_back(command("Entry &" + std::to_string(e) + "\tAlt+" + std::to_string(e % 10),
                                static_cast<std::uint16_t>(e)));
    Exe exe;
    exe.linkerLayout = true;
    exe.terminatorBytes = 2;
    exe.types = {TypeBlock{0x8004, "", {Resource{menuTemplate(items), std::nullopt}}}};
    return buildExe(exe).bytes;
}

// One menu of `entries` entries of the text `text`, below a popup when
// `nested`.
Bytes oneMenu(int entries, const std::string& text, bool nested)
{
    std::vector<Item> items;
    for (int e = 1; e <= entries; ++e)
        items.push_back(command(text, static_cast<std::uint16_t>(e)));
    Exe exe;
    exe.linkerLayout = true;
    exe.terminatorBytes = 2;
    exe.shiftCount = 9;
    const Bytes menu = nested ? menuTemplate({popup("&Popup", items)}) : menuTemplate(items);
    exe.types = {TypeBlock{0x8004, "", {Resource{menu, std::nullopt}}}};
    return buildExe(exe).bytes;
}

Bytes sameMenu(std::size_t count)
{
    Exe exe;
    exe.linkerLayout = true;
    exe.terminatorBytes = 2;
    exe.trailer = applicationMenu(1, 7);
    exe.types = {TypeBlock{0x8004, "", std::vector<Resource>(count, trailerResource())}};
    return buildExe(exe).bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_bench_inputs DIRECTORY\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    testfiles::writeFile(dir / "BIG.EXE", manyMenus(2000));
    testfiles::writeFile(dir / "NEXT.EXE", manyMenus(2000, true));
    testfiles::writeFile(dir / "TENTH.EXE", manyMenus(200));
    testfiles::writeFile(dir / "WIDE.EXE", wideMenu(20000));
    testfiles::writeFile(dir / "SAME.EXE", sameMenu(65535));
    testfiles::writeFile(dir / "SMALL.EXE", manyMenus(1));
    testfiles::writeFile(dir / "NAMES.EXE", oneMenu(160000, "&Open", false));
    testfiles::writeFile(dir / "LINKS.EXE", oneMenu(200000, "&Entry", true));
    return 0;
}
