#!/bin/sh
# The Windows zip as its packaging step writes it, from a stand-in for
# kvmenu.exe: MANUAL.txt is plain text (printable ASCII and CR LF line ends,
# no overstrike of a backspace, no escape sequence), and README.txt names
# every option of the manual.
# Usage: windows_zip_test.sh CMAKE SOURCE_DIR GROFF
set -eu
cmake=$1 source=$2 groff=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "a stand-in" >"$work/kvmenu.exe"
"$cmake" -DBINARY="$work/kvmenu.exe" -DSOURCE_DIR="$source" -DSTAGE="$work/stage" -DZIP="$work/kvmenu.zip" \
    -DFOLDER=kvmenu -DGROFF="$groff" -P "$source/cmake/windows_zip.cmake"
mkdir "$work/unzipped"
(cd "$work/unzipped" && "$cmake" -E tar xf "$work/kvmenu.zip")
manual=$work/unzipped/kvmenu/MANUAL.txt
readme=$work/unzipped/kvmenu/README.txt
failed=0

# Every byte printable ASCII but the line ends; every LF after a CR.
other=$(LC_ALL=C tr -d ' -~\r\n' <"$manual" | wc -c)
if [ "$other" -ne 0 ]; then
    echo "MANUAL.txt holds $other bytes that are no printable ASCII, such as:"
    tr -d '\r' <"$manual" | LC_ALL=C grep -n '[^ -~]' | head -3 | cat -v
    failed=1
fi
if LC_ALL=C grep -q "$(printf '[^\r]$')" "$manual"; then
    echo "MANUAL.txt has a line that does not end in CR LF"
    failed=1
fi

# The options are the tags of the manual's OPTIONS section.
options=$(tr -d '\r' <"$manual" | awk '/^OPTIONS/ { inside = 1; next } /^[A-Z]/ { inside = 0 } inside && /^       -/' |
    sed -E 's/^ +//; s/  .*//' | grep -oE -- '-{1,2}[a-z][a-z-]*')
if [ -z "$options" ]; then
    echo "no options found in the OPTIONS section of MANUAL.txt"
    failed=1
fi
for option in $options; do
    if ! grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$readme"; then
        echo "README.txt does not name the option $option"
        failed=1
    fi
done
exit $failed
