// The menus of a 32-bit or 64-bit Windows program (PE): its headers, its
// section table and the menu part of its resource directory.
//
// The resource directory is a tree of three levels under a root of types:
// each type leads to a directory of resources (names, then ids), each
// resource to a directory of languages, each language to a data entry that
// gives its data's address (an RVA, mapped through the section table) and
// size. The offsets inside the tree count from the directory's root.
#pragma once

#include "base/byteinput.h"
#include "base/failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint32_t peSignature = 0x00004550; // "PE\0\0"
constexpr std::uint32_t peMenuType = 4;            // RT_MENU

// Whether the new header at `filePos` starts with the PE signature. False
// where its four bytes cannot be read; a failure only where the system
// failed the read.
Expected<bool> isPortableExecutable(ByteInput& exeFile, std::int32_t filePos);

// One menu of the directory, in the language chosen for it.
struct PeMenu {
    std::int64_t position = 0; // where its template starts in the file
    std::int64_t dataEnd = 0;  // where the raw data of the section holding it ends
    std::uint16_t languageId = 0;
    bool named = false;         // a resource name rather than an id
    std::uint32_t nameOrId = 0; // the id, or the name's offset from the directory's root
};

struct PeMenus {
    std::vector<PeMenu> menus;    // in the directory's order
    std::size_t languagesLeftOut = 0; // languages some menu has that were not taken
    std::int64_t directoryStart = 0;  // the root's place in the file
    std::int64_t directoryEnd = 0;    // where the raw data of the root's section ends
};

// Walks the resource directory of the PE whose signature is at `filePos`,
// whole, and gives every menu in one language: exactly `language` when it
// is given, else the lowest id of its primary language (its low 10 bits),
// else none (the menu is left out); without it, the lowest id of primary
// language English, else the lowest id. A program without a resource
// directory has no menus. Each directory is walked once, so the time taken
// grows with the directory's bytes, whatever its offsets say.
//
// Fails as peDirectoryUnwalkable where the headers, the section table or
// the directory cannot be walked: a file cut inside them, an optional
// header of another kind, an entry outside its section, a loop, two
// directories whose bytes overlap; as peDirectoryUnreachable where the
// input cannot be brought to a position of them (not a regular file); as
// the input's failure where the system failed a read of them.
Expected<PeMenus> ReadPeMenus(ByteInput& exeFile, std::int32_t filePos, std::optional<std::uint16_t> language);

// The UTF-16 name of a named menu (`nameOrId` of a PeMenu), as far as it
// can be read; empty otherwise. A failure only where the system failed a
// read.
Expected<std::u16string> peResourceName(ByteInput& exeFile, const PeMenus& found, const PeMenu& menu);
