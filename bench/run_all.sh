#!/bin/sh
# The whole benchmark in one command: installs what is missing and writes the corpora (prepare.sh),
# builds quorvel-batch and bench_filters (Release), then runs quorvel-batch and its peers side by
# side (run_bench.py) and writes bench/results.md and bench/scaling.png.
#
#   bench/run_all.sh [options of run_bench.py, e.g. --runs 3 --cases trigrams,p35]
#
# The build folder is $QUORVEL_BUILD, or build/ in the project folder. A full run takes about an
# hour on two cores, most of it the Python peer.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUORVEL_BUILD:-$root/build}

sh "$here/prepare.sh" "$here/corpora"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quorvel-batch bench_filters -j"$(nproc)"
exec /usr/bin/python3 "$here/run_bench.py" --batch "$build/batch/quorvel-batch" \
  --filters "$build/bench/bench_filters" --corpora "$here/corpora" "$@"
