#!/usr/bin/env python3
# Writes src/base/codepagetables.cpp: for each ANSI code page kvmenu writes,
# the code Windows gives each character when it converts without best fit.
#
# Without best fit, Windows writes a character only as a code that it reads
# back as that character, and where several codes read as the same one, it
# writes the one its own table names. So each page is built here as Windows
# reads it (Python's codec, with the codes that Windows reads otherwise set
# right), and then turned round. The codecs' encoders are no guide: they
# write some characters as codes that read back as others, and pick other
# codes than Windows among those that read as one character.
#
# Usage: tools/make-codepages.py [PROJECT_ROOT]
import os
import sys

SINGLE_BYTE_PAGES = {
    874: 'cp874', 1250: 'cp1250', 1251: 'cp1251', 1252: 'cp1252', 1253: 'cp1253',
    1254: 'cp1254', 1255: 'cp1255', 1256: 'cp1256', 1257: 'cp1257', 1258: 'cp1258',
}
DOUBLE_BYTE_PAGES = {932: 'cp932', 936: 'gbk', 949: 'cp949', 950: 'cp950'}

# Bytes of the single-byte pages that the codecs leave undefined, as Windows
# reads them. Windows reads every byte of these pages: those from 0x80 to
# 0x9F not listed here as the C1 control of the same number.
SINGLE_BYTE_READINGS = {
    874: {0xDB: 0xF8C1, 0xDC: 0xF8C2, 0xDD: 0xF8C3, 0xDE: 0xF8C4,
          0xFC: 0xF8C5, 0xFD: 0xF8C6, 0xFE: 0xF8C7, 0xFF: 0xF8C8},
    1253: {0xAA: 0xF8F9, 0xD2: 0xF8FA, 0xFF: 0xF8FB},
    1255: {0xCA: 0x05BA, 0xD9: 0xF88D, 0xDA: 0xF88E, 0xDB: 0xF88F, 0xDC: 0xF890,
           0xDD: 0xF891, 0xDE: 0xF892, 0xDF: 0xF893, 0xFB: 0xF894, 0xFC: 0xF895,
           0xFF: 0xF896},
    1257: {0xA1: 0xF8FC, 0xA5: 0xF8FD},
}

# Single bytes of the double-byte pages that the codecs leave undefined, as
# Windows reads them.
DOUBLE_BYTE_PAGE_SINGLE_BYTES = {
    936: {0x80: 0x20AC, 0xFF: 0xF8F5},
    949: {0x80: 0x0080, 0xFF: 0xF8F7},
    950: {0x80: 0x0080, 0xFF: 0xF8F8},
}

# The user-defined areas, which Windows reads as private-use characters
# whatever the codec makes of them: each run of blocks, row after row and
# trail byte after trail byte, reads as the private-use characters from the
# given one on. A block is (first lead byte, last lead byte, trail byte ranges).
GBK_TRAILS = [(0x40, 0x7E), (0x80, 0xFE)]
BIG5_TRAILS = [(0x40, 0x7E), (0xA1, 0xFE)]
USER_DEFINED_AREAS = {
    936: [(0xE000, [(0xAA, 0xAF, [(0xA1, 0xFE)])]),
          (0xE234, [(0xF8, 0xFE, [(0xA1, 0xFE)])]),
          (0xE4C6, [(0xA1, 0xA7, [(0x40, 0x7E), (0x80, 0xA0)])])],
    949: [(0xE000, [(0xC9, 0xC9, [(0xA1, 0xFE)])]),
          (0xE05E, [(0xFE, 0xFE, [(0xA1, 0xFE)])])],
    950: [(0xE000, [(0xFA, 0xFE, BIG5_TRAILS)]),
          (0xE311, [(0x8E, 0xA0, BIG5_TRAILS)]),
          (0xEEB8, [(0x81, 0x8D, BIG5_TRAILS)]),
          (0xF6B1, [(0xC6, 0xC6, [(0xA1, 0xFE)]), (0xC7, 0xC8, BIG5_TRAILS)])],
}
# In 936 every other double-byte code the codec leaves undefined reads as a
# private-use character too, in the order of the codes, from this one on.
OTHER_CODES_936 = (0xE766, GBK_TRAILS)

# Where several codes read as one character, Windows writes the lowest of
# them, except that in 932 it writes the NEC-selected IBM extensions (lead
# bytes 0xED and 0xEE) only for what no other code reads as, and that in 950
# it writes these.
CHOSEN_CODES_950 = {0x2550: 0xF9F9, 0x255E: 0xF9E9, 0x2561: 0xF9EB, 0x256A: 0xF9EA,
                    0x5341: 0xA451, 0x5345: 0xA4CA}


