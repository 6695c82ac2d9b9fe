#!/bin/sh
# Rebuilds the sample executables from their resource scripts with Wine's
# resource compiler and module builder (Debian's wine64-tools).
#
# winebuild writes a PE file whose data holds a complete 16-bit NE module,
# starting at the file's second "MZ". extract-ne.py cuts that module out and
# marks it as a Windows 3.10 module, giving a real NE executable.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1 x 1 bitmap for sketch.rc.
printf 'BM\072\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\001\0\0\0\001\0\0\0\001\0\030\0' > "$work/palette.bmp"
printf '\0\0\0\0\004\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\377\377\377\0' >> "$work/palette.bmp"

for rc in "$here"/*.rc; do
    name=$(basename "$rc" .rc)
    (cd "$work" && wrc -m16 -o "$name.res" "$rc")
    echo "1 pascal -ret16 ${name}Entry() ${name}Entry" > "$work/$name.spec"
    winebuild --dll -m16 --fake-module -E "$work/$name.spec" -r "$work/$name.res" -o "$work/$name.pe"
    python3 "$here/extract-ne.py" "$work/$name.pe" "$here/$(echo "$name" | tr a-z A-Z).EXE"
done
