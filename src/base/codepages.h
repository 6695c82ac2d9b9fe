// Menu texts in the bytes of a Windows ANSI code page: which page a
// language writes in, and a text converted into it as Windows converts one
// without best fit, with the same bytes on every platform.
//
// A character the page does not hold becomes '?', never a look-alike that
// it does hold (the yen sign U+00A5 is not written as the 0x5C of 932, nor
// U+00E9 as "e"), so that the bytes are those Windows itself gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The ANSI code page Windows gives the language `languageId` (a LANGID: the
// primary language in its low 10 bits, the sublanguage in its high 6).
std::uint16_t ansiCodePageOf(std::uint16_t languageId);

// What appendInCodePage did.
struct CodePageText {
    bool allHeld = true; // false when some character became '?'
};

// Appends `text` (UTF-16 code units, little-endian already decoded) to `out`
// in code page `codePage`, one of those ansiCodePageOf gives (any other is
// taken as 1252), without best fit: each character the code page does not
// hold (a lone surrogate, a character outside the BMP given as a valid
// surrogate pair: one '?' for the pair) is appended as '?'. Stops before
// the first character whose bytes would take `out` past `maxBytes` bytes
// (so a double-byte character is never cut in half); what is not appended
// does not count towards allHeld.
CodePageText appendInCodePage(std::u16string_view text, std::uint16_t codePage, std::string& out, std::size_t maxBytes);
