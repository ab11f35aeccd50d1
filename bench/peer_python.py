#!/usr/bin/python3
"""A straightforward Python n-gram / p-frame counter, written the way a linguist would script it:
one dictionary entry per frame holding its frequency, the set of files it occurs in and one
collections.Counter of fillers per open slot. It is the benchmark's reference peer for quorvel-batch.

    peer_python.py [--min-length N] [--max-length N] [--open-slots K] [--inner-slots]
                   [--case-sensitive] [--min-freq N] [--min-range N] [--limit N]
                   [--breakdown FRAME] [--output FILE] PATH...

Tokens follow quorvel's default rules as far as the re module allows: each line is lower-cased with
str.lower() (unless --case-sensitive) and the tokens are the runs of letters and digits,
[^\\W_]+. Frames never span two files. Per frame: freq, doc_freq (number of files) and, per open
slot, the type/token ratio and the normalised entropy of its fillers; p-frames whose every slot
always holds the same word are dropped. Output: tab-separated, header line, rows sorted by freq
(descending, then by frame text), per-slot values rounded to two decimals, -1 for a slot with one
filler type. With --breakdown the output is the frame's fillers per slot instead (slot, gram, freq,
doc_freq), found by a second pass over the corpus.
"""
import argparse
import collections
import itertools
import math
import os
import re
import sys

TOKEN = re.compile(r"[^\W_]+")


def natural_key(path):
    return [int(p) if p.isdigit() else p for p in re.split(r"(\d+)", path)]


def corpus_files(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                files.extend(os.path.join(folder, n) for n in names if n.endswith((".txt", ".TXT")))
        else:
            files.append(path)
    return sorted(set(files), key=natural_key)


def read_tokens(path, case_sensitive):
    tokens = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not case_sensitive:
                line = line.lower()
            tokens.extend(TOKEN.findall(line))
    return tokens


def slot_patterns(n, k, inner):
    patterns = []
    for pattern in itertools.combinations(range(n), k):
        if inner and (0 in pattern or n - 1 in pattern):
            continue
        patterns.append(pattern)
    return patterns


def occurrences(tokens, args):
    """Every (frame text, fillers) of one file."""
    k = args.open_slots
    for n in range(args.min_length, args.max_length + 1):
        patterns = slot_patterns(n, k, args.inner_slots) if k else [()]
        for start in range(len(tokens) - n + 1):
            gram = tokens[start:start + n]
            for pattern in patterns:
                if not pattern:
                    yield " ".join(gram), ()
                    continue
                words = list(gram)
                for i in pattern:
                    words[i] = "*"
                yield " ".join(words), tuple(gram[i] for i in pattern)


def slot_values(counter):
    types = len(counter)
    if types < 2:
        return None
    tokens = sum(counter.values())
    log_types = math.log(types)
    entropy = -sum((c / tokens) * math.log(c / tokens) / log_types for c in counter.values())
    return types / tokens, entropy


def count_frames(files, args):
    frames = {}
    for file_id, path in enumerate(files):
        tokens = read_tokens(path, args.case_sensitive)
        for frame, fillers in occurrences(tokens, args):
            entry = frames.get(frame)
            if entry is None:
                entry = frames[frame] = [0, set(), [collections.Counter() for _ in fillers]]
            entry[0] += 1
            entry[1].add(file_id)
            for slot, filler in enumerate(fillers):
                entry[2][slot][filler] += 1
    return frames


def write_frames(frames, args, out):
    k = args.open_slots
    header = ["gram", "freq", "doc_freq"]
    for slot in range(1, k + 1):
        header += [f"ttr_s{slot}", f"norm_ent_s{slot}"]
    rows = []
    for frame, (freq, files, counters) in frames.items():
        values = [slot_values(c) for c in counters]
        if k and all(v is None for v in values):
            continue  # no slot varies
        if freq < args.min_freq or len(files) < args.min_range:
            continue
        cells = [frame, str(freq), str(len(files))]
        for v in values:
            cells += ["-1", "-1"] if v is None else [repr(round(v[0], 2)), repr(round(v[1], 2))]
        rows.append((-freq, frame, cells))
    rows.sort(key=lambda r: (r[0], r[1]))
    if args.limit is not None:
        rows = rows[:args.limit]
    out.write("\t".join(header) + "\n")
    for _, _, cells in rows:
        out.write("\t".join(cells) + "\n")
    return len(rows)


def breakdown(files, args, out):
    slots = collections.defaultdict(dict)  # slot -> filler -> [count, files]
    for file_id, path in enumerate(files):
        for frame, fillers in occurrences(read_tokens(path, args.case_sensitive), args):
            if frame != args.breakdown:
                continue
            for slot, filler in enumerate(fillers):
                entry = slots[slot].setdefault(filler, [0, set()])
                entry[0] += 1
                entry[1].add(file_id)
    out.write("slot\tgram\tfreq\tdoc_freq\n")
    rows = 0
    for slot in range(args.open_slots):
        items = [(f, c, len(s)) for f, (c, s) in slots[slot].items() if c >= args.min_freq and len(s) >= args.min_range]
        items.sort(key=lambda r: (-r[1], r[0]))
        if args.limit is not None:
            items = items[:args.limit]
        for filler, count, docs in items:
            out.write(f"{slot + 1}\t{filler}\t{count}\t{docs}\n")
        rows += len(items)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--min-length", type=int, default=3)
    ap.add_argument("--max-length", type=int, default=3)
    ap.add_argument("--open-slots", type=int, default=0)
    ap.add_argument("--inner-slots", action="store_true")
    ap.add_argument("--case-sensitive", action="store_true")
    ap.add_argument("--min-freq", type=int, default=1)
    ap.add_argument("--min-range", type=int, default=1)
    ap.add_argument("--limit", type=int)
    ap.add_argument("--breakdown")
    ap.add_argument("--output")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()

    files = corpus_files(args.paths)
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    if args.breakdown is not None:
        rows = breakdown(files, args, out)
    else:
        rows = write_frames(count_frames(files, args), args, out)
    if out is not sys.stdout:
        out.close()
    print(f"{rows} rows", file=sys.stderr)


if __name__ == "__main__":
    main()
