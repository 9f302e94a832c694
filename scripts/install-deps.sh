#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only
# what is missing, after one apt-get update. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcfitsio-dev zlib1g-dev libbz2-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
  xvfb xauth xdotool x11-utils imagemagick
  strace                                   # the stall held between two windows' rewrites
  locales libx11-dev libxdamage-dev libxtst-dev python3
  librsvg2-bin gzip groff-base              # the icons and the manual page
  dpkg-dev desktop-file-utils appstream lintian  # the package and its checks
  wine wine64 gcc-mingw-w64-x86-64-win32   # the scenarios with real Windows siblings
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests read numbers under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
