#include "exe/peresources.h"

#include "base/byteranges.h"
#include "base/littleendian.h"

#include <algorithm>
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

// What went wrong, as the reading meets it: the first failure is kept and
// every step after it gives up.
struct Failure {
    std::optional<ReadFailure> met;

    // The directory cannot be walked, as seen at `reader`'s place: unless
    // the system failed its read, which is then what went wrong.
    bool bad(const ByteReader& reader)
    {
        met = reader.failure(ReadFailureKind::peDirectoryUnwalkable);
        return false;
    }
};

// Reads `count` bytes at `position`, which must lie before the reader's
// limit; a file cut short, or a place outside the limit, makes the
// directory one that cannot be walked.
bool readAt(ByteReader& reader, Failure& failure, std::int64_t position, std::uint8_t* bytes, std::size_t count)
{
    if (!reader.seekTo(position)) {
        failure.met = reader.failure(ReadFailureKind::peDirectoryUnreachable);
        return false;
    }
    return reader.readExact(bytes, count) || failure.bad(reader);
}

// The headers: the sections and where the resource directory's root is,
// none when the program has no resource directory.
struct Headers {
    std::vector<Section> sections;
    std::optional<FilePlace> resourceRoot;
};

bool readHeaders(ByteReader& reader, Failure& failure, std::int64_t signatureAt, Headers& headers)
{
    std::uint8_t fileHeader[fileHeaderSize];
    if (!readAt(reader, failure, signatureAt + 4, fileHeader, sizeof fileHeader))
        return false;
    const std::uint16_t sectionCount = le16(fileHeader + 2);
    const std::uint16_t optionalHeaderSize = le16(fileHeader + 16);
    const std::int64_t optionalHeaderAt = signatureAt + 4 + static_cast<std::int64_t>(fileHeaderSize);

    std::uint8_t magicBytes[2];
    if (optionalHeaderSize < sizeof magicBytes)
        return failure.bad(reader);
    if (!readAt(reader, failure, optionalHeaderAt, magicBytes, sizeof magicBytes))
        return false;
    const std::uint16_t magic = le16(magicBytes);
    if (magic != pe32Magic && magic != pe32PlusMagic)
        return failure.bad(reader);
    // The data directories follow the fields that differ between the two
    // kinds, their count the last of those fields.
    const std::size_t directoriesAt = magic == pe32Magic ? 96 : 112;
    if (optionalHeaderSize < directoriesAt)
        return failure.bad(reader);
    std::uint8_t countBytes[4];
    if (!readAt(reader, failure, optionalHeaderAt + static_cast<std::int64_t>(directoriesAt) - 4, countBytes,
                sizeof countBytes))
        return false;
    // Only the directories that both the count and the header's size hold.
    const std::uint32_t directoryCount = std::min<std::uint32_t>(
        le32(countBytes), static_cast<std::uint32_t>((optionalHeaderSize - directoriesAt) / 8));

    headers.sections.reserve(sectionCount);
    std::uint8_t sectionBytes[sectionHeaderSize];
    const std::int64_t sectionsAt = optionalHeaderAt + optionalHeaderSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        if (!readAt(reader, failure,
                    sectionsAt + static_cast<std::int64_t>(i) * static_cast<std::int64_t>(sectionHeaderSize),
                    sectionBytes, sizeof sectionBytes))
            return false;
        headers.sections.push_back(Section{le32(sectionBytes + 12), le32(sectionBytes + 16), le32(sectionBytes + 20)});
    }
    // Sorted by address; of sections at one address, the table's order stays.
    std::stable_sort(headers.sections.begin(), headers.sections.end(),
                     [](const Section& a, const Section& b) { return a.virtualAddress < b.virtualAddress; });

    if (directoryCount <= resourceDirectoryIndex)
        return true;
    std::uint8_t resourceEntry[8];
    if (!readAt(reader, failure, optionalHeaderAt + static_cast<std::int64_t>(directoriesAt + 8 * resourceDirectoryIndex),
                resourceEntry, sizeof resourceEntry))
        return false;
    const std::uint32_t resourceRva = le32(resourceEntry);
    if (resourceRva == 0)
        return true;
    headers.resourceRoot = placeOf(headers.sections, resourceRva);
    return headers.resourceRoot.has_value() || failure.bad(reader);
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
// another's cannot be walked. Each step returns false once the walk has
// failed, the failure kept in `failure_`.
class DirectoryWalk {
public:
    DirectoryWalk(ByteInput& exeFile, const Headers& headers, std::optional<std::uint16_t> language)
        : reader_(exeFile), sections_(headers.sections), root_(*headers.resourceRoot), language_(language)
    {
    }

