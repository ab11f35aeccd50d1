#!/usr/bin/env bash
# The project's two set-up commands on Debian 12 (as root, or with sudo available):
#   bash tools/dev.sh run    install what is missing, build (Release, both cores) and start Quorvel
#   bash tools/dev.sh test   install what is missing, build, and run the whole test suite headless twice:
#                            once as built for use (folder build/), once under AddressSanitizer and
#                            UndefinedBehaviorSanitizer (folder build-asan/)
#   bash tools/dev.sh test --plain   the first of the two runs only (quicker while working)
#   bash tools/dev.sh tsan   the tests of the background tasks, the engine and the batch runner under
#                            ThreadSanitizer (folder build-tsan/; not part of CI, which has no time for it)
# Both are quick when nothing changed: packages are installed only when missing and the builds are
# incremental.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mode=${1:-}
case "$mode" in
  run|test|tsan) ;;
  *) echo "usage: bash tools/dev.sh run|test [--plain]|tsan" >&2; exit 2 ;;
esac

packages=(
  cmake make g++ pkg-config
  qtbase5-dev libqt5sql5-sqlite libsqlite3-dev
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

if [ "$mode" = tsan ]; then
  tsan_tests='tst_tasks|tst_workflow|tst_ngramprocessor|tst_engine_endtoend|tst_workingstore|tst_batchrun'
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON >/dev/null
  cmake --build build-tsan -j2
  cd build-tsan
  exec env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -R "$tsan_tests"
fi

if [ "$mode" = run ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2
  exec ./build/quorvel "${@:2}"
fi

# The test builds treat every compiler warning as an error.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON >/dev/null
cmake --build build -j2

echo "== Test suite (Release build)"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

if [ "${2:-}" = --plain ]; then
  exit 0
fi

# The same suite under AddressSanitizer + UndefinedBehaviorSanitizer: any invalid memory access, leak of
# ours or undefined behaviour fails the test that caused it (the options are set by CMake for each test).
echo "== Test suite (AddressSanitizer + UndefinedBehaviorSanitizer build)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j2
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
