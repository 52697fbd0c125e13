#!/bin/sh
# Renders each man page with man as a user would, in the C locale (ASCII) and in
# a UTF-8 one: no warning in either, and the same text where the page uses a
# character past ASCII.
#   tools/manual/render-pages.sh MAN_FOLDER
set -eu
pages=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "render-pages: $*" >&2; exit 1; }

for locale in C C.UTF-8; do
    for page in recorder viewer planes; do
        env -u LANG -u LANGUAGE LC_ALL=$locale MANWIDTH=100 \
            man --warnings -l "$pages/$page.1.gz" >"$work/out" 2>"$work/err" </dev/null ||
            fail "man $page in $locale failed: $(cat "$work/err")"
        [ ! -s "$work/err" ] || fail "man $page in $locale warns: $(cat "$work/err")"
        grep -q "640.350" "$work/out" || fail "man $page in $locale shows no 640×350"
        if [ "$locale" = C ]; then
            ! LC_ALL=C grep -n '[^ -~]' "$work/out" || fail "man $page in $locale shows more than ASCII"
            grep -q "640x350" "$work/out" || fail "man $page in $locale shows no 640x350"
        fi
        if [ "$page" != planes ]; then
            grep -q "F1\.\.\.F10" "$work/out" || fail "man $page in $locale shows no F1...F10"
        fi
    done
done
