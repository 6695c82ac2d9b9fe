#include "base/codepages.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>

// The tables of the code pages, written by tools/make-codepages.py into
// codepagetables.cpp.
extern const std::uint16_t codePageTablePages[14];
extern const std::uint32_t codePageTableStarts[15];
extern const std::uint32_t codePageTableEntries[];

namespace {

// Sublanguages (the high 6 bits of a LANGID) as a set of bits.
constexpr std::uint64_t sublanguages(std::initializer_list<int> numbers)
{
    std::uint64_t set = 0;
    for (const int number : numbers)
        set |= std::uint64_t{1} << number;
    return set;
}

constexpr std::uint64_t anySublanguage = ~std::uint64_t{0};

struct LanguageCodePage {
    std::uint16_t primaryLanguage;
    std::uint64_t sublanguages;
    std::uint16_t codePage;
};

// Every language whose ANSI code page is not 1252; all others, and those
// Windows gives no ANSI code page at all, write in 1252. A language written
// in two scripts has the row of one script first, naming its sublanguages,
// and the row of the other after it: the first row that holds the
// sublanguage decides.
constexpr LanguageCodePage languageCodePages[] = {
    {0x01, anySublanguage, 1256},                                           // Arabic
    {0x02, anySublanguage, 1251},                                           // Bulgarian
    {0x04, sublanguages({0x00, 0x02, 0x04, 0x1E}), 936},                    // Chinese, simplified
    {0x04, anySublanguage, 950},                                            // Chinese, traditional
    {0x05, anySublanguage, 1250},                                           // Czech
    {0x08, anySublanguage, 1253},                                           // Greek
    {0x0D, anySublanguage, 1255},                                           // Hebrew
    {0x0E, anySublanguage, 1250},                                           // Hungarian
    {0x11, anySublanguage, 932},                                            // Japanese
    {0x12, anySublanguage, 949},                                            // Korean
    {0x15, anySublanguage, 1250},                                           // Polish
    {0x18, anySublanguage, 1250},                                           // Romanian
    {0x19, anySublanguage, 1251},                                           // Russian
    {0x1A, sublanguages({0x03, 0x07, 0x08, 0x0A, 0x0C, 0x19, 0x1B}), 1251}, // Serbian, Bosnian: Cyrillic
    {0x1A, anySublanguage, 1250},                                           // Croatian; Serbian, Bosnian: Latin
    {0x1B, anySublanguage, 1250},                                           // Slovak
    {0x1C, anySublanguage, 1250},                                           // Albanian
    {0x1E, anySublanguage, 874},                                            // Thai
    {0x1F, anySublanguage, 1254},                                           // Turkish
    {0x20, anySublanguage, 1256},                                           // Urdu
    {0x22, anySublanguage, 1251},                                           // Ukrainian
    {0x23, anySublanguage, 1251},                                           // Belarusian
    {0x24, anySublanguage, 1250},                                           // Slovenian
    {0x25, anySublanguage, 1257},                                           // Estonian
    {0x26, anySublanguage, 1257},                                           // Latvian
    {0x27, anySublanguage, 1257},                                           // Lithuanian
    {0x28, anySublanguage, 1251},                                           // Tajik
    {0x29, anySublanguage, 1256},                                           // Persian
    {0x2A, anySublanguage, 1258},                                           // Vietnamese
    {0x2C, sublanguages({0x02, 0x1D}), 1251},                               // Azeri, Cyrillic
    {0x2C, anySublanguage, 1254},                                           // Azeri, Latin
    {0x2F, anySublanguage, 1251},                                           // Macedonian
    {0x3F, anySublanguage, 1251},                                           // Kazakh
    {0x40, anySublanguage, 1251},                                           // Kyrgyz
    {0x42, anySublanguage, 1250},                                           // Turkmen
    {0x43, sublanguages({0x02, 0x1E}), 1251},                               // Uzbek, Cyrillic
    {0x43, anySublanguage, 1254},                                           // Uzbek, Latin
    {0x44, anySublanguage, 1251},                                           // Tatar
    {0x46, sublanguages({0x02, 0x1F}), 1256},                               // Punjabi, Arabic script
    {0x50, sublanguages({0x00, 0x01, 0x1E}), 1251},                         // Mongolian, Cyrillic
    {0x59, sublanguages({0x00, 0x02, 0x1F}), 1256},                         // Sindhi, Arabic script
    {0x6D, anySublanguage, 1251},                                           // Bashkir
    {0x80, anySublanguage, 1256},                                           // Uyghur
    {0x85, anySublanguage, 1251},                                           // Yakut
    {0x8C, anySublanguage, 1256},                                           // Dari
    {0x92, anySublanguage, 1256},                                           // Central Kurdish
};

// One page's entries in codePageTableEntries.
struct PageEntries {
    const std::uint32_t* begin;
    const std::uint32_t* end;
};

// The entries of `codePage`, or of 1252 when it has no table.
PageEntries entriesOf(std::uint16_t codePage)
{
    const std::uint16_t* const pagesEnd = std::end(codePageTablePages);
    const std::uint16_t* page = std::find(std::begin(codePageTablePages), pagesEnd, codePage);
    if (page == pagesEnd)
        page = std::find(std::begin(codePageTablePages), pagesEnd, std::uint16_t{1252});
    const auto index = static_cast<std::size_t>(page - std::begin(codePageTablePages));
    return {codePageTableEntries + codePageTableStarts[index], codePageTableEntries + codePageTableStarts[index + 1]};
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code `page` writes for `character`, at least U+0080; none when it
// holds none. An entry is (character << 16 | code), so the first entry not
// below (character << 16) is the character's, if it has one.
std::optional<std::uint16_t> codeFor(const PageEntries& page, char16_t character)
{
    const std::uint32_t key = static_cast<std::uint32_t>(character) << 16;
    const std::uint32_t* const found = std::lower_bound(page.begin, page.end, key);
    if (found == page.end || *found >> 16 != character)
        return std::nullopt;
    return static_cast<std::uint16_t>(*found & 0xFFFF);
}

} // namespace

std::uint16_t ansiCodePageOf(std::uint16_t languageId)
{
    const unsigned primary = languageId & 0x3FFu;
    const unsigned sublanguage = languageId >> 10;
    for (const LanguageCodePage& row : languageCodePages) {
        if (row.primaryLanguage == primary && ((row.sublanguages >> sublanguage) & 1) != 0)
            return row.codePage;
    }
    return 1252;
}

CodePageText appendInCodePage(std::u16string_view text, std::uint16_t codePage, std::string& out, std::size_t maxBytes)
{
    const PageEntries page = entriesOf(codePage);
    CodePageText result;
    std::size_t at = 0;
    while (at < text.size()) {
        const char16_t unit = text[at];
        std::size_t units = 1;
        std::optional<std::uint16_t> code = unit;
        if (unit >= 0x80) {
            // No page holds a surrogate, nor a character outside the BMP;
            // a valid pair is one character, and becomes one '?'.
            if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1]))
                units = 2;
            code = isHighSurrogate(unit) || isLowSurrogate(unit) ? std::nullopt : codeFor(page, unit);
        }
        const std::uint16_t written = code.value_or(std::uint16_t{'?'});
        // A code above 0xFF is a lead byte and a trail byte.
        const std::size_t length = written > 0xFF ? 2 : 1;
        if (out.size() > maxBytes || maxBytes - out.size() < length)
            break;
        if (length == 2)
            out += static_cast<char>(written >> 8);
        out += static_cast<char>(written & 0xFF);
        if (!code)
            result.allHeld = false;
        at += units;
    }
    return result;
}
