#!/usr/bin/env bash
# Builds the Debian package skrytex_<version>_<arch>.deb with Debian's own tools (debhelper,
# dpkg-shlibdeps for the library dependencies), checks it with lintian (no errors allowed),
# appstreamcli and desktop-file-validate, and leaves it in dist/.
#
#   scripts/package.sh          build and check the package
#   scripts/package.sh --test   also install it on this machine (as root), run the installed
#                               program, and remove it again (tests/package/test_package.sh)
#
# The package is built from a copy of the working tree (tracked and new files, not what git
# ignores) in build-package/, with packaging/debian/ as its debian/ folder.
# SKRYTEX_BUILD_NUMBER sets the fourth part of the program's version (default 0).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
run_test=no
case "${1:-}" in
--test) run_test=yes ;;
"") ;;
*)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

"$here/scripts/deps.sh" debhelper dpkg-dev help2man lintian appstream desktop-file-utils

version="$(sed -n 's/^project(Skrytex VERSION \([0-9]*\.[0-9]*\.[0-9]*\)\..*/\1/p' "$here/CMakeLists.txt")"
if [ -z "$version" ]; then
    echo "package: no version found in CMakeLists.txt" >&2
    exit 1
fi
arch="$(dpkg --print-architecture)"
work="$here/build-package"
tree="$work/skrytex-$version"

rm -rf "$tree"
mkdir -p "$tree"
(cd "$here" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$tree"
rm -rf "$tree/debian"
cp -r "$here/packaging/debian" "$tree/debian"

# A native package's changelog names the version; its date is the last commit's, so the same
# sources give the same package.
date="$(git -C "$here" log -1 --format=%aD 2>/dev/null || date -R)"
cat >"$tree/debian/changelog" <<EOF
skrytex ($version) unstable; urgency=medium

  * Built from the Skrytex source tree.

 -- Skrytex <pomoc@example.org>  $date
EOF

echo "Building skrytex $version ($arch)..."
# debhelper gives the build a HOME of its own, which would hide the compiler cache the other
# builds fill: the cache is named here.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
(cd "$tree" && SKRYTEX_BUILD_NUMBER="${SKRYTEX_BUILD_NUMBER:-0}" \
    dpkg-buildpackage -b -us -uc -j"$(nproc)" >"$work/build.log" 2>&1) || {
    tail -40 "$work/build.log" >&2
    echo "package: the build failed; the whole log is $work/build.log" >&2
    exit 1
}

deb="$work/skrytex_${version}_${arch}.deb"
mkdir -p "$here/dist"
cp "$deb" "$here/dist/"
deb="$here/dist/skrytex_${version}_${arch}.deb"

echo "lintian:"
lintian --fail-on error --info "$deb"
contents="$(mktemp -d "$work/contents.XXXXXX")"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
echo "appstreamcli:"
appstreamcli validate --no-net --pedantic "$contents"/usr/share/metainfo/*.metainfo.xml
echo "desktop-file-validate:"
desktop-file-validate "$contents/usr/share/applications/skrytex.desktop"
echo "Package: $deb"

if [ "$run_test" = yes ]; then
    "$here/tests/package/test_package.sh" "$deb"
fi
