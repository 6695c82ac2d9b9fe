#include "exe/peresources.h"

#include "base/byteranges.h"
#include "base/littleendian.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace {

constexpr std::size_t fileHeaderSize = 20; // the COFF header behind the signature
constexpr std::size_t sectionHeaderSize = 40;
constexpr std::size_t directoryHeaderSize = 16;
constexpr std::size_t directoryEntrySize = 8;
constexpr std::size_t dataEntrySize = 16;
constexpr std::uint16_t pe32Magic = 0x10B;
constexpr std::uint16_t pe32PlusMagic = 0x20B;
constexpr std::uint32_t resourceDirectoryIndex = 2;
constexpr std::uint32_t highBit = 0x80000000;     // in an entry: a name, or a subdirectory
constexpr std::uint16_t primaryLanguageMask = 0x3FF;
constexpr std::uint16_t englishLanguage = 0x09;
constexpr std::size_t maxNameUnits = 255; // of a name read for a menu's label

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

// Where an RVA lies in the file, and where the raw data of its section ends.
struct FilePlace {
    std::int64_t position = 0;
    std::int64_t dataEnd = 0;
};

// The section whose raw data holds `rva`: its bytes are in the file only as
// far as SizeOfRawData reaches, whatever its size in memory. A program's
// sections lie in ascending order of address without overlapping; where
// they overlap, an address belongs to the section that starts last at or
// before it. `sections` are sorted by address, so that each address costs
// a search, not a pass over a table of up to 65,535 sections.
std::optional<FilePlace> placeOf(const std::vector<Section>& sections, std::uint32_t rva)
{
    const auto behind = std::upper_bound(sections.begin(), sections.end(), rva,
                                         [](std::uint32_t address, const Section& section) {
                                             return address < section.virtualAddress;
                                         });
    if (behind == sections.begin())
        return std::nullopt;
    // Of sections that start at one address, the first in the table.
    const Section& section = *std::lower_bound(sections.begin(), behind, (behind - 1)->virtualAddress,
                                               [](const Section& candidate, std::uint32_t address) {
                                                   return candidate.virtualAddress < address;
                                               });
    const std::uint32_t into = rva - section.virtualAddress;
    if (into >= section.rawSize)
        return std::nullopt;
    const auto start = static_cast<std::int64_t>(section.rawPointer);
    return FilePlace{start + into, start + section.rawSize};
}

// A failure of the walk, carried out of the nested loops.
struct WalkFailure {
    PeFailure kind;
    int systemError;
};

[[noreturn]] void badDirectory()
{
    throw WalkFailure{PeFailure::badResourceDirectory, 0};
}

// Reads `count` bytes at `position`, which must lie before the reader's
// limit; a file cut short, or a place outside the limit, makes the
// directory one that cannot be walked.
void readAt(ByteReader& reader, std::int64_t position, std::uint8_t* bytes, std::size_t count)
{
    if (!reader.seekTo(position))
        throw WalkFailure{PeFailure::unreachable, errno};
    if (!reader.readExact(bytes, count))
        badDirectory();
}

// The headers: the sections and where the resource directory's root is,
// none when the program has no resource directory.
struct Headers {
    std::vector<Section> sections;
    std::optional<FilePlace> resourceRoot;
};

Headers readHeaders(ByteReader& reader, std::int64_t signatureAt)
{
    std::uint8_t fileHeader[fileHeaderSize];
    readAt(reader, signatureAt + 4, fileHeader, sizeof fileHeader);
    const std::uint16_t sectionCount = le16(fileHeader + 2);
    const std::uint16_t optionalHeaderSize = le16(fileHeader + 16);
    const std::int64_t optionalHeaderAt = signatureAt + 4 + static_cast<std::int64_t>(fileHeaderSize);

    std::uint8_t magicBytes[2];
    if (optionalHeaderSize < sizeof magicBytes)
        badDirectory();
    readAt(reader, optionalHeaderAt, magicBytes, sizeof magicBytes);
    const std::uint16_t magic = le16(magicBytes);
    if (magic != pe32Magic && magic != pe32PlusMagic)
        badDirectory();
    // The data directories follow the fields that differ between the two
    // kinds, their count the last of those fields.
    const std::size_t directoriesAt = magic == pe32Magic ? 96 : 112;
    if (optionalHeaderSize < directoriesAt)
        badDirectory();
    std::uint8_t countBytes[4];
    readAt(reader, optionalHeaderAt + static_cast<std::int64_t>(directoriesAt) - 4, countBytes, sizeof countBytes);
    // Only the directories that both the count and the header's size hold.
    const std::uint32_t directoryCount = std::min<std::uint32_t>(
        le32(countBytes), static_cast<std::uint32_t>((optionalHeaderSize - directoriesAt) / 8));

    Headers headers;
    headers.sections.reserve(sectionCount);
    std::uint8_t sectionBytes[sectionHeaderSize];
    const std::int64_t sectionsAt = optionalHeaderAt + optionalHeaderSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        readAt(reader, sectionsAt + static_cast<std::int64_t>(i) * static_cast<std::int64_t>(sectionHeaderSize),
               sectionBytes, sizeof sectionBytes);
        headers.sections.push_back(Section{le32(sectionBytes + 12), le32(sectionBytes + 16), le32(sectionBytes + 20)});
    }
    // Sorted by address; of sections at one address, the table's order stays.
    std::stable_sort(headers.sections.begin(), headers.sections.end(),
                     [](const Section& a, const Section& b) { return a.virtualAddress < b.virtualAddress; });

    if (directoryCount <= resourceDirectoryIndex)
        return headers;
    std::uint8_t resourceEntry[8];
    readAt(reader, optionalHeaderAt + static_cast<std::int64_t>(directoriesAt + 8 * resourceDirectoryIndex),
           resourceEntry, sizeof resourceEntry);
    const std::uint32_t resourceRva = le32(resourceEntry);
    if (resourceRva == 0)
        return headers;
    headers.resourceRoot = placeOf(headers.sections, resourceRva);
    if (!headers.resourceRoot)
        badDirectory();
    return headers;
}

