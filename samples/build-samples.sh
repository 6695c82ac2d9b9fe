#!/bin/sh
# Rebuilds the sample executables from their resource scripts with Wine's
# resource compiler and module builder (Debian's wine64-tools).
#
# winebuild writes a PE file whose data holds a complete 16-bit NE module,
# starting at the file's second "MZ". extract-ne.py cuts that module out and
# marks it as a Windows 3.10 module, giving a real NE executable.
#
# The 32-bit and 64-bit samples are winebuild's PE programs themselves, with
# the time stamp of their file header cleared so that a rebuild gives the
# same bytes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1 x 1 bitmap for sketch.rc.
printf 'BM\072\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\001\0\0\0\001\0\0\0\001\0\030\0' > "$work/palette.bmp"
printf '\0\0\0\0\004\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\377\377\377\0' >> "$work/palette.bmp"

for name in editpad sketch; do
    rc="$here/$name.rc"
    (cd "$work" && wrc -m16 -o "$name.res" "$rc")
    echo "1 pascal -ret16 ${name}Entry() ${name}Entry" > "$work/$name.spec"
    winebuild --dll -m16 --fake-module -E "$work/$name.spec" -r "$work/$name.res" -o "$work/$name.pe"
    python3 "$here/extract-ne.py" "$work/$name.pe" "$here/$(echo "$name" | tr a-z A-Z).EXE"
done

# pe_program SCRIPT BITS TARGET: the resource script built as a PE program
# of that word size.
pe_program() {
    (cd "$work" && wrc -o "$1-$2.res" "$here/$1.rc")
    winebuild --exe "-m$2" --fake-module --subsystem=windows -r "$work/$1-$2.res" -o "$work/$1-$2.exe"
    python3 - "$work/$1-$2.exe" <<'PYTHON'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
signature = struct.unpack_from("<I", data, 60)[0]
struct.pack_into("<I", data, signature + 8, 0)  # TimeDateStamp
open(sys.argv[1], "wb").write(data)
PYTHON
    cp "$work/$1-$2.exe" "$here/$3"
}
pe_program editpad 32 EDITPAD32.EXE
pe_program worldpad 64 WORLDPAD.EXE
