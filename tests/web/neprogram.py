# Small 16-bit Windows programs for the page's tests, made from a compact
# description: the menus, each a list of entries, an entry a text (bytes of
# the Windows code page) with its popup's entries, or None for a command.
import struct

MF_POPUP = 0x0010
MF_END = 0x0080
RT_MENU = 0x8004


def menu_template(entries):
    def walk(items):
        out = b''
        for i, (text, children) in enumerate(items):
            end = MF_END if i == len(items) - 1 else 0
            if children is None:
                out += struct.pack('<HH', end, i + 1) + text + b'\0'
            else:
                out += struct.pack('<H', MF_POPUP | end) + text + b'\0' + walk(children)
        return out
    return b'\0\0\0\0' + walk(entries)


def program(templates, entries_per_template=1):
    """A program whose menu resources are `templates` (bytes each); with
    `entries_per_template` above 1, that many table entries share each."""
    count = len(templates) * entries_per_template
    # Resources aligned to 512 bytes, as linkers lay them out, or more where
    # 16-bit positions in such units would not reach them all.
    shift = 9
    while sum(len(t) + 1024 for t in templates) > 0xFFFF << shift:
        shift += 1
    table_at = 128
    table = struct.pack('<H', shift)
    if count:
        table += struct.pack('<HHi', RT_MENU, count, 0)
    data_at = -(-(table_at + len(table) + 12 * count + 8) // (1 << shift)) << shift
    data = b''
    entries = b''
    for template in templates:
        position = data_at + len(data)
        for _ in range(entries_per_template):
            entries += struct.pack('<HHHHHH', position >> shift, -(-len(template) >> shift), 0x1030, 0x8001, 0, 0)
        data += template + bytes(-len(template) % (1 << shift))
    table += entries + bytes(8)
    mz = bytearray(64)
    mz[0:2] = b'MZ'
    struct.pack_into('<i', mz, 60, 64)
    ne = bytearray(64)
    ne[0:2] = b'NE'
    struct.pack_into('<H', ne, 36, table_at - 64)
    struct.pack_into('<H', ne, 38, table_at + len(table) - 64)
    ne[54] = 2
    struct.pack_into('<H', ne, 62, 0x030A)
    head = bytes(mz) + bytes(ne) + table
    return head + bytes(data_at - len(head)) + data


def commands(texts, entries_per_template=1):
    """One menu of the commands `texts`."""
    return program([menu_template([(text, None) for text in texts])], entries_per_template)


def application(menus, popups=5, entries=10):
    """`menus` menus of `popups` popups of `entries` commands each, as
    applications write them: the benchmark's BIG is application(2000)."""
    keys = b'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
    template = menu_template([(b'&Popup %d' % p, [(b'&Item %d of popup %d...\tCtrl+%c' % (e, p, keys[(p * entries + e) % 26]),
                                                    None) for e in range(1, entries + 1)])
                              for p in range(1, popups + 1)])
    return program([template] * menus)


def shelf(count):
    """A shelf of `count` programs as one has them: (name, bytes) pairs,
    most without menus, some with a menu or a few, and one file in 24 that
    is no program at all, in a fixed order."""
    programs = []
    for i in range(count):
        name = 'PROG%04d.EXE' % i
        if i % 24 == 23:
            programs.append((name, b'MZ' + bytes(62) + b'not a program'))
        elif i % 4 == 0:
            programs.append((name, application(1 + i % 3, 4, 8)))
        elif i % 4 == 1:
            programs.append((name, commands([b'&Open', b'&Save', b'E&xit'])))
        else:
            programs.append((name, program([])))
    return programs