struct DirectoryEntry {
    std::uint32_t nameOrId;
    std::uint32_t offset;

    bool named() const { return (nameOrId & highBit) != 0; }
    bool leadsToDirectory() const { return (offset & highBit) != 0; }
    std::uint32_t target() const { return offset & ~highBit; }
};

enum class Level { root, type, resource };

// One walk over the menu part of a directory. Every directory it reads is
// kept with its level and its bytes: a directory met again at its level is
// one already walked, at another level a loop, and one whose bytes overlap
// another's cannot be walked.
class DirectoryWalk {
public:
    DirectoryWalk(ByteInput& exeFile, const Headers& headers, std::optional<std::uint16_t> language)
        : reader_(exeFile), sections_(headers.sections), root_(*headers.resourceRoot), language_(language)
    {
    }

    void walk(PeMenus& found)
    {
        const ByteReader::Limit fence = reader_.limitTo(root_.dataEnd);
        for (const DirectoryEntry& type : entriesOf(0, Level::root)) {
            if (type.named() || type.nameOrId != peMenuType)
                continue;
            if (!type.leadsToDirectory())
                badDirectory();
            if (walkedAt(type.target(), Level::type))
                continue; // a second entry for the menus adds none
            for (const DirectoryEntry& resource : entriesOf(type.target(), Level::type)) {
                if (!resource.leadsToDirectory())
                    badDirectory();
                if (const std::optional<PeMenu> menu = menuOf(resource))
                    found.menus.push_back(*menu);
            }
        }
        for (std::uint16_t id : languagesSeen_)
            if (languagesTaken_.count(id) == 0)
                ++found.languagesLeftOut;
    }

private:
    std::int64_t placeOfOffset(std::uint32_t offset, std::size_t size) const
    {
        const std::int64_t at = root_.position + offset;
        if (at + static_cast<std::int64_t>(size) > root_.dataEnd)
            badDirectory();
        return at;
    }

    bool walkedAt(std::uint32_t offset, Level level) const
    {
        const auto walked = levels_.find(offset);
        if (walked == levels_.end())
            return false;
        if (walked->second != level)
            badDirectory(); // a loop
        return true;
    }

    // The entries of the directory at `offset`, read once and only once.
    std::vector<DirectoryEntry> entriesOf(std::uint32_t offset, Level level)
    {
        std::uint8_t header[directoryHeaderSize];
        readAt(reader_, placeOfOffset(offset, sizeof header), header, sizeof header);
        const std::size_t count = static_cast<std::size_t>(le16(header + 12)) + le16(header + 14);
        const std::size_t size = directoryHeaderSize + directoryEntrySize * count;
        const std::int64_t start = placeOfOffset(offset, size);
        const std::int64_t end = start + static_cast<std::int64_t>(size);
        if (bytes_.contains(start) || bytes_.nextStartAfter(start) < end)
            badDirectory();
        bytes_.add(start, end);
        levels_.emplace(offset, level);

        std::vector<DirectoryEntry> entries(count);
        std::uint8_t entry[directoryEntrySize];
        for (DirectoryEntry& read : entries) {
            if (!reader_.readExact(entry, sizeof entry))
                badDirectory();
            read = DirectoryEntry{le32(entry), le32(entry + 4)};
        }
        return entries;
    }

