// The context map written beside a help source: one line
// "#define TOPIC_ID NUMBER" for each topic of a menu entry that hands the
// program a command id, so that a help project's [MAP] section can
// #include it and F1 on an entry opens its topic. Plain text, CR LF lines,
// the numbers in decimal.
//
// Below the map, in comment lines that begin "//:", the map records what
// kvmenu needs to make the help source beside it again, byte for byte: the
// run's options, every menu with its resource and every entry with its
// nesting, command id and raw text, and the help source's length and CRC-32
// as written. An update makes the file kvmenu wrote again from it, and
// learns the author's edits as the differences between that file and the
// author's. The record's lines, version 1:
//
//   //:options shortcuts=kept|left-out language=none|N
//   //:menu N written|skipped LABEL
//   //:entry DEPTH ID TEXT
//   //:source LENGTH CRC
//   //:end
//
// one menu line for every menu the run counted, in order, N from 1 (a
// skipped menu wrote no topic); below a written menu, its entries in the
// order their topics stand, DEPTH 1 for the top-level list; ID and LENGTH in
// decimal, CRC in 8 hexadecimal digits. LABEL (the resource name, or "#"
// and its number) and TEXT are bytes with every byte below 0x21 or above
// 0x7E, and "%", written as "%" and two hexadecimal digits, so that a line
// holds any text and no editor trims it.
#pragma once

#include "helpsrc/topics.h"
#include "menu/menunode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The first line of every context map this version writes.
inline constexpr std::string_view contextMapFirstLine = "// kvmenu context map 1";

struct MapEntry {
    std::uint32_t depth = 1;     // 1 for the top-level list
    std::uint32_t commandId = 0; // 0: none (a popup)
    std::string text;            // raw, as the template holds it
    std::string topicId;         // as written; not part of the record
};

struct MapMenu {
    std::int64_t number = 0;
    std::string label;    // the resource name, or "#" and the number
    bool written = false; // false: skipped, no topic written
    std::vector<MapEntry> entries;
    std::string indexTopicId{}; // as written; not part of the record
};

struct MapOptions {
    ShortcutKeys keys = ShortcutKeys::kept;
    std::optional<std::uint16_t> language;
    bool operator==(const MapOptions&) const = default;
};

struct ContextMap {
    std::string program;    // the input's name, for the comment lines
    std::string helpSource; // the help source's name, for the comment lines
    MapOptions options;
    std::vector<MapMenu> menus;
    std::uint64_t sourceLength = 0;
    std::uint32_t sourceChecksum = 0;
};

// The menu of `number`, labelled `label`, whose entries' topics were
// written as `written`; or, with `written` null, a menu that was skipped.
MapMenu mapMenu(std::int64_t number, std::string label, const std::vector<WrittenTopic>* written);

// A command id that more than one topic carries, and the topic that the
// map gives it to: the first in the file.
struct SharedCommandId {
    std::uint32_t commandId;
    std::string givenTo;
};

struct ContextMapText {
    std::string bytes;
    std::vector<SharedCommandId> shared; // in the order their second topic comes
};

// The whole map file of `map`.
ContextMapText contextMapText(const ContextMap& map);

// The record of a map file's bytes, or none when they hold no record that
// this version reads whole (another version, a line changed or cut short).
// The topic identifiers of the entries are left empty.
std::optional<ContextMap> readContextMap(std::string_view bytes);

// What a record says of the run that wrote it, read from its first and
// last lines alone: the run's options and the seal of the help source. An
// update learns from them how to make today's help source; when today's map
// is then the old one byte for byte, the rest of the record is never read.
struct RecordEnds {
    MapOptions options;
    std::uint64_t sourceLength = 0;
    std::uint32_t sourceChecksum = 0;
};

// The ends of the record of a map file's bytes, or none when they hold none
// that this version reads. Where readContextMap reads a record, these are its
// options and seal; a record broken between its ends passes here and fails
// there.
std::optional<RecordEnds> readRecordEnds(std::string_view bytes);

// Whether `head`, the first bytes of a file (contextMapHeadBytes of them
// suffice), begins as a context map does.
bool beginsContextMap(std::string_view head);
inline constexpr std::size_t contextMapHeadBytes = contextMapFirstLine.size() + 2;

// The tree of a recorded menu's entries, for its topics to be written again.
MenuTree treeOf(const MapMenu& menu);

// Whether `a` and `b` record the same menus and options, which give the
// same help source; the topic identifiers of `b` (its entries' and its
// index topics') are then given to `a`.
bool takeTopicIdsOfSameMenus(ContextMap& a, const ContextMap& b);

// Writes to `out` the help source that `map` records, the banner and every
// written menu's topics, and fills in the topic identifiers of each menu.
void printRecordedHelpSource(ContextMap& map, OutFile& out);

// The name of the context map beside the help source `helpSource`: its
// extension, from the last dot of its last path component (a dot that
// begins the component excepted), replaced with ".hm", or ".hm" added.
std::string contextMapName(std::string_view helpSource);
