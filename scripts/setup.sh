#!/usr/bin/env bash
# Installs what the build needs (only what is missing) and builds Tavrin
# into build/. Safe to run again: a second run installs nothing and rebuilds
# only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  mdbtools-dev mdbtools libglib2.0-dev
  libssl-dev
  postgresql libpq-dev
  libzip-dev libfreexl-dev python3-openpyxl libxlsxwriter-dev
  libgtest-dev libgmock-dev
  fonts-wqy-microhei
  xvfb xauth imagemagick xdotool
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A desktop menu entry with its icon, for the user who runs this script.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data_home/applications" "$data_home/icons/hicolor/scalable/apps"
cp data/tavrin.svg "$data_home/icons/hicolor/scalable/apps/tavrin.svg"
sed "s#@RUN_SCRIPT@#$PWD/scripts/run.sh#" data/tavrin.desktop.in > "$data_home/applications/tavrin.desktop"

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)"
