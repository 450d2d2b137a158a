#!/usr/bin/env bash
# The install rules and the Debian package, from the release build that RunScriptTest.sh left in
# WORK/tree/build: cmake --install puts everything in place; cpack -G DEB gives a package that
# lintian accepts without an error or a warning (when lintian is installed); the package,
# extracted, holds a binary that shows the help screen and pages that man reads without a warning.
# Usage: PackageTest.sh WORK_DIR
set -euo pipefail
work=$1
build=$work/tree/build
. "$(dirname -- "$0")/HelpScreen.sh"
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$build/orvandl" ] || fail "no release build in $build"
help_screen >"$work/expected"
pages=(share/man/man1/orvandl.1.gz share/man/fr/man1/orvandl.1.gz)

cmake --build "$build" --parallel >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the release build"; }

# cmake --install into a prefix of its own.
rm -rf -- "$work/prefix"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install"; }
for file in bin/orvandl "${pages[@]}" share/doc/orvandl/copyright share/doc/orvandl/changelog.gz share/doc/orvandl/README.md; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done

# The package.
rm -f -- "$build"/orvandl_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$build"/orvandl_1.01_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no orvandl_1.01_<arch>.deb"
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Section Maintainer Depends >"$work/fields"
grep -qx 'Section: utils' "$work/fields" || fail "section"
grep -qx 'Maintainer: The ORVANDL developers <orvandl@users.invalid>' "$work/fields" || fail "maintainer"
grep -q '^Depends: .*libc6' "$work/fields" || fail "the dependencies are not computed"

if command -v lintian >/dev/null; then
  # lintian warns on standard error that it runs as root; its tags go to standard output.
  lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || {
    cat "$work/lintian.out" "$work/lintian.err" >&2
    fail "lintian"
  }
  ! grep -q '^[EW]: ' "$work/lintian.out" || { cat "$work/lintian.out" >&2; fail "lintian"; }
  echo "lintian: no error, no warning"
else
  echo "lintian is not installed: the package is not linted"
fi

# Extracted: the stripped binary runs, and man reads both pages without a warning.
rm -rf -- "$work/extracted"
dpkg-deb -x "$deb" "$work/extracted"
binary=$work/extracted/usr/bin/orvandl
file -- "$binary" | grep -q ', stripped' || fail "the binary is not stripped"
status=0
(cd "$work" && "$binary" /?) >"$work/out" || status=$?
[ "$status" -eq 0 ] || fail "the extracted binary: exit status $status"
cmp -- "$work/expected" "$work/out" || fail "the extracted binary's help screen"
for page in "${pages[@]}"; do
  path=$work/extracted/usr/$page
  [ "$(gzip -dc -- "$path" | gzip -9n | cmp - "$path" && echo same)" = same ] || fail "$page is not compressed with gzip -9n"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -- "$path" >"$work/page" 2>"$work/man.err" || fail "man -l $page"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns on $page"; }
  grep -Eq '^ *orvandl +- ' "$work/page" || fail "$page has no NAME line"
  grep -q 'ORVANDL.TMP' "$work/page" || fail "$page does not describe the work file"
done
echo "package: installed, packaged, extracted, run and read"
