#!/usr/bin/env bash
# The project's set-up commands on Debian 12 (as root, or with sudo available):
#   bash tools/dev.sh run    install what is missing, build (Release, both cores) and start Quorvel
#   bash tools/dev.sh test   install what is missing, check the formatting, build with warnings as errors
#                            and run the whole test suite headless three times: as built for use with GCC
#                            (folder build/), built with Clang (folder build-clang/), and under
#                            AddressSanitizer and UndefinedBehaviorSanitizer (folder build-asan/)
#   bash tools/dev.sh test --plain   the formatting check and the first run only (quicker while working)
#   bash tools/dev.sh tsan   the tests of the background tasks, the engine and the batch runner under
#                            ThreadSanitizer (folder build-tsan/; not part of CI, which has no time for it)
#   bash tools/dev.sh format apply .clang-format to every tracked C++ file
#   bash tools/dev.sh package  build the Debian package quorvel_<version>_amd64.deb in the project folder
#                            (folder build-package/, a packaged Release build) and check it with lintian
# They are quick when nothing changed: packages are installed only when missing and the builds are
# incremental.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mode=${1:-}
case "$mode" in
  run|test|tsan|format|package) ;;
  *) echo "usage: bash tools/dev.sh run|test [--plain]|tsan|format|package" >&2; exit 2 ;;
esac

packages=(
  cmake make g++ clang pkg-config
  qtbase5-dev libqt5sql5-sqlite libqt5svg5-dev libqt5charts5-dev libsqlite3-dev
  libhdf5-dev liblz4-dev libzstd-dev hdf5-tools hdf5-filter-plugin
  libicu-dev
  libxlsxwriter-dev python3-openpyxl
  python3-dask python3-distributed
  fonts-dejavu-core poppler-utils
  clang-format git
  desktop-file-utils appstream man-db dpkg-dev lintian
)
# Formatting needs the formatter only.
[ "$mode" = format ] && packages=(clang-format git)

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

# The C++ files under version control, one a line.
cxx_files() {
  git ls-files -- '*.cpp' '*.h'
}

if [ "$mode" = format ]; then
  cxx_files | xargs -r clang-format -i
  exit 0
fi

if [ "$mode" = tsan ]; then
  tsan_tests='tst_tasks|tst_workflow|tst_corpuscreator|tst_ngramprocessor|tst_engine_endtoend|tst_workingstore|tst_batchrun|tst_batchparts'
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON >/dev/null
  # The build runs a tool of ours (the icon's sizes) that ThreadSanitizer stops on a report inside
  # Qt's own, uninstrumented image code; reports while building do not fail it.
  TSAN_OPTIONS=exitcode=0 cmake --build build-tsan -j2
  cd build-tsan
  exec env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -R "$tsan_tests"
fi

if [ "$mode" = package ]; then
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQUORVEL_PACKAGED=ON -DQUORVEL_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  # Only what the package holds (the benchmarks and the tests are not built).
  cmake --build build-package -j2 --target quorvel quorvel-batch quorvel_help quorvel_install_files
  (cd build-package && cpack -G DEB)
  deb=$(cd build-package && ls quorvel_*_amd64.deb)
  mv "build-package/$deb" .
  # Errors fail the package; warnings are shown.
  lintian --fail-on error "$deb"
  echo "Built $here/$deb: install it with  sudo apt install ./$deb"
  exit 0
fi

if [ "$mode" = run ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2
  exec ./build/quorvel "${@:2}"
fi

echo "== Formatting (.clang-format)"
unformatted=()
while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done < <(cxx_files)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files differ from .clang-format (bash tools/dev.sh format rewrites them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi

# Each build says how long it took (build and tests), so that CI's time can be followed.
stage_start=$SECONDS
stage_took() { echo "== $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

# The test builds treat every compiler warning as an error.
echo "== Test suite (Release build, GCC)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON >/dev/null
cmake --build build -j2
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
stage_took "Release build, GCC"

if [ "${2:-}" = --plain ]; then
  exit 0
fi

# The same code built by a second compiler, so that it stays standard C++ and not GCC's dialect.
echo "== Test suite (Release build, Clang)"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-clang -j2
# Tests labelled "once" (the installation, the Dask driver) gain nothing from a second build: Release only.
(cd build-clang && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -LE once)
stage_took "Release build, Clang"

# The same suite under AddressSanitizer + UndefinedBehaviorSanitizer: any invalid memory access, leak of
# ours or undefined behaviour fails the test that caused it (the options are set by CMake for each test).
echo "== Test suite (AddressSanitizer + UndefinedBehaviorSanitizer build)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j2
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -LE once)
stage_took "AddressSanitizer + UndefinedBehaviorSanitizer build"
