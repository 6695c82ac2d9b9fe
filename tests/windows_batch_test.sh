#!/bin/sh
# The batch file of the Windows manual, run as written under wine's cmd with
# the Windows kvmenu.exe: with good programs it writes every help source and
# ends with status 0; with a bad program first it ends with status 1 and
# runs kvmenu no more.
# Usage: windows_batch_test.sh GROFF MANUAL_PAGE KVMENU_EXE WINE SAMPLES_DIR
set -eu
groff=$1 manual=$2 kvmenu=$3 wine=$4 samples=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all

# The example as the Windows manual shows it, from "@echo off" to its last
# line, with CR LF line ends as a Windows editor saves it.
"$groff" -rW1 -man -Tascii -P-c -P-b -P-u "$manual" |
    awk '/^ *@echo off/ { shown = 1 } shown { sub(/^ +/, ""); print } shown && /exit \/b 1/ { exit }' |
    sed 's/$/\r/' >"$work/run.bat"
grep -q 'if defined failed exit /b 1' "$work/run.bat" || { echo "no batch example in the Windows manual"; exit 1; }

cp "$kvmenu" "$work/kvmenu.exe"
mkdir "$work/apps"
cp "$samples/EDITPAD.EXE" "$samples/SKETCH.EXE" "$work/apps/"
status=0
(cd "$work" && "$wine" cmd /c run.bat >"$work/console" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
    echo "good programs: status $status"; cat "$work/console"; exit 1
fi
for sample in EDITPAD SKETCH; do
    cmp "$work/help/$sample.kvh" "$samples/$sample.kvh"
done

# The loop takes the names in the folder's order, which wine takes from the
# Unix directory: with three bad programs among the good ones, whichever
# comes first ends it, so exactly one failed run shows on the console.
rm -r "$work/help"
for bad in A M Z; do
    echo "no program" >"$work/apps/$bad.EXE"
done
status=0
(cd "$work" && "$wine" cmd /c run.bat >"$work/console" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
    echo "bad programs: status $status, expected 1"; cat "$work/console"; exit 1
fi
failures=$(grep -c 'Error: could not read exe header.' "$work/console" || true)
if [ "$failures" -ne 1 ]; then
    echo "bad programs: $failures failed runs, expected the loop to stop at the first"; cat "$work/console"; exit 1
fi
