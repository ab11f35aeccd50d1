#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, folder build-fuzz/) and runs each for a bounded time, one at a
# time, starting from the seed inputs in tests/fuzz/corpus/<target>/.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]    SECONDS per target (default 120); all four targets by default
#
# Inputs that find new code are written to bench/work/fuzz/corpus/<target>/ (the seed folders are only
# read), so later runs start from where earlier ones got; remove bench/work/fuzz/ to start afresh.
# A failing input is written to bench/work/fuzz/artifacts/, the fuzzer's output to bench/work/fuzz/logs/.
# Prints one line per target; the exit status is 1 when any target failed.
#
# To replay one input: build-fuzz/tests/fuzz/<target> FILE
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$root/build-fuzz
work=$here/work/fuzz
all_targets=(fuzz_codec fuzz_slot_values fuzz_batch_options fuzz_indexer)

seconds=120
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target $t (one of: ${all_targets[*]})" >&2; exit 2; }
done

runtime_dir=$(clang++ --print-runtime-dir 2>/dev/null || true)
if [ -z "$runtime_dir" ] || [ ! -e "$runtime_dir/libclang_rt.fuzzer-$(uname -m).a" ]; then
  echo "fuzz.sh needs clang with libFuzzer (Debian 12: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DQUORVEL_BUILD_TESTS=OFF >/dev/null
# The fuzz targets only: a whole build would also write the user guide into to_include/.
cmake --build "$build" --target "${targets[@]}" -j2

# The sanitizer settings of the test suite; Qt's once-per-process allocations are no leak of ours.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8

mkdir -p "$work/artifacts" "$work/logs"
failed=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  log=$work/logs/$t.log
  echo "== $t: ${seconds} s" >&2
  status=0
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    "$work/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  units=$(ls "$work/corpus/$t" | wc -l)
  if [ "$status" -eq 0 ]; then
    result="no crash"
  else
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    result="FAILED (exit $status${artifact:+, input $artifact}; see $log)"
  fi
  summary+=("$(printf '%-19s %5s s  %11s runs  %7s exec/s  %5s corpus files  %s' \
    "$t" "${time:-?}" "${runs:-?}" "${rate:-?}" "$units" "$result")")
  echo "${summary[-1]}" >&2
done
echo
printf '%s\n' "${summary[@]}"
exit $failed