    // The menu of a resource, in the language chosen for it. Resources that
    // share a directory of languages share its choice, made once.
    std::optional<PeMenu> menuOf(const DirectoryEntry& resource)
    {
        const std::uint32_t languages = resource.target();
        auto chosen = choices_.find(languages);
        if (chosen == choices_.end()) {
            // Not yet chosen, yet read: a directory of another level, a loop.
            if (levels_.count(languages) != 0)
                badDirectory();
            chosen = choices_.emplace(languages, choose(entriesOf(languages, Level::resource))).first;
        }
        if (!chosen->second)
            return std::nullopt;
        PeMenu menu = *chosen->second;
        menu.named = resource.named();
        menu.nameOrId = resource.named() ? resource.nameOrId & ~highBit : resource.nameOrId;
        return menu;
    }

    std::optional<PeMenu> choose(const std::vector<DirectoryEntry>& entries)
    {
        const DirectoryEntry* exact = nullptr;
        const DirectoryEntry* lowestOfPrimary = nullptr;
        const DirectoryEntry* lowest = nullptr;
        const std::uint16_t wantedPrimary = language_ ? (*language_ & primaryLanguageMask) : englishLanguage;
        for (const DirectoryEntry& entry : entries) {
            // A language is an id of 16 bits; a name there is no language.
            if (entry.named() || entry.nameOrId > 0xFFFF)
                continue;
            if (entry.leadsToDirectory())
                badDirectory();
            const auto id = static_cast<std::uint16_t>(entry.nameOrId);
            languagesSeen_.insert(id);
            if (language_ && id == *language_)
                exact = &entry;
            if ((id & primaryLanguageMask) == wantedPrimary &&
                (lowestOfPrimary == nullptr || id < lowestOfPrimary->nameOrId))
                lowestOfPrimary = &entry;
            if (lowest == nullptr || id < lowest->nameOrId)
                lowest = &entry;
        }
        const DirectoryEntry* taken = exact != nullptr ? exact : lowestOfPrimary;
        if (!language_ && taken == nullptr)
            taken = lowest;
        if (taken == nullptr)
            return std::nullopt;
        languagesTaken_.insert(static_cast<std::uint16_t>(taken->nameOrId));
        return dataOf(*taken);
    }

    PeMenu dataOf(const DirectoryEntry& language)
    {
        std::uint8_t entry[dataEntrySize];
        readAt(reader_, placeOfOffset(language.offset, sizeof entry), entry, sizeof entry);
        const std::optional<FilePlace> data = placeOf(sections_, le32(entry));
        if (!data)
            badDirectory();
        PeMenu menu;
        menu.position = data->position;
        menu.dataEnd = data->dataEnd;
        menu.languageId = static_cast<std::uint16_t>(language.nameOrId);
        return menu;
    }

    ByteReader reader_;
    const std::vector<Section>& sections_;
    FilePlace root_;
    std::optional<std::uint16_t> language_;
    ByteRanges bytes_;                         // the bytes of every directory read
    std::map<std::uint32_t, Level> levels_;    // each directory read, by its offset
    std::map<std::uint32_t, std::optional<PeMenu>> choices_; // by directory of languages
    std::set<std::uint16_t> languagesSeen_;
    std::set<std::uint16_t> languagesTaken_;
};

} // namespace

bool isPortableExecutable(ByteInput& exeFile, std::int32_t filePos)
{
    ByteReader reader(exeFile);
    std::uint8_t signature[4];
    return reader.seekTo(filePos) && reader.readExact(signature, sizeof signature) && le32(signature) == peSignature;
}

PeMenus ReadPeMenus(ByteInput& exeFile, std::int32_t filePos, std::optional<std::uint16_t> language)
{
    PeMenus found;
    try {
        ByteReader reader(exeFile);
        const Headers headers = readHeaders(reader, filePos);
        if (!headers.resourceRoot)
            return found;
        found.directoryStart = headers.resourceRoot->position;
        found.directoryEnd = headers.resourceRoot->dataEnd;
        DirectoryWalk(exeFile, headers, language).walk(found);
    } catch (const WalkFailure& failure) {
        found.menus.clear();
        found.failure = failure.kind;
        found.systemError = failure.systemError;
    }
    return found;
}

std::u16string peResourceName(ByteInput& exeFile, const PeMenus& found, const PeMenu& menu)
{
    std::u16string name;
    if (!menu.named)
        return name;
    ByteReader reader(exeFile);
    const ByteReader::Limit fence = reader.limitTo(found.directoryEnd);
    std::uint16_t length = 0;
    if (!reader.seekTo(found.directoryStart + menu.nameOrId) || !reader.readWord(length))
        return name;
    // A label needs no more than a menu text keeps, however long the name
    // says it is: many menus may point at one long name.
    const std::size_t kept = std::min<std::size_t>(length, maxNameUnits);
    for (std::uint16_t unit = 0; name.size() < kept && reader.readWord(unit);)
        name.push_back(static_cast<char16_t>(unit));
    return name;
}