def preference(code_page, code):
    if code_page == 932 and code >> 8 in (0xED, 0xEE):
        return (1, code)
    return (0, code)


def single_byte_readings(code_page, codec):
    readings = {}
    extra = SINGLE_BYTE_READINGS.get(code_page, {})
    for byte in range(0x100):
        if byte in extra:
            readings[byte] = extra[byte]
            continue
        try:
            readings[byte] = ord(bytes([byte]).decode(codec))
        except UnicodeDecodeError:
            if not 0x80 <= byte <= 0x9F:
                sys.exit(f'{codec}: byte {byte:#04x} is undefined and has no reading here')
            readings[byte] = byte
    return readings


def area_codes(blocks):
    for first_lead, last_lead, trails in blocks:
        for lead in range(first_lead, last_lead + 1):
            for first, last in trails:
                for trail in range(first, last + 1):
                    yield lead << 8 | trail


def double_byte_readings(code_page, codec):
    readings = {}
    for byte in range(0x100):
        try:
            text = bytes([byte]).decode(codec)
        except UnicodeDecodeError:
            continue
        readings[byte] = ord(text)
    readings.update(DOUBLE_BYTE_PAGE_SINGLE_BYTES.get(code_page, {}))
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            # Two single bytes are not a code of two bytes.
            if len(text) == 1:
                readings[lead << 8 | trail] = ord(text)
    for first, blocks in USER_DEFINED_AREAS.get(code_page, []):
        for offset, code in enumerate(area_codes(blocks)):
            readings[code] = first + offset
    if code_page == 936:
        character, trails = OTHER_CODES_936
        for code in area_codes([(0x81, 0xFE, trails)]):
            if code not in readings:
                readings[code] = character
                character += 1
    return readings


def written_codes(code_page, readings):
    """The code Windows writes for each character, from how it reads each code."""
    written = {}
    for code, character in sorted(readings.items()):
        if 0xD800 <= character <= 0xDFFF:
            sys.exit(f'{code_page}: code {code:#06x} reads as a surrogate')
        if character not in written or preference(code_page, code) < preference(code_page, written[character]):
            written[character] = code
    for character, code in CHOSEN_CODES_950.items() if code_page == 950 else []:
        if readings.get(code) != character:
            sys.exit(f'950: code {code:#06x} does not read as U+{character:04X}')
        written[character] = code
    for character in range(0x80):
        if written.get(character) != character:
            sys.exit(f'{code_page}: U+{character:04X} is not written as ASCII')
    return written


def tables():
    pages = {}
    for code_page, codec in SINGLE_BYTE_PAGES.items():
        readings = single_byte_readings(code_page, codec)
        if len(set(readings.values())) != 0x100:
            sys.exit(f'{codec}: two bytes read as one character')
        pages[code_page] = written_codes(code_page, readings)
    for code_page, codec in DOUBLE_BYTE_PAGES.items():
        pages[code_page] = written_codes(code_page, double_byte_readings(code_page, codec))
    return pages


def write(path, pages):
    entries = []
    offsets = [0]
    for code_page, written in pages.items():
        page = [character << 16 | code for character, code in sorted(written.items()) if character >= 0x80]
        entries.append(f'    // {code_page}')
        for at in range(0, len(page), 8):
            entries.append('    ' + ' '.join(f'0x{entry:08X},' for entry in page[at:at + 8]))
        offsets.append(offsets[-1] + len(page))
    lines = [
        '// Generated by tools/make-codepages.py; do not edit by hand.',
        '//',
        '// The codes Windows writes for the characters of each ANSI code page when',
        '// it converts without best fit. Declared in codepages.cpp, its one user.',
        '#include <cstdint>',
        '',
        '// The code pages, in the order of their entries.',
        f'extern const std::uint16_t codePageTablePages[{len(pages)}] = {{'
        + ', '.join(str(code_page) for code_page in pages) + '};',
        '',
        "// Where each page's entries start in codePageTableEntries; the last is",
        '// where they end.',
        f'extern const std::uint32_t codePageTableStarts[{len(offsets)}] = {{'
        + ', '.join(str(offset) for offset in offsets) + '};',
        '',
        '// For each page, each character from U+0080 on that it holds, ascending,',
        '// as (character << 16 | code): a code below 0x100 is one byte, any other',
        '// a lead byte (its high byte) and a trail byte.',
        f'extern const std::uint32_t codePageTableEntries[{offsets[-1]}] = {{',
        *entries,
        '};',
    ]
    with open(path, 'w', newline='\n') as out:
        out.write('\n'.join(lines) + '\n')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    write(os.path.join(root, 'src', 'base', 'codepagetables.cpp'), tables())


if __name__ == '__main__':
    main()
