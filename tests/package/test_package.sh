#!/usr/bin/env bash
# Installs the Skrytex package on this machine (as root), runs the installed program the way
# an administrator would, and removes it again. Passes only if
#   - the package installs with its dependencies, and its files are where a desktop looks:
#     /usr/bin/skrytex, the desktop entry, the icons, the AppStream metadata, the manual page;
#   - `skrytex --version` prints the package's version;
#   - `skrytex --import-mailbox` with a file that is no mailbox backup exits with 1 (the
#     documented "error" status) and says why on standard error, creating no profile;
#   - after removal, no file of the package and no package that its installation brought in
#     is left on the machine.
#
#   tests/package/test_package.sh dist/skrytex_<version>_<arch>.deb
set -euo pipefail
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
if [ "$(id -u)" -ne 0 ]; then
    echo "test_package: installing a package needs root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' skrytex 2>/dev/null | grep -q "install ok installed"; then
    echo "test_package: skrytex is installed already; remove it first" >&2
    exit 1
fi
version="$(dpkg-deb -f "$deb" Version)"
work="$(mktemp -d /tmp/skrytex-package-test.XXXXXXXX)"
chmod 700 "$work"

passed=0
failed=0
check() { # check NAME COMMAND...
    local name="$1"
    shift
    if "$@"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        failed=$((failed + 1))
    fi
}

installed_packages() { dpkg-query -W -f='${Package} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort; }

installed_packages >"$work/before"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    echo "FAIL: install"
    echo "0 passed, 1 failed"
    exit 1
}
installed_packages >"$work/after"
dpkg -L skrytex >"$work/files"

remove() {
    # The package itself, then what it brought in, so the machine is as it was.
    apt-get purge -y skrytex >>"$work/install.log" 2>&1 || true
    local added
    added="$(comm -13 "$work/before" "$work/after" | grep -vx skrytex || true)"
    if [ -n "$added" ]; then
        # shellcheck disable=SC2086
        apt-get purge -y $added >>"$work/install.log" 2>&1 || true
    fi
}
trap 'remove; rm -rf "$work"' EXIT

for f in /usr/bin/skrytex /usr/share/applications/skrytex.desktop \
    /usr/share/icons/hicolor/48x48/apps/skrytex.png /usr/share/icons/hicolor/scalable/apps/skrytex.svg \
    /usr/share/metainfo/org.example.skrytex.metainfo.xml /usr/share/man/man1/skrytex.1.gz \
    /usr/share/doc/skrytex/copyright; do
    check "installed $f" test -f "$f"
done

version_output="$(/usr/bin/skrytex --version)"
check "--version prints $version" test "$version_output" = "skrytex $version.0"

# The import runs without a window system and checks the file before touching a profile.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
printf 'no backup here\n' >"$work/bad.skrzynka"
printf 'password\n' >"$work/password"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS /usr/bin/skrytex \
    --import-mailbox "$work/bad.skrzynka" --password-file "$work/password" >"$work/out" 2>"$work/err" || status=$?
check "--import-mailbox with a bad file exits with 1 (got $status)" test "$status" -eq 1
check "--import-mailbox says why on standard error: $(head -c 300 "$work/err")" test -s "$work/err"
check "--import-mailbox with a bad file creates no profile" test ! -e "$XDG_DATA_HOME/Skrytex"

remove
trap 'rm -rf "$work"' EXIT
left=()
while IFS= read -r f; do
    [ -d "$f" ] && continue
    [ -e "$f" ] && left+=("$f")
done <"$work/files"
check "no file of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0
installed_packages >"$work/removed"
check "the installed packages are as before" cmp -s "$work/before" "$work/removed"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
