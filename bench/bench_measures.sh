#!/bin/sh
# The cost of the extra measures: whole quorvel-batch runs (indexing, Start, the copy and the save)
# with and without --measures, taken in turn, and a Markdown table of their medians and ratio.
#
#   bench/bench_measures.sh QUORVEL_BATCH CORPUS [RUNS]
set -eu
batch=$1
corpus=$2
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of one run, from the shell's clock in nanoseconds.
seconds() {
    start=$(date +%s%N)
    "$batch" --quiet "$@" "$corpus" >"$work/out.tsv"
    end=$(date +%s%N)
    echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) / 1e9 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "| options | runs | without --measures (s) | with --measures (s) | ratio |"
echo "|---|---:|---:|---:|---:|"
for options in "" "--max-length 5 --open-slots 2" "--min-length 2 --max-length 4 --open-slots 1 --inner-slots"; do
    : >"$work/off"
    : >"$work/on"
    i=0
    while [ "$i" -lt "$runs" ]; do
        # shellcheck disable=SC2086 # the options are words
        seconds $options >>"$work/off"
        # shellcheck disable=SC2086
        seconds $options --measures >>"$work/on"
        i=$((i + 1))
    done
    off=$(median <"$work/off")
    on=$(median <"$work/on")
    ratio=$(echo "$off $on" | awk '{ printf "%.2f", $2 / $1 }')
    echo "| \`${options:-(defaults)}\` | $runs | $off | $on | $ratio |"
done
