#!/usr/bin/env bash
# Installs what the project needs on Debian 12. Idempotent and quick when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsoup-3.0-dev
  libarchive-dev libsodium-dev libssl-dev libbrotli-dev libnotify-dev nlohmann-json3-dev
  libboost-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libbz2-dev liblzma-dev libzstd-dev zip unzip
  clang libclang-rt-14-dev
  xvfb xauth xclip webkit2gtk-driver chromium fonts-noto-cjk fonts-noto-color-emoji dbus-x11 curl procps
  stress-ng
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages: reinstall only when the lock file changed since the last install.
if [ -f package-lock.json ]; then
  stamp=node_modules/.deps-stamp
  sum=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$sum" > "$stamp"
  fi
fi
