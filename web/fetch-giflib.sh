#!/bin/sh
# Fetches Debian's source package of giflib into FOLDER (the web build's
# recordings are made by it, as the native ones are by the installed library),
# with apt's lists and cache kept beside it: nothing of the system's apt changes.
#   web/fetch-giflib.sh FOLDER
set -eu
folder=$1
apt_folder=$folder-apt
rm -rf "$folder" "$apt_folder"
mkdir -p "$apt_folder/lists/partial" "$apt_folder/cache/archives/partial" "$apt_folder/source"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_folder/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
set -- -o "Dir::Etc::SourceList=$apt_folder/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o "Dir::State::Lists=$apt_folder/lists" -o "Dir::Cache=$apt_folder/cache" -o Debug::NoLocking=1 -qq
apt-get "$@" update
# The version the native build uses, so that both write the same bytes.
version=$(dpkg-query -W -f='${Version}' libgif7 2>/dev/null || true)
(cd "$apt_folder/source" && apt-get "$@" source "giflib${version:+=$version}" >/dev/null 2>&1 ||
    apt-get "$@" source giflib)
mv "$apt_folder"/source/giflib-*/ "$folder"
rm -rf "$apt_folder"
