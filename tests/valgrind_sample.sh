#!/bin/sh
# Runs kvmenu on one sample under valgrind's memcheck: any memory error or
# leak fails, and the help source must still match the checked-in one.
# Usage: valgrind_sample.sh KVMENU SAMPLE.EXE EXPECTED.kvh
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    "$1" "$2" "$work/out.kvh" 2>"$work/stderr"
cmp "$work/out.kvh" "$3"
