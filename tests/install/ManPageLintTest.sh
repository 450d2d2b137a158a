#!/usr/bin/env bash
# The manual pages, English and French (UTF-8), pass mandoc's lint and groff's warnings.
# Usage: ManPageLintTest.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
for page in "$source_dir"/man/en/orvandl.1 "$source_dir"/man/fr/orvandl.1; do
  iconv -f UTF-8 -t UTF-8 -- "$page" >/dev/null || fail "$page is not UTF-8"
  # -k: the input is UTF-8 (preconv), as man gives it.
  warnings=$(LC_ALL=C.UTF-8 groff -k -ww -z -man -- "$page" 2>&1) || fail "groff on $page"
  [ -z "$warnings" ] || { echo "$warnings" >&2; fail "groff warns on $page"; }
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -Wstyle -- "$page" 2>&1) || { echo "$lint" >&2; fail "mandoc on $page"; }
    [ -z "$lint" ] || { echo "$lint" >&2; fail "mandoc -Tlint on $page"; }
  else
    echo "mandoc is not installed: $page is not linted by it"
  fi
done
echo "manual pages: mandoc and groff report nothing"
