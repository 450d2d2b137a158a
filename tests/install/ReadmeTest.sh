#!/usr/bin/env bash
# The README's own commands, as a newcomer types them: the set-up block's first run, by the run
# script's path from a scratch copy of the user's files, changes those and never the sources; the
# tree recipe changes every .txt file of a tree whose names hold blanks, and nothing else. Runs on
# the copy of the sources that RunScriptTest.sh left, with its release build, in WORK/tree.
# Usage: ReadmeTest.sh WORK_DIR
set -euo pipefail
work=$1
tree=$work/tree
readme=$tree/README.md
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -x "$tree/build/orvandl" ] || fail "no release build in $tree/build"
crlf() { printf '%s\r\n' "$@"; }

# A home of its own: the sources in ~/src/orvandl, the user's files in ~/notes.
home=$work/readme-home
rm -rf -- "$home"
mkdir -p -- "$home/src" "$home/notes"
ln -s -- "$tree" "$home/src/orvandl"
crlf 'foo=1' >"$home/notes/a.txt"
before=$(cd "$tree" && find . -path ./build -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)

setup=$(grep -m 1 -F "~/src/orvandl/orvandl foo bar" "$readme") || fail "no first run in the set-up block"
(cd "$home" && HOME=$home LC_ALL=C bash -euo pipefail -c "$setup" >"$work/readme-out" 2>"$work/readme-err") ||
  { cat "$work/readme-err" >&2; fail "the set-up block's first run: $setup"; }
[ "$(cat "$home/scratch/a.txt")" = "$(crlf 'BAR=1')" ] || fail "the first run did not change the scratch copy"
[ "$(cat "$home/notes/a.txt")" = "$(crlf 'foo=1')" ] || fail "the first run changed the user's own files"
after=$(cd "$tree" && find . -path ./build -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
[ "$before" = "$after" ] || fail "the first run changed the sources"

# The tree recipe: the sh block after the line that names this test.
recipe=$(awk '/tests\/install\/ReadmeTest.sh runs this block/ {found=1; next}
              found && /^```sh$/ {inside=1; next}
              inside && /^```$/ {exit}
              inside {print}' "$readme")
[ -n "$recipe" ] || fail "no tree recipe in the README"
notes=$home/notes
rm -rf -- "$notes"
mkdir -p -- "$notes/a b/c d" "$notes/.git" "$notes/e'f"
for file in "top.txt" "a b/x y.txt" "a b/c d/LOUD.TXT" "e'f/q.txt"; do crlf 'foo here' >"$notes/$file"; done
for file in ".git/config.txt" "a b/keep.md" "a b/c d/data.bin"; do crlf 'foo here' >"$notes/$file"; done
(cd "$home" && HOME=$home PATH="$tree/build:$PATH" LC_ALL=C bash -euo pipefail -c "$recipe" \
   >"$work/readme-out" 2>"$work/readme-err") || { cat "$work/readme-err" >&2; fail "the tree recipe failed"; }
for file in "top.txt" "a b/x y.txt" "a b/c d/LOUD.TXT" "e'f/q.txt"; do
  [ "$(cat "$notes/$file")" = "$(crlf 'BAR here')" ] || fail "the tree recipe left $file"
done
for file in ".git/config.txt" "a b/keep.md" "a b/c d/data.bin"; do
  [ "$(cat "$notes/$file")" = "$(crlf 'foo here')" ] || fail "the tree recipe changed $file"
done
[ ! -s "$work/readme-err" ] || { cat "$work/readme-err" >&2; fail "the tree recipe wrote on standard error"; }
echo "README: the first run changes a scratch copy only; the tree recipe changes every .txt file of the tree"