    Failure walk(std::vector<PeMenu>& menus, std::size_t& languagesLeftOut)
    {
        const ByteReader::Limit fence = reader_.limitTo(root_.dataEnd);
        std::vector<DirectoryEntry> types;
        if (!entriesOf(0, Level::root, types))
            return failure_;
        for (const DirectoryEntry& type : types) {
            if (type.named() || type.nameOrId != peMenuType)
                continue;
            if (!type.leadsToDirectory()) {
                failure_.bad(reader_);
                return failure_;
            }
            bool walked = false;
            if (!walkedAt(type.target(), Level::type, walked))
                return failure_;
            if (walked)
                continue; // a second entry for the menus adds none
            std::vector<DirectoryEntry> resources;
            if (!entriesOf(type.target(), Level::type, resources))
                return failure_;
            for (const DirectoryEntry& resource : resources) {
                if (!resource.leadsToDirectory()) {
                    failure_.bad(reader_);
                    return failure_;
                }
                std::optional<PeMenu> menu;
                if (!menuOf(resource, menu))
                    return failure_;
                if (menu)
                    menus.push_back(*menu);
            }
        }
        for (std::uint16_t id : languagesSeen_)
            if (languagesTaken_.count(id) == 0)
                ++languagesLeftOut;
        return failure_;
    }

private:
    // The file position of `size` bytes at `offset` from the root, which
    // must lie inside the root's section.
    bool placeOfOffset(std::uint32_t offset, std::size_t size, std::int64_t& at)
    {
        at = root_.position + offset;
        return at + static_cast<std::int64_t>(size) <= root_.dataEnd || failure_.bad(reader_);
    }

    // Whether the directory at `offset` was read at `level`; one read at
    // another level is a loop.
    bool walkedAt(std::uint32_t offset, Level level, bool& walked)
    {
        const auto found = levels_.find(offset);
        walked = found != levels_.end();
        return !walked || found->second == level || failure_.bad(reader_);
    }

    // The entries of the directory at `offset`, read once and only once.
    bool entriesOf(std::uint32_t offset, Level level, std::vector<DirectoryEntry>& entries)
    {
        std::uint8_t header[directoryHeaderSize];
        std::int64_t headerAt = 0;
        if (!placeOfOffset(offset, sizeof header, headerAt) ||
            !readAt(reader_, failure_, headerAt, header, sizeof header))
            return false;
        const std::size_t count = static_cast<std::size_t>(le16(header + 12)) + le16(header + 14);
        const std::size_t size = directoryHeaderSize + directoryEntrySize * count;
        std::int64_t start = 0;
        if (!placeOfOffset(offset, size, start))
            return false;
        const std::int64_t end = start + static_cast<std::int64_t>(size);
        if (bytes_.contains(start) || bytes_.nextStartAfter(start) < end)
            return failure_.bad(reader_);
        bytes_.add(start, end);
        levels_.emplace(offset, level);

        entries.resize(count);
        std::uint8_t entry[directoryEntrySize];
        for (DirectoryEntry& read : entries) {
            if (!reader_.readExact(entry, sizeof entry))
                return failure_.bad(reader_);
            read = DirectoryEntry{le32(entry), le32(entry + 4)};
        }
        return true;
    }

