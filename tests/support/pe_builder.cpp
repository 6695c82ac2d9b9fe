/*
 * Lays out PE32 and PE32+ files whose .rsrc section holds resources such as menu templates. The
 * item functions describe menus, the two template functions turn them into bytes, and buildPe
 * wraps resources in headers, an optional .text section and a resource section. The resource tree
 * is ordered and given all its offsets before any of it is written, because its tables point
 * forward to names and data. Overrides of the resource section's sizes and directory entry change
 * only what the headers say, not the bytes laid out.
 */
#include "pe_builder.h"

#include <algorithm>
#include <stdexcept>

namespace pebuild {

namespace {

// The headers declare 4 KiB alignment in memory but 512 bytes in the file, so a section's RVA and
// its file position differ and must not be mixed.
constexpr std::uint32_t sectionAlignment = 0x1000;
constexpr std::uint32_t fileAlignment = 0x200;
constexpr std::uint32_t textRva = 0x1000;
constexpr std::size_t peHeaderAt = 64; // e_lfanew: right behind the MZ header

void appendU16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendU32(Bytes& bytes, std::uint32_t value)
{
    appendU16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

void appendText(Bytes& bytes, const std::u16string& text)
{
    for (char16_t unit : text)
        appendU16(bytes, static_cast<std::uint16_t>(unit));
    appendU16(bytes, 0);
}

std::size_t alignUp(std::size_t value, std::size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

std::uint32_t u32(std::size_t value)
{
    if (value > UINT32_MAX)
        throw std::invalid_argument("the image does not fit 32-bit fields");
    return static_cast<std::uint32_t>(value);
}

// Raw flags win over everything, the end bit included, so a list can be left open or closed early.
// Otherwise the caller passes the popup bit, because the two template kinds use different ones;
// the end bit is the same in both.
std::uint16_t entryFlags(const Item& item, bool last, std::uint16_t popupBit)
{
    if (item.rawFlags)
        return *item.rawFlags;
    std::uint16_t flags = item.flags;
    if (item.popup)
        flags |= popupBit;
    if (last)
        flags |= 0x0080;
    return flags;
}

void appendStandardItems(Bytes& bytes, const std::vector<Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        appendU16(bytes, entryFlags(item, i + 1 == items.size(), 0x0010));
        if (!item.popup)
            appendU16(bytes, static_cast<std::uint16_t>(item.id & 0xFFFF));
        appendText(bytes, item.text);
        if (item.popup)
            appendStandardItems(bytes, item.items);
    }
}

void appendExtendedItems(Bytes& bytes, const std::vector<Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        appendU32(bytes, item.type);
        appendU32(bytes, item.state);
        appendU32(bytes, item.id);
        appendU16(bytes, entryFlags(item, i + 1 == items.size(), 0x0001));
        appendText(bytes, item.text);
        // The next field must start on a 4-byte boundary, counted from the template's first byte,
        // so `bytes` has to hold the template from its start. An item "&Go" at 8 has 14 bytes of
        // fields and 8 of text, ends at 30 and is padded to 32.
        bytes.resize(alignUp(bytes.size(), 4), 0);
        if (item.popup) {
            appendU32(bytes, item.helpId);
            appendExtendedItems(bytes, item.items);
        }
    }
}

// One directory of the resource tree, or (`isData`) one language's datum.
struct Node {
    std::optional<std::u16string> name;
    std::uint32_t id = 0;
    std::vector<Node> children;
    // Borrowed from the description, which must outlive the tree.
    const Bytes* data = nullptr;
    bool isData = false;
    std::size_t leaf = 0;   // a datum's place in the description's order
    std::size_t at = 0;     // the directory table or data entry, in the section
    std::size_t nameAt = 0; // the name string, in the section
    std::size_t dataAt = 0; // a datum's bytes, in the section
};

// Named entries first by their UTF-16 text, then ids ascending.
bool entryBefore(const Node& a, const Node& b)
{
    if (a.name.has_value() != b.name.has_value())
        return a.name.has_value();
    if (a.name)
        return *a.name < *b.name;
    return a.id < b.id;
}

// Makes the three levels of a resource tree: type, name, language. Leaves are numbered here,
// before any sorting, so that results can be handed back in the description's order.
Node describedTree(const Pe& pe)
{
    Node root;
    std::size_t leaves = 0;
    for (const TypeDir& type : pe.types) {
        Node typeNode;
        typeNode.name = type.name;
        typeNode.id = type.id;
        for (const Resource& resource : type.resources) {
            Node nameNode;
            nameNode.name = resource.name;
            nameNode.id = resource.id;
            for (const Language& language : resource.languages) {
                Node datum;
                datum.id = language.id;
                datum.data = &language.data;
                datum.isData = true;
                datum.leaf = leaves++;
                nameNode.children.push_back(datum);
            }
            typeNode.children.push_back(nameNode);
        }
        root.children.push_back(typeNode);
    }
    return root;
}

void sortTree(Node& node)
{
    // Stable, so entries with equal keys keep the order of the description.
    std::stable_sort(node.children.begin(), node.children.end(), entryBefore);
    for (Node& child : node.children)
        sortTree(child);
}

struct Section {
    Bytes bytes;
    std::vector<std::size_t> dataOffsets;      // in the section, description order
    std::vector<std::size_t> dataEntryOffsets; // likewise
};

Section resourceSection(const Pe& pe, std::uint32_t rva)
{
    Node root = describedTree(pe);
    // Sorting moves nodes, so it must be done before pointers to them are collected below.
    if (!pe.keepOrder)
        sortTree(root);
    if (pe.dataAlignment == 0)
        throw std::invalid_argument("data alignment must be at least 1");

    // Breadth first, as resource compilers lay the tables out.
    std::vector<Node*> directories{&root};
    std::vector<Node*> data;
    // Walked by index because the list of directories grows inside the loop. The collected
    // pointers stay valid, since the tree itself no longer changes.
    for (std::size_t i = 0; i < directories.size(); ++i)
        for (Node& child : directories[i]->children)
            (child.isData ? data : directories).push_back(&child);

    // Places are handed out in four runs: tables, data entries, name strings, data bytes. One type
    // with one resource in one language, all by id, puts the tables at 0, 24 and 48, the data
    // entry at 72 and, with an alignment of 4, the data at 88.
    std::size_t at = 0;
    for (Node* directory : directories) {
        directory->at = at;
        at += 16 + 8 * directory->children.size();
    }
    for (Node* datum : data) {
        datum->at = at;
        at += 16;
    }
    for (Node* directory : directories)
        for (Node& child : directory->children)
            if (child.name) {
                child.nameAt = at;
                at += 2 + 2 * child.name->size();
            }
    for (Node* datum : data) {
        datum->dataAt = alignUp(at, pe.dataAlignment);
        at = datum->dataAt + datum->data->size();
    }

    Section section;
    Bytes& bytes = section.bytes;
    bytes.assign(at, 0);
    for (const Node* directory : directories) {
        // Characteristics, time stamp and version stay zero.
        const auto named = std::count_if(directory->children.begin(), directory->children.end(),
                                         [](const Node& child) { return child.name.has_value(); });
        // The counts go by what each child is, not where it stands, so they hold even when
        // `keepOrder` leaves ids in front of names.
        putU16(bytes, directory->at + 12, static_cast<std::uint16_t>(named));
        putU16(bytes, directory->at + 14, static_cast<std::uint16_t>(directory->children.size() - static_cast<std::size_t>(named)));
        std::size_t entry = directory->at + 16;
        for (const Node& child : directory->children) {
            // In the first word the high bit tells a name's offset from a plain id; in the second
            // it tells a further table from a data entry. These offsets count from the section's
            // start, unlike the RVA in a data entry.
            putU32(bytes, entry, child.name ? 0x80000000u | u32(child.nameAt) : child.id);
            putU32(bytes, entry + 4, child.isData ? u32(child.at) : 0x80000000u | u32(child.at));
            entry += 8;
            if (!child.name)
                continue;
            putU16(bytes, child.nameAt, static_cast<std::uint16_t>(child.name->size()));
            for (std::size_t i = 0; i < child.name->size(); ++i)
                putU16(bytes, child.nameAt + 2 + 2 * i, static_cast<std::uint16_t>((*child.name)[i]));
        }
    }
    section.dataOffsets.resize(data.size());
    section.dataEntryOffsets.resize(data.size());
    for (const Node* datum : data) {
        // OffsetToData is an RVA; the code page and the reserved word stay zero.
        putU32(bytes, datum->at, u32(rva + datum->dataAt));
        putU32(bytes, datum->at + 4, u32(datum->data->size()));
        std::copy(datum->data->begin(), datum->data->end(), bytes.begin() + static_cast<std::ptrdiff_t>(datum->dataAt));
        // `data` runs in tree order; the leaf number puts each result back at its place in the
        // description.
        section.dataOffsets[datum->leaf] = datum->dataAt;
        section.dataEntryOffsets[datum->leaf] = datum->at;
    }
    return section;
}

void putSectionHeader(Bytes& bytes, std::size_t at, const char* name, std::uint32_t virtualSize,
                      std::uint32_t rva, std::uint32_t rawSize, std::uint32_t rawAt, std::uint32_t characteristics)
{
    for (std::size_t i = 0; i < 8 && name[i] != '\0'; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(name[i]);
    putU32(bytes, at + 8, virtualSize);
    putU32(bytes, at + 12, rva);
    putU32(bytes, at + 16, rawSize);
    putU32(bytes, at + 20, rawAt);
    putU32(bytes, at + 36, characteristics); // no relocations or line numbers
}

} // namespace

Item command(std::u16string text, std::uint32_t id)
{
    Item item;
    item.id = id;
    item.text = std::move(text);
    return item;
}

Item separator()
{
    Item item;
    // MFT_SEPARATOR, which only an extended template stores. appendStandardItems does not write
    // `type`, so there the separator shows by its empty text.
    item.type = 0x0800;
    return item;
}

Item popup(std::u16string text, std::vector<Item> items, std::uint32_t helpId)
{
    Item item;
    item.popup = true;
    item.helpId = helpId;
    item.text = std::move(text);
    item.items = std::move(items);
    return item;
}

Bytes standardTemplate(const std::vector<Item>& items, std::uint16_t headerSize)
{
    Bytes bytes;
    appendU16(bytes, 0);
    appendU16(bytes, headerSize);
    bytes.resize(bytes.size() + headerSize, 0);
    appendStandardItems(bytes, items);
    return bytes;
}

Bytes extendedTemplate(const std::vector<Item>& items, std::uint32_t helpId, std::uint16_t offset)
{
    Bytes bytes;
    appendU16(bytes, 1);
    appendU16(bytes, offset);
    appendU32(bytes, helpId);
    // `offset` counts from byte 4, right behind itself. With 4 the items follow the help id at
    // byte 8; more adds zeros, and less cuts into the help id, with 0 dropping it whole.
    bytes.resize(std::size_t{4} + offset, 0);
    appendExtendedItems(bytes, items);
    return bytes;
}

std::u16string u16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

Built buildPe(const Pe& pe)
{
    Built built;
    built.rsrcRva = pe.rsrcRva;
    Section rsrc;
    // A ready-made section is taken byte for byte; with no tree behind it, `dataOffsets` and
    // `dataEntryOffsets` stay empty.
    if (pe.rsrcSection)
        rsrc.bytes = *pe.rsrcSection;
    else
        rsrc = resourceSection(pe, pe.rsrcRva);
    const std::uint32_t rsrcSize = u32(rsrc.bytes.size());

    const std::size_t directories = std::min<std::uint32_t>(pe.numberOfRvaAndSizes, 16);
    const std::size_t optionalAt = peHeaderAt + 4 + 20;
    const std::size_t optionalSize = (pe.pe32plus ? 112 : 96) + 8 * directories;
    const std::uint16_t declaredOptionalSize =
        pe.sizeOfOptionalHeader.value_or(static_cast<std::uint16_t>(optionalSize));
    // The section table starts where the declared size says, as a reader looks for it. For PE32
    // with 16 directories that is 88 + 224 = 312; one 40-byte section header ends at 352, and the
    // headers take 512 bytes. The rounding also leaves room for the whole optional header, which
    // ends at 328 at most, when a small size is declared.
    const std::size_t sectionTableAt = optionalAt + declaredOptionalSize;
    const std::uint16_t sections = pe.text.empty() ? 1 : 2;
    const std::uint32_t headersSize = u32(alignUp(sectionTableAt + 40 * sections, fileAlignment));

    Bytes& bytes = built.bytes;
    bytes.assign(headersSize, 0);
    const std::uint32_t textRawSize = u32(alignUp(pe.text.size(), fileAlignment));
    if (!pe.text.empty()) {
        bytes.insert(bytes.end(), pe.text.begin(), pe.text.end());
        bytes.resize(headersSize + textRawSize, 0);
    }
    built.rsrcFileOffset = bytes.size();
    bytes.insert(bytes.end(), rsrc.bytes.begin(), rsrc.bytes.end());
    std::uint32_t rsrcRawSize = rsrcSize;
    // Only a section built here is padded to the file alignment; a given one ends the file exactly
    // where its own bytes end.
    if (!pe.rsrcSection) {
        rsrcRawSize = u32(alignUp(rsrcSize, fileAlignment));
        bytes.resize(built.rsrcFileOffset + rsrcRawSize, 0);
    }
    rsrcRawSize = pe.rsrcRawSize.value_or(rsrcRawSize);
    const std::uint32_t rsrcVirtualSize = pe.rsrcVirtualSize.value_or(rsrcSize);
    for (std::size_t offset : rsrc.dataOffsets)
        built.dataOffsets.push_back(built.rsrcFileOffset + offset);
    for (std::size_t offset : rsrc.dataEntryOffsets)
        built.dataEntryOffsets.push_back(built.rsrcFileOffset + offset);

    putU16(bytes, 0, 0x5A4D); // "MZ"
    putU32(bytes, 0x3C, peHeaderAt);
    putU32(bytes, peHeaderAt, 0x00004550); // "PE\0\0"

    const std::size_t file = peHeaderAt + 4;
    putU16(bytes, file, pe.machine.value_or(pe.pe32plus ? 0x8664 : 0x014C));
    putU16(bytes, file + 2, sections);
    putU16(bytes, file + 16, declaredOptionalSize);
    // An executable image; PE32+ large-address aware, PE32 a 32-bit machine.
    putU16(bytes, file + 18, pe.pe32plus ? 0x0022 : 0x0102);

    const std::size_t opt = optionalAt;
    putU16(bytes, opt, pe.pe32plus ? 0x020B : 0x010B);
    bytes[opt + 2] = 2; // linker version 2.40
    bytes[opt + 3] = 40;
    putU32(bytes, opt + 4, textRawSize); // SizeOfCode
    putU32(bytes, opt + 8, rsrcRawSize); // SizeOfInitializedData
    if (!pe.text.empty()) {
        putU32(bytes, opt + 16, textRva); // AddressOfEntryPoint
        putU32(bytes, opt + 20, textRva); // BaseOfCode
    }
    // Both forms fill the same eight bytes: PE32+ has no BaseOfData and a 64-bit ImageBase
    // instead. The fields from here up to offset 72 therefore sit at the same places in both.
    if (pe.pe32plus) {
        putU32(bytes, opt + 24, 0x40000000); // ImageBase 0x140000000
        putU32(bytes, opt + 28, 0x00000001);
    } else {
        putU32(bytes, opt + 24, pe.rsrcRva); // BaseOfData
        putU32(bytes, opt + 28, 0x00400000); // ImageBase
    }
    putU32(bytes, opt + 32, sectionAlignment);
    putU32(bytes, opt + 36, fileAlignment);
    putU16(bytes, opt + 40, 4); // operating system version 4.0
    putU16(bytes, opt + 48, 4); // subsystem version 4.0
    // The section that reaches further ends the image, with the larger of the two resource sizes
    // counted. A resource section at 0x2000 whose larger size is 0x200 ends at 0x2200, which is
    // rounded up to 0x3000.
    const std::size_t imageEnd = std::max<std::size_t>(
        pe.rsrcRva + std::size_t{std::max(rsrcVirtualSize, rsrcRawSize)},
        pe.text.empty() ? 0 : textRva + pe.text.size());
    putU32(bytes, opt + 56, u32(alignUp(imageEnd, sectionAlignment))); // SizeOfImage
    putU32(bytes, opt + 60, headersSize);
    putU16(bytes, opt + 68, 2); // Windows GUI
    // Stack and heap: 1 MiB reserved, 4 KiB committed; 64-bit fields in PE32+.
    const std::size_t sizes = opt + 72;
    const std::size_t sizeField = pe.pe32plus ? 8 : 4;
    // Reserve and commit alternate, first for the stack, then for the heap. In PE32+ only the low
    // half of each field is written; the high half is zero already.
    for (std::size_t i = 0; i < 4; ++i)
        putU32(bytes, sizes + i * sizeField, i % 2 == 0 ? 0x100000 : 0x1000);
    const std::size_t countAt = sizes + 4 * sizeField + 4; // behind LoaderFlags
    putU32(bytes, countAt, pe.numberOfRvaAndSizes);
    // The resource directory is slot 2 and needs at least three slots. With fewer, its place would
    // lie behind the optional header, where the section table may stand.
    if (directories > 2) {
        const std::size_t resources = countAt + 4 + 2 * 8;
        putU32(bytes, resources, pe.resourceDirectoryRva.value_or(pe.rsrcRva));
        putU32(bytes, resources + 4, pe.resourceDirectorySize.value_or(rsrcSize));
    }

    // The section table last: a short SizeOfOptionalHeader puts it over the
    // optional header's tail.
    std::size_t header = sectionTableAt;
    if (!pe.text.empty()) {
        putSectionHeader(bytes, header, ".text", u32(pe.text.size()), textRva, textRawSize, headersSize,
                         0x60000020); // code, executable, readable
        header += 40;
    }
    putSectionHeader(bytes, header, ".rsrc", rsrcVirtualSize, pe.rsrcRva, rsrcRawSize, u32(built.rsrcFileOffset),
                     0x40000040); // initialized data, readable
    return built;
}

Bytes peWithMenus(const std::vector<Bytes>& templates, bool pe32plus)
{
    Pe pe;
    pe.pe32plus = pe32plus;
    TypeDir menus;
    // Ids count from 1 in the order given, so sorting leaves the templates in that order. 0x0409
    // is US English.
    for (std::size_t i = 0; i < templates.size(); ++i)
        menus.resources.push_back(Resource{std::nullopt, static_cast<std::uint16_t>(i + 1), {Language{0x0409, templates[i]}}});
    pe.types.push_back(menus);
    return buildPe(pe).bytes;
}

Bytes peWithResourceSection(const Bytes& section, std::uint32_t rsrcRva, bool pe32plus,
                            std::optional<std::uint32_t> rawSize)
{
    Pe pe;
    pe.pe32plus = pe32plus;
    pe.rsrcRva = rsrcRva;
    pe.rsrcSection = section;
    // Goes into the headers alone; when unset, they hold the section's real size, unpadded.
    pe.rsrcRawSize = rawSize;
    return buildPe(pe).bytes;
}

} // namespace pebuild
