#!/usr/bin/env bash
# The run script on a fresh copy of the sources: a build that works prints nothing, one that fails
# shows its log on standard error and nothing on standard output. Leaves the copy, with its
# release build, in WORK/tree for the package test.
# Usage: RunScriptTest.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
. "$(dirname -- "$0")/HelpScreen.sh"
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/tree"
cp -R -- "$source_dir"/{CMakeLists.txt,CMakePresets.json,LICENSE,README.md,orvandl,src,man,packaging} "$work/tree/"
tree=$work/tree
help_screen >"$work/expected"

# First use: the whole build, in silence; then the program's own bytes.
status=0
"$tree/orvandl" /? >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "first run: exit status $status"; }
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "a build that worked printed on standard error"; }
cmp -- "$work/expected" "$work/out" || fail "the help screen is not the program's exact bytes"
[ "$(ls -A -- "$tree")" = "$(printf '%s\n' CMakeLists.txt CMakePresets.json LICENSE README.md build man orvandl packaging src)" ] ||
  fail "the build left files outside build/"

# A source with an error: its log on standard error, nothing on standard output, exit 255.
cp -- "$tree/src/main.cpp" "$work/main.cpp"
echo '#error broken on purpose by the run script test' >>"$tree/src/main.cpp"
status=0
"$tree/orvandl" /? >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 255 ] || fail "a failed build gave exit status $status"
[ ! -s "$work/out" ] || fail "a failed build printed on standard output"
grep -q 'broken on purpose by the run script test' "$work/err" || fail "the build log is not on standard error"
[ "$(tail -n 1 "$work/err")" = "orvandl: the build failed" ] || fail "the last line does not say that the build failed"

# Mended: built again, in silence.
cat -- "$work/main.cpp" >"$tree/src/main.cpp"
status=0
"$tree/orvandl" /? >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "the rebuild was not silent"; }
cmp -- "$work/expected" "$work/out" || fail "the help screen after the rebuild"
echo "run script: silent build, log on failure, silent rebuild"
