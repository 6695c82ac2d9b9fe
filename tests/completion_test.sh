#!/bin/bash
# The bash completion of kvmenu, as bash-completion runs it: what each place
# of the command line is offered in a folder of sample files.
# Usage: completion_test.sh BASH_COMPLETION COMPLETION_FILE
set -u
source "$1"
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch EDIT.EXE small.exe LIB.Dll notes.txt OLD.kvh help.KVH
mkdir folder

failed=0
# Completes the command line given as words, the last one being completed,
# and compares the sorted offers with the expected ones.
expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kvmenu kvmenu "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [ "$got" != "$expected" ]; then
        echo "for '${COMP_WORDS[*]}': offered '$got', expected '$expected'"
        failed=1
    fi
}

expect "-- --force --help --language --map --no-shortcuts --output-dir --quiet --update --version -d -h -q " kvmenu -
expect "--no-shortcuts " kvmenu --no
expect "-- --force --language --map --no-shortcuts --output-dir --quiet --update -d -q " kvmenu -q -
expect "folder " kvmenu -d ""
expect "folder " kvmenu -q --output-dir ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu -d folder ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu -d folder EDIT.EXE ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu -d -q ""
expect "OLD.kvh folder help.KVH " kvmenu --no-shortcuts EDIT.EXE ""
expect "--help " kvmenu --h
expect "--force " kvmenu --f
expect "-- --force --language --map --no-shortcuts --output-dir --quiet --update -d -q " kvmenu --update -
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu --update ""
expect "OLD.kvh folder help.KVH " kvmenu --force EDIT.EXE ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu -- ""
expect " " kvmenu EDIT.EXE OLD.kvh ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu ""
expect "small.exe " kvmenu s
expect "OLD.kvh folder help.KVH " kvmenu EDIT.EXE ""
expect " " kvmenu --help ""
expect "--language " kvmenu --lang
expect "0x0407 0x0409 0x040C 0x0410 0x0411 0x0419 0x0804 " kvmenu --language ""
expect "0x0410 0x0411 0x0419 " kvmenu -q --language 0x041
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu --language 0x0407 ""
expect "-- --force --language --map --no-shortcuts --output-dir --quiet --update -d -q " kvmenu --language 1031 -
expect "OLD.kvh folder help.KVH " kvmenu --language 0x0407 EDIT.EXE ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu -d --language ""
expect "EDIT.EXE LIB.Dll folder small.exe " kvmenu --language -d ""
expect "folder " kvmenu --language 0x0419 -d ""
exit $failed
