#!/usr/bin/env bash
# Installs the Debian packages Skrytex needs to build, run and test, when any is missing.
# Packages named as arguments are installed too (scripts/package.sh adds its tools).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache mold
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
    qtkeychain-qt6-dev libsqlcipher-dev sqlcipher libssl-dev openssl libcurl4-openssl-dev
    libgmime-3.0-dev nlohmann-json3-dev libsecret-1-dev libgsasl-dev
    gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth
    python3 python3-aiosmtpd python3-jwt python3-cryptography
    clang libclang-rt-14-dev llvm
    poppler-utils qt6-translations-l10n
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    apt_get=(apt-get)
elif command -v sudo >/dev/null; then
    apt_get=(sudo apt-get)
else
    echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update
"${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