    // The menu of a resource, in the language chosen for it, or none where
    // it has none of that language. Resources that share a directory of
    // languages share its choice, made once.
    bool menuOf(const DirectoryEntry& resource, std::optional<PeMenu>& menu)
    {
        const std::uint32_t languages = resource.target();
        auto chosen = choices_.find(languages);
        if (chosen == choices_.end()) {
            // Not yet chosen, yet read: a directory of another level, a loop.
            if (levels_.count(languages) != 0)
                return failure_.bad(reader_);
            std::vector<DirectoryEntry> entries;
            std::optional<PeMenu> taken;
            if (!entriesOf(languages, Level::resource, entries) || !choose(entries, taken))
                return false;
            chosen = choices_.emplace(languages, taken).first;
        }
        menu = chosen->second;
        if (menu) {
            menu->named = resource.named();
            menu->nameOrId = resource.named() ? resource.nameOrId & ~highBit : resource.nameOrId;
        }
        return true;
    }

    bool choose(const std::vector<DirectoryEntry>& entries, std::optional<PeMenu>& menu)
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
                return failure_.bad(reader_);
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
            return true;
        languagesTaken_.insert(static_cast<std::uint16_t>(taken->nameOrId));
        return dataOf(*taken, menu);
    }

    bool dataOf(const DirectoryEntry& language, std::optional<PeMenu>& menu)
    {
        std::uint8_t entry[dataEntrySize];
        std::int64_t at = 0;
        if (!placeOfOffset(language.offset, sizeof entry, at) || !readAt(reader_, failure_, at, entry, sizeof entry))
            return false;
        const std::optional<FilePlace> data = placeOf(sections_, le32(entry));
        if (!data)
            return failure_.bad(reader_);
        menu = PeMenu{};
        menu->position = data->position;
        menu->dataEnd = data->dataEnd;
        menu->languageId = static_cast<std::uint16_t>(language.nameOrId);
        return true;
    }

    ByteReader reader_;
    const std::vector<Section>& sections_;
    FilePlace root_;
    std::optional<std::uint16_t> language_;
    Failure failure_;
    ByteRanges bytes_;                         // the bytes of every directory read
    std::map<std::uint32_t, Level> levels_;    // each directory read, by its offset
    std::map<std::uint32_t, std::optional<PeMenu>> choices_; // by directory of languages
    std::set<std::uint16_t> languagesSeen_;
    std::set<std::uint16_t> languagesTaken_;
};

} // namespace

Expected<bool> isPortableExecutable(ByteInput& exeFile, std::int32_t filePos)
{
    ByteReader reader(exeFile);
    std::uint8_t signature[4];
    if (reader.seekTo(filePos) && reader.readExact(signature, sizeof signature))
        return le32(signature) == peSignature;
    if (const std::optional<ReadFailure> failed = exeFile.failure())
        return *failed;
    return false;
}

Expected<PeMenus> ReadPeMenus(ByteInput& exeFile, std::int32_t filePos, std::optional<std::uint16_t> language)
{
    PeMenus found;
    Headers headers;
    {
        ByteReader reader(exeFile);
        Failure failure;
        if (!readHeaders(reader, failure, filePos, headers))
            return *failure.met;
        if (!headers.resourceRoot)
            return found;
    }
    found.directoryStart = headers.resourceRoot->position;
    found.directoryEnd = headers.resourceRoot->dataEnd;
    const Failure failure = DirectoryWalk(exeFile, headers, language).walk(found.menus, found.languagesLeftOut);
    if (failure.met)
        return *failure.met;
    return found;
}

Expected<std::u16string> peResourceName(ByteInput& exeFile, const PeMenus& found, const PeMenu& menu)
{
    std::u16string name;
    if (!menu.named)
        return name;
    ByteReader reader(exeFile);
    const ByteReader::Limit fence = reader.limitTo(found.directoryEnd);
    std::uint16_t length = 0;
    if (reader.seekTo(found.directoryStart + menu.nameOrId) && reader.readWord(length)) {
        // A label needs no more than a menu text keeps, however long the
        // name says it is: many menus may point at one long name.
        const std::size_t kept = std::min<std::size_t>(length, maxNameUnits);
        for (std::uint16_t unit = 0; name.size() < kept && reader.readWord(unit);)
            name.push_back(static_cast<char16_t>(unit));
    }
    if (const std::optional<ReadFailure> failed = exeFile.failure())
        return *failed;
    return name;
}
