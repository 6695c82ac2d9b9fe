// Menu texts in the bytes of the ANSI code pages: the page of each language,
// and the bytes of each text, as Windows gives them without best fit. The
// expected bytes are those of Windows' own tables; where the codecs that
// tools/make-codepages.py reads differ from them, the case says so.
#include "base/codepages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A language id holds the primary language in its low ten bits and the sublanguage in the six
// above. Where one language is written in two scripts, the sublanguage decides: 0x081A is primary
// 0x1A with sublanguage 2, Latin, page 1250; 0x0C1A is the same primary with sublanguage 3,
// Cyrillic, page 1251. Croatian shares that primary too, with sublanguage 1.
TEST(CodePages, EachLanguageWritesInItsAnsiCodePage)
{
    struct Case {
        const char* what;
        std::uint16_t languageId;
        std::uint16_t codePage;
    };
    // Two fallbacks are pinned down here. A primary language that is unknown or has no ANSI page
    // gives 1252, as 0x03FF does. An unknown sublanguage of a known primary gives that language's
    // usual page: 0xFC19 is sublanguage 63 of 0x19, Russian, and so 1251. The neutral Chinese ids
    // differ in the sublanguage alone: 0, 30 and 31 give 936, 936 and 950.
    const Case cases[] = {
        {"English (United States)", 0x0409, 1252},
        {"the neutral language", 0x0000, 1252},
        {"the neutral language, sublanguage default", 0x0400, 1252},
        {"German", 0x0407, 1252},
        {"French", 0x040C, 1252},
        {"Czech", 0x0405, 1250},
        {"Polish", 0x0415, 1250},
        {"Hungarian", 0x040E, 1250},
        {"Croatian", 0x041A, 1250},
        {"Albanian", 0x041C, 1250},
        {"Turkmen", 0x0442, 1250},
        {"Russian", 0x0419, 1251},
        {"Russian (Moldova)", 0x0819, 1251},
        {"Ukrainian", 0x0422, 1251},
        {"Kazakh", 0x043F, 1251},
        {"Serbian, Latin", 0x081A, 1250},
        {"Serbian, Latin (Serbia)", 0x241A, 1250},
        {"Serbian, Cyrillic", 0x0C1A, 1251},
        {"Serbian, Cyrillic (Serbia)", 0x281A, 1251},
        {"Serbian, Cyrillic, neutral", 0x6C1A, 1251},
        {"Bosnian, Latin", 0x141A, 1250},
        {"Bosnian, Cyrillic", 0x201A, 1251},
        {"Bosnian, Cyrillic, neutral", 0x641A, 1251},
        {"Greek", 0x0408, 1253},
        {"Turkish", 0x041F, 1254},
        {"Azeri, Latin", 0x042C, 1254},
        {"Azeri, Cyrillic", 0x082C, 1251},
        {"Uzbek, Latin", 0x0443, 1254},
        {"Uzbek, Cyrillic", 0x0843, 1251},
        {"Mongolian, Cyrillic", 0x0450, 1251},
        {"Mongolian, traditional script", 0x0850, 1252},
        {"Hebrew", 0x040D, 1255},
        {"Arabic (Saudi Arabia)", 0x0401, 1256},
        {"Arabic (Egypt)", 0x0C01, 1256},
        {"Urdu", 0x0420, 1256},
        {"Persian", 0x0429, 1256},
        {"Punjabi, Arabic script", 0x0846, 1256},
        {"Punjabi, Gurmukhi", 0x0446, 1252},
        {"Estonian", 0x0425, 1257},
        {"Latvian", 0x0426, 1257},
        {"Lithuanian", 0x0427, 1257},
        {"Vietnamese", 0x042A, 1258},
        {"Thai", 0x041E, 874},
        {"Japanese", 0x0411, 932},
        {"Chinese (PRC)", 0x0804, 936},
        {"Chinese (Singapore)", 0x1004, 936},
        {"Chinese, neutral", 0x0004, 936},
        {"Chinese, simplified, neutral", 0x7804, 936},
        {"Chinese (Taiwan)", 0x0404, 950},
        {"Chinese (Hong Kong)", 0x0C04, 950},
        {"Chinese (Macau)", 0x1404, 950},
        {"Chinese, traditional, neutral", 0x7C04, 950},
        {"Korean", 0x0412, 949},
        {"Armenian, which has no ANSI code page", 0x042B, 1252},
        {"Hindi, which has no ANSI code page", 0x0439, 1252},
        {"an unknown primary language", 0x03FF, 1252},
        {"an unknown sublanguage of Russian", 0xFC19, 1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ansiCodePageOf(c.languageId), c.codePage);
    }
}

