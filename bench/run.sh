#!/usr/bin/env bash
# Builds and runs one benchmark (or all) in the same private environment as the tests: a
# throw-away HOME, a private D-Bus session with gnome-keyring, the local simulator.
#   bench/run.sh            every benchmark
#   bench/run.sh browser    bench_browser only
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$here"/bench/bench_*.cpp; do n="$(basename "$f" .cpp)"; names+=("${n#bench_}"); done
fi

sandbox="$(mktemp -d /tmp/skrytex-bench.XXXXXXXX)"
chmod 700 "$sandbox"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime" QT_QPA_PLATFORM=offscreen
export SKRYTEX_SOURCE_DIR="$here"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export SKRYTEX_KEYRING_PASSWORD="throwaway-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
export SKRYTEX_BENCHES="${names[*]}" SKRYTEX_BUILD="$here/build"
exec dbus-run-session -- sh -c '
    printf "%s" "$SKRYTEX_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    status=0
    for n in $SKRYTEX_BENCHES; do
        echo "== bench_$n"
        "$SKRYTEX_BUILD/bench/bench_$n" || status=1
    done
    exit $status
'
