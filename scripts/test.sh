#!/usr/bin/env bash
# Installs what is missing, builds Skrytex with its tests and runs the whole suite in a
# private environment: a throw-away HOME and XDG folders, a private D-Bus session with
# gnome-keyring's Secret Service, and Qt's offscreen platform. Nothing touches the user's
# files or credentials. Extra arguments go to ctest (e.g. -R store).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"

sandbox="$(mktemp -d /tmp/skrytex-test.XXXXXXXX)"
chmod 700 "$sandbox"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"

export HOME="$sandbox/home"
export XDG_DATA_HOME="$sandbox/data"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The keyring's unlock password must not be empty, or it tries to prompt on a display.
export SKRYTEX_KEYRING_PASSWORD="throwaway-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
cd "$here/build"
exec dbus-run-session -- sh -c '
    printf "%s" "$SKRYTEX_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ctest --output-on-failure -j2 "$@"
' ctest "$@"
