#!/bin/bash
# The speed goals side by side: two builds of quorvel-batch (OLD, NEW) taken in turn on the KJV
# (lengths 3 to 5, two open slots, without and with --work-dir; plain trigrams against the Unix
# pipeline), the window's Start against NEW (tests/quorvel_probe with QUORVEL_PROBE=start), and NEW on
# the New Testament against the Python peer. Each output is compared with cmp. Lines: the job, then
# wall, user and system seconds and peak memory in KiB, from /usr/bin/time.
#
#   bench_speed.sh OLD_BATCH NEW_BATCH PROBE KJV_FOLDER NT_FOLDER WORK_FOLDER [RUNS]
set -u
OLD=${1:?usage: bench_speed.sh OLD_BATCH NEW_BATCH PROBE KJV_FOLDER NT_FOLDER WORK_FOLDER [RUNS]}
NEW=$2
PROBE=$3
KJV=$4
NT=$5
OUT=$6
RUNS=${7:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"
T() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1; }
same() { cmp -s "$1" "$2" && echo "$3: same" || echo "$3: DIFFERENT"; }
opts="--quiet --max-length 5 --open-slots 2"

echo "## KJV, no --work-dir"
for i in $(seq "$RUNS"); do
  echo "old $(T "$OLD" $opts "$KJV" --output "$OUT/kjv_old.tsv")"
  echo "new $(T "$NEW" $opts "$KJV" --output "$OUT/kjv_new.tsv")"
done
same "$OUT/kjv_old.tsv" "$OUT/kjv_new.tsv" kjv
echo "## KJV, --work-dir"
for i in $(seq "$RUNS"); do
  rm -rf "$OUT/wo" "$OUT/wn"
  echo "old $(T "$OLD" $opts "$KJV" --work-dir "$OUT/wo" --output "$OUT/kjvw_old.tsv")"
  echo "new $(T "$NEW" $opts "$KJV" --work-dir "$OUT/wn" --output "$OUT/kjvw_new.tsv")"
done
rm -rf "$OUT/wo" "$OUT/wn"
same "$OUT/kjvw_old.tsv" "$OUT/kjvw_new.tsv" "kjv --work-dir"
echo "## the window's Start (indexing, Start) and quorvel-batch"
files=$(ls -d "$KJV"/* | sort -V | tr '\n' ':' | sed 's/:$//')
for i in $(seq "$RUNS"); do
  rm -rf "$OUT/probe" && mkdir -p "$OUT/probe/home"
  echo "window $(QUORVEL_PROBE=start QUORVEL_PROBE_FILES=$files QUORVEL_PROBE_WORKING_PATH=$OUT/probe \
    HOME=$OUT/probe/home QT_QPA_PLATFORM=offscreen "$PROBE" 2>/dev/null | grep -v status | tr '\n' ' ')"
  echo "batch $(T "$NEW" $opts "$KJV" --output "$OUT/kjv_new.tsv")"
done
rm -rf "$OUT/probe"
echo "## New Testament against the Python peer"
for i in $(seq "$RUNS"); do
  echo "new $(T "$NEW" $opts "$NT" --output "$OUT/nt_new.tsv")"
  echo "peer $(T python3 "$HERE/peer_python.py" --max-length 5 --open-slots 2 "$NT" --output "$OUT/nt_peer.tsv")"
done
same "$OUT/nt_new.tsv" "$OUT/nt_peer.tsv" "nt against the peer"
echo "## KJV trigrams against the Unix pipeline"
for i in $(seq "$RUNS"); do
  echo "new $(T "$NEW" --quiet "$KJV" --output "$OUT/tri_new.tsv")"
  echo "unix $(T sh "$HERE/peer_unix.sh" "$OUT/tri_unix.txt" "$KJV")"
done
