#!/usr/bin/env bash
# The project's two set-up commands on Debian 12 (as root, or with sudo available):
#   bash tools/dev.sh run    install what is missing, build (Release, both cores) and start Quorvel
#   bash tools/dev.sh test   install what is missing, build, and run the whole test suite headless
# Both are quick when nothing changed: packages are installed only when missing and the build is
# incremental (folder build/).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mode=${1:-}
case "$mode" in
  run|test) ;;
  *) echo "usage: bash tools/dev.sh run|test" >&2; exit 2 ;;
esac

packages=(
  cmake make g++ pkg-config
  qtbase5-dev libqt5sql5-sqlite
  libhdf5-dev liblz4-dev
  libicu-dev
  fonts-dejavu-core poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2

if [ "$mode" = run ]; then
  exec ./build/quorvel "${@:2}"
fi

cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
