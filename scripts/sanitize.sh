#!/usr/bin/env bash
# Builds Skrytex and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole suite there, in the same private environment as
# scripts/test.sh (throw-away HOME and XDG folders, a private D-Bus session with
# gnome-keyring, Qt's offscreen platform). Any sanitizer report fails the test it happens in.
# Extra arguments go to ctest (e.g. -R store).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"

build="$here/build-asan"
# Debug keeps Qt's own checks of indexes and containers in the headers we compile.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKRYTEX_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# halt_on_error with a non-zero exit: the test that triggers a report fails. Leaks are
# reported too; scripts/lsan.supp lists the few library functions whose lost memory is not
# ours to free.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

sandbox="$(mktemp -d /tmp/skrytex-asan.XXXXXXXX)"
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
export SKRYTEX_KEYRING_PASSWORD="throwaway-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
cd "$build"
exec dbus-run-session -- sh -c '
    printf "%s" "$SKRYTEX_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ctest --output-on-failure -j2 "$@"
' ctest "$@"
