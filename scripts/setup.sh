#!/usr/bin/env bash
# Installs every Debian package the project needs (only when one is missing), then
# configures and builds. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  libssl-dev nlohmann-json3-dev libfmt-dev libutf8proc-dev libsqlite3-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  libasio-dev libavahi-client-dev libqrencode-dev
  libsndfile1-dev libpixman-1-dev libcairo2-dev libfreetype-dev fonts-dejavu-core
  libpulse-dev libplist-dev qt6-base-dev libzbar-dev dbus-daemon desktop-file-utils
  xvfb xauth x11-utils xdotool tesseract-ocr tesseract-ocr-eng
  ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

BUILD_DIR=${BUILD_DIR:-build}
# A warning stops the build, so that the build stays quiet.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDZ_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
