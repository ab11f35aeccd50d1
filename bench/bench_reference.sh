#!/bin/sh
# The cost of a reference corpus: quorvel-batch with lengths 3 to 5 and two open slots over the KJV's
# Old Testament alone (a), its New Testament alone (b), and the Old Testament with --reference the New
# (c). Wall time, processor time (user + system, which other work on a shared machine disturbs less)
# and peak memory (/usr/bin/time -v) of each, RUNS runs taken in turn, medians printed as a Markdown
# table for bench/results.md, with the goal: (c) within (a) + (b) + 20 % in time and within the
# larger of (a) and (b) in memory.
#
#   sh bench/bench_reference.sh BUILD_FOLDER WORK_FOLDER [RUNS]
set -eu
usage="usage: bench_reference.sh BUILD_FOLDER WORK_FOLDER [RUNS]"
build=${1:?$usage}
work=${2:?$usage}
runs=${3:-3}
batch="$build/batch/quorvel-batch"
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/kjv/book66.txt" ] || sh "$here/make_kjv.sh" "$work/kjv" >/dev/null

# book1 (Genesis) to book39 (Malachi) are the Old Testament, book40 (Matthew) to book66 the New.
if [ ! -f "$work/nt/book66.txt" ]; then
  mkdir -p "$work/ot" "$work/nt"
  i=1
  while [ "$i" -le 66 ]; do
    if [ "$i" -le 39 ]; then cp "$work/kjv/book$i.txt" "$work/ot/"; else cp "$work/kjv/book$i.txt" "$work/nt/"; fi
    i=$((i + 1))
  done
fi

options="--max-length 5 --open-slots 2"
measures="$work/measures"
rm -rf "$measures"
mkdir -p "$measures"

# One run: appends its wall seconds, processor seconds and peak kilobytes to $measures/NAME.*.
measure() { # name, arguments...
  name=$1; shift
  # shellcheck disable=SC2086 # the options are words
  /usr/bin/time -v -o "$measures/time.txt" "$batch" --quiet $options "$@" >/dev/null
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$measures/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  cpu=$(awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { print s }' "$measures/time.txt")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$measures/time.txt")
  echo "$wall" >>"$measures/$name.wall"
  echo "$cpu" >>"$measures/$name.cpu"
  echo "$peak" >>"$measures/$name.peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

i=0
while [ "$i" -lt "$runs" ]; do
  measure a "$work/ot"
  measure b "$work/nt"
  measure c --reference "$work/nt" "$work/ot"
  i=$((i + 1))
done

wall_a=$(median <"$measures/a.wall"); cpu_a=$(median <"$measures/a.cpu"); peak_a=$(median <"$measures/a.peak")
wall_b=$(median <"$measures/b.wall"); cpu_b=$(median <"$measures/b.cpu"); peak_b=$(median <"$measures/b.peak")
wall_c=$(median <"$measures/c.wall"); cpu_c=$(median <"$measures/c.cpu"); peak_c=$(median <"$measures/c.peak")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "| run | wall (s) | processor (s) | peak memory (MiB) |"
echo "|---|---:|---:|---:|"
echo "| (a) Old Testament | $wall_a | $cpu_a | $(mib "$peak_a") |"
echo "| (b) New Testament | $wall_b | $cpu_b | $(mib "$peak_b") |"
echo "| (c) Old Testament, \`--reference\` the New | $wall_c | $cpu_c | $(mib "$peak_c") |"
echo
awk -v a="$wall_a" -v b="$wall_b" -v c="$wall_c" -v ca="$cpu_a" -v cb="$cpu_b" -v cc="$cpu_c" \
  -v pa="$peak_a" -v pb="$peak_b" -v pc="$peak_c" -v runs="$runs" 'BEGIN {
  printf "Medians of %d runs. Wall: (c) %.2f s against (a) + (b) + 20 %% = %.2f s (%s); ", runs, c,
         (a + b) * 1.2, c <= (a + b) * 1.2 ? "met" : "missed"
  printf "processor: (c) %.2f s against %.2f s (%s); ", cc, (ca + cb) * 1.2, cc <= (ca + cb) * 1.2 ? "met" : "missed"
  most = pa > pb ? pa : pb
  printf "memory: (c) %.1f MiB against max((a), (b)) = %.1f MiB (%s).\n", pc / 1024, most / 1024,
         pc <= most ? "met" : "missed"
}'
