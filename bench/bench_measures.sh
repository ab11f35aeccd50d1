#!/bin/sh
# The cost of the extra measures on Start (generation, statistics and the copy into the results
# database, as bench_engine times them), with and without them, taken in turn; prints a Markdown
# table of the medians and their ratio for a few settings.
#
#   bench/bench_measures.sh BENCH_ENGINE CORPUS_FOLDER [RUNS]
set -eu
engine=$1
corpus=$2
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The seconds of "Start in all" of one run.
start_seconds() {
    "$engine" "$corpus" --work "$work" "$@" | awk -F'|' '/Start in all/ { gsub(/ /, "", $3); print $3 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "| bench_engine options | runs | Start without (s) | Start with extra measures (s) | ratio |"
echo "|---|---:|---:|---:|---:|"
for options in "--min 3 --max 3 --slots 0" "--min 3 --max 5 --slots 2" "--min 2 --max 4 --slots 1 --inner"; do
    : >"$work/off"
    : >"$work/on"
    i=0
    while [ "$i" -lt "$runs" ]; do
        # shellcheck disable=SC2086 # the options are words
        start_seconds $options >>"$work/off"
        # shellcheck disable=SC2086
        start_seconds $options --measures >>"$work/on"
        i=$((i + 1))
    done
    off=$(median <"$work/off")
    on=$(median <"$work/on")
    ratio=$(echo "$off $on" | awk '{ printf "%.2f", $2 / $1 }')
    echo "| \`$options\` | $runs | $off | $on | $ratio |"
done
