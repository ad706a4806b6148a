#!/usr/bin/env bash
# Installs what is missing, builds Skrytex, installs its desktop entry and icon for the
# current user, and starts it. Arguments are passed to the program (see --help).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
if [ -f "$here/packaging/skrytex.desktop" ]; then
    mkdir -p "$data_home/applications" "$data_home/icons/hicolor/256x256/apps" "$data_home/icons/hicolor/scalable/apps"
    sed "s|^Exec=.*|Exec=$here/build/src/skrytex|" "$here/packaging/skrytex.desktop" >"$data_home/applications/skrytex.desktop"
    cp "$here/src/app/resources/icons/skrytex.png" "$data_home/icons/hicolor/256x256/apps/skrytex.png" 2>/dev/null || true
    cp "$here/art/skrytex-icon.svg" "$data_home/icons/hicolor/scalable/apps/skrytex.svg" 2>/dev/null || true
fi

exec "$here/build/src/skrytex" "$@"
