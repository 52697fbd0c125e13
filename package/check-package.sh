#!/bin/sh
# Checks a built Debian package: it holds exactly the installed files, lintian
# finds no error, warning, pedantic fault or missing hardening flag, and installed into a throwaway root its programs
# start headless and show what the build's show.
#   package/check-package.sh FILE.deb
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/check-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's#^\./usr/##' | LC_ALL=C sort >"$work/files"
diff -u "$here/../tests/installed-files.txt" "$work/files" || fail "the package's files differ from tests/installed-files.txt"

# Lintian does not like to run as root, but it may; it says so on standard error.
# Every tag it has is shown, pedantic and informational ones too; beyond errors and
# warnings, a binary built without one of Debian's hardening flags is a fault.
lintian --pedantic -I -E --fail-on error,warning,pedantic "$deb" >"$work/lintian.out" 2>"$work/lintian.err" ||
    { cat "$work/lintian.out" "$work/lintian.err" >&2; fail "lintian found faults"; }
cat "$work/lintian.out"
! grep ' hardening-' "$work/lintian.out" >&2 || fail "lintian finds binaries built without Debian's hardening flags"

root=$work/root
if [ "$(id -u)" -eq 0 ]; then
    # A dpkg database of its own: nothing of the machine's is touched. The
    # dependencies are the machine's own libraries.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log" >&2; fail "dpkg could not install it into $root"; }
else
    dpkg-deb -x "$deb" "$root"
fi
bin=$root/usr/bin
"$bin/planes" --help | grep -q "^Usage: planes make" || fail "planes --help"
"$bin/recorder" --version | grep -q "^recorder (ega-display-programs) " || fail "recorder --version"

EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=620:Esc EGA_SNAPSHOT="$work/chart.png" "$bin/recorder" ||
    fail "the recorder did not end with status 0"
[ -s "$work/chart.png" ] || fail "the recorder left no snapshot"

# The installed demo set, shown whole, is the picture planes says it holds.
demo=$root/usr/share/ega-display-programs/demo
(cd "$demo" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="G Esc" EGA_SNAPSHOT="$work/demo.png" "$bin/viewer") ||
    fail "the viewer did not end with status 0 in $demo"
"$bin/planes" show "$demo/demo" "$work/expected.png"
cmp -s "$work/demo.png" "$work/expected.png" || fail "the viewer's picture differs from planes show's"

size=$(stat -c %s "$deb")
installed=$(dpkg-deb -f "$deb" Installed-Size)
echo "check-package: $(basename "$deb") is good: $size bytes, $installed KiB installed"