struct TextCase {
    const char* what;
    // UTF-16 code units, so a character above U+FFFF takes two of them.
    std::u16string text;
    std::uint16_t codePage;
    std::string bytes;
    // False once a question mark had to stand in for a character the page lacks. A question mark
    // of the text itself leaves it true, so the bytes alone do not tell the two apart.
    bool allHeld;
};

// Runs one row into an empty string. maxBytes bounds the length of the output; both callers pass
// 100, more than any of their rows needs, so no text is cut here and a difference comes from the
// mapping.
void expectText(const TextCase& c, std::size_t maxBytes)
{
    std::string out;
    const CodePageText result = appendInCodePage(c.text, c.codePage, out, maxBytes);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(result.allHeld, c.allHeld);
}

TEST(CodePages, TextsHeldByTheirPage)
{
    const TextCase cases[] = {
        {"ASCII", u"&Open...\tCtrl+O", 1252, "&Open...\tCtrl+O", true},
        {"ASCII in a double-byte page", u"&Open\\", 932, "&Open\\", true},
        {"a NUL", std::u16string(u"a\0b", 3), 1252, std::string("a\0b", 3), true},
        {"a question mark of the text", u"Why?", 1252, "Why?", true},
        {"O with diaeresis", u"\u00D6l", 1252, "\xD6l", true},
        {"the euro sign", u"\u20AC", 1252, "\x80", true},
        // The codec leaves 0x81 undefined; Windows holds it.
        {"a C1 control where 1252 has no letter", u"\u0081", 1252, "\x81", true},
        {"Polish", u"Za\u017C\u00F3\u0142\u0107", 1250, "Za\xBF\xF3\xB3\xE6", true},
        {"Russian", u"\u0424\u0430\u0439\u043B", 1251, "\xD4\xE0\xE9\xEB", true},
        {"Greek", u"\u0391\u03C1\u03C7\u03B5\u03AF\u03BF", 1253, "\xC1\xF1\xF7\xE5\xDF\xEF", true},
        {"Turkish", u"\u015Eekil \u0130\u011Fne", 1254, "\xDE" "ekil \xDD\xF0ne", true},
        {"Hebrew", u"\u05E7\u05D5\u05D1\u05E5", 1255, "\xF7\xE5\xE1\xF5", true},
        // The codec leaves 0xCA undefined; Windows holds it.
        {"Hebrew point holam haser for vav", u"\u05BA", 1255, "\xCA", true},
        {"Arabic", u"\u0645\u0644\u0641", 1256, "\xE3\xE1\xDD", true},
        {"Lithuanian", u"\u0104\u017Euolas", 1257, "\xC0\xFEuolas", true},
        {"Vietnamese, with a combining tone mark", u"T\u00EA\u0323p", 1258, "T\xEA\xF2p", true},
        {"Thai", u"\u0E44\u0E1F\u0E25\u0E4C", 874, "\xE4\xBF\xC5\xEC", true},
        {"Japanese", u"\u30D5\u30A1\u30A4\u30EB(&F)", 932, "\x83\x74\x83\x40\x83\x43\x83\x8B(&F)", true},
        {"Japanese, a half-width katakana", u"\uFF71", 932, "\xB1", true},
        // Two codes read as U+2170; Windows writes the IBM extension, where
        // the codec's encoder writes the NEC-selected one (0xEE 0xEF).
        {"Japanese, a small roman numeral", u"\u2170", 932, "\xFA\x40", true},
        {"Japanese, a sign of NEC row 13 and of JIS", u"\u2252", 932, "\x81\xE0", true},
        {"Chinese, simplified", u"\u6587\u4EF6(&F)", 936, "\xCE\xC4\xBC\xFE(&F)", true},
        // The codec lacks both.
        {"the euro sign in 936, one byte", u"\u20AC", 936, "\x80", true},
        {"a character of 936's user-defined area", u"\uE000", 936, "\xAA\xA1", true},
        {"Chinese, traditional", u"\u6A94\u6848(&F)", 950, "\xC0\xC9\xAE\xD7(&F)", true},
        // Two codes read as U+2550; Windows writes the later, where the
        // codec's encoder writes 0xA2 0xA4.
        {"Chinese, traditional, a box drawing", u"\u2550", 950, "\xF9\xF9", true},
        {"Korean", u"\uD30C\uC77C(&F)", 949, "\xC6\xC4\xC0\xCF(&F)", true},
        {"Korean, a syllable outside KS X 1001", u"\uB620", 949, "\x8C\x63", true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectText(c, 100);
    }
}

TEST(CodePages, CharactersThePageDoesNotHoldBecomeQuestionMarks)
{
    const TextCase cases[] = {
        {"an arrow in 1252", u"a\u2192b", 1252, "a?b", false},
        {"Russian in 1252", u"\u0424\u0430\u0439\u043B", 1252, "????", false},
        // No look-alike: not 0x5C, which reads as the backslash.
        {"the yen sign in 932", u"\u00A5", 932, "?", false},
        // The codec's encoder writes 0x81 0x91, which Windows reads as U+FFE0.
        {"the cent sign in 932", u"\u00A2", 932, "?", false},
        {"a precomposed Vietnamese letter in 1258", u"\u1EC7", 1258, "?", false},
        {"Japanese in 1251", u"\u30D5", 1251, "?", false},
        {"a lone high surrogate", std::u16string{0xD83D, u'a'}, 1252, "?a", false},
        {"a lone high surrogate at the end", std::u16string{u'a', 0xD83D}, 932, "a?", false},
        {"a lone low surrogate", std::u16string{0xDE00, u'a'}, 1252, "?a", false},
        {"a low surrogate before a high one", std::u16string{0xDE00, 0xD83D}, 1252, "??", false},
        {"two high surrogates", std::u16string{0xD83D, 0xD83D, 0xDE00}, 1252, "??", false},
        {"a surrogate pair, one character", std::u16string{0xD83D, 0xDE00, u'a'}, 1252, "?a", false},
        {"a surrogate pair in a double-byte page", std::u16string{0xD840, 0xDC0B}, 950, "?", false},
        {"an unknown code page, taken as 1252", u"\u00D6\u0424", 437, "\xD6?", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectText(c, 100);
    }
}

// The limit is on the whole of `out`, not on what a call adds: with "ab" in it and a limit of 3,
// only the c of "cd" goes in. Content already past the limit is left as it is, not shortened.
TEST(CodePages, StopsBeforeTheFirstCharacterPastTheLimit)
{
    struct Case {
        const char* what;
        std::string before; // what `out` holds already
        std::u16string text;
        std::uint16_t codePage;
        std::size_t maxBytes;
        std::string after;
        // Speaks only of the characters that were reached. A text cut at the limit still gives
        // true, so this flag does not tell a caller that something was left off.
        bool allHeld;
    };
    // A double-byte character goes in whole or not at all, so the output may end one byte short of
    // the limit: in 936 with a limit of 3, the first character takes two bytes and the second
    // would make four.
    const Case cases[] = {
        {"a text that fits exactly", "", u"abc", 1252, 3, "abc", true},
        {"a text cut", "", u"abcdef", 1252, 4, "abcd", true},
        {"no room at all", "", u"abc", 1252, 0, "", true},
        {"a double-byte character across the limit", "", u"\u6587\u4EF6", 936, 3, "\xCE\xC4", true},
        {"a double-byte character that would fill the last byte and more", "x", u"\u6587", 936, 2, "x", true},
        {"a double-byte character that just fits", "x", u"\u6587", 936, 3, "x\xCE\xC4", true},
        // It stops there: a shorter character behind it is not taken instead.
        {"a single byte behind a double-byte one", "", u"\u6587a", 936, 1, "", true},
        {"a question mark past the limit is not counted", "", u"a\u2192", 1252, 1, "a", true},
        {"a question mark within the limit is", "", u"a\u2192", 1252, 2, "a?", false},
        {"a surrogate pair takes one byte", "", std::u16string{0xD83D, 0xDE00, u'a'}, 1252, 1, "?", false},
        {"appended behind what is there", "ab", u"cd", 1252, 3, "abc", true},
        {"what is there is already past the limit", "abcd", u"e", 1252, 2, "abcd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `out` is both input and output of the call, so it starts as a copy of what the row says
        // is there.
        std::string out = c.before;
        const CodePageText result = appendInCodePage(c.text, c.codePage, out, c.maxBytes);
        EXPECT_EQ(out, c.after);
        EXPECT_EQ(result.allHeld, c.allHeld);
    }
}

} // namespace
