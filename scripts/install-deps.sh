#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quillon needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-psql libqt6sql6-odbc
  qt6-webengine-dev qt6-tools-dev qt6-l10n-tools libqt6svg6-dev
  libgl-dev libxkbcommon-dev
  unzip
  # the export tests open the written files with the readers users have: pandas, openpyxl and
  # LibreOffice
  python3-pandas python3-openpyxl libreoffice-calc-nogui
  zlib1g-dev libexpat1-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-translations-l10n
  sqlite3 libsqlite3-dev unixodbc tdsodbc mariadb-server postgresql libpq-dev libmariadb-dev
  xvfb xauth x11-apps imagemagick
  fonts-dejavu-core
  libreadstat-dev qt6-charts-dev poppler-utils
  clang-14 libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
