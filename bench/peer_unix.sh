#!/bin/sh
# Trigram frequencies with the classic Unix pipeline: tr makes one lower-case token a line, paste
# joins each token with the next two (within one file), sort | uniq -c counts. A benchmark peer of
# quorvel-batch for plain trigrams: frequency only, no range; tr works on bytes, so letters outside
# ASCII split tokens (the KJV is plain ASCII).
#
#   peer_unix.sh OUTPUT_FILE PATH...
set -eu
out=${1:?usage: peer_unix.sh OUTPUT_FILE PATH...}
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
find "$@" -type f \( -name '*.txt' -o -name '*.TXT' \) | sort > "$tmp/files"
while IFS= read -r f; do
  tr '[:upper:]' '[:lower:]' < "$f" | tr -cs '[:alnum:]' '\n' | grep -v '^$' > "$tmp/t1" || true
  tail -n +2 "$tmp/t1" > "$tmp/t2"
  tail -n +3 "$tmp/t1" > "$tmp/t3"
  paste -d ' ' "$tmp/t1" "$tmp/t2" "$tmp/t3" | head -n -2
done < "$tmp/files" | sort | uniq -c | sort -rn > "$out"
