#!/usr/bin/python3
"""Generates a larger corpus from a source corpus with a word-level Markov chain of order one, so
that its longer n-grams are new rather than repeats of the source's.

    make_markov.py --factor F [--seed S] SOURCE_FOLDER OUTPUT_FOLDER

The chain's states are the blank-separated words of the source (punctuation attached, case kept);
a line starts with a word that starts a source line, each next word is drawn from the words that
follow the current one in the source, and a line ends after a length drawn from the source's line
lengths (or earlier, at a word that nothing follows). The output has F times the source's words, in
files whose sizes repeat the source files' sizes in turn (66 books give 66 x F files). A fixed seed
gives the same corpus on every machine with the same Python.
"""
import argparse
import os
import random
import re
import sys


def natural_key(name):
    return [int(p) if p.isdigit() else p for p in re.split(r"(\d+)", name)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--factor", type=int, required=True)
    ap.add_argument("--seed", type=int, default=2024)
    ap.add_argument("source")
    ap.add_argument("output")
    args = ap.parse_args()

    names = sorted((n for n in os.listdir(args.source) if n.endswith(".txt")), key=natural_key)
    if not names:
        sys.exit(f"no .txt files in {args.source}")
    successors = {}
    starts = []
    line_lengths = []
    file_sizes = []
    for name in names:
        size = 0
        with open(os.path.join(args.source, name), encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if not words:
                    continue
                starts.append(words[0])
                line_lengths.append(len(words))
                size += len(words)
                for a, b in zip(words, words[1:]):
                    successors.setdefault(a, []).append(b)
        file_sizes.append(size)

    rng = random.Random(args.seed)
    choice = rng.choice
    os.makedirs(args.output, exist_ok=True)
    total = 0
    for i in range(len(file_sizes) * args.factor):
        wanted = file_sizes[i % len(file_sizes)]
        lines = []
        written = 0
        while written < wanted:
            length = min(choice(line_lengths), wanted - written)
            word = choice(starts)
            words = [word]
            while len(words) < length:
                nexts = successors.get(word)
                if not nexts:
                    break
                word = choice(nexts)
                words.append(word)
            lines.append(" ".join(words))
            written += len(words)
        with open(os.path.join(args.output, f"book{i + 1}.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
        total += written
    print(f"{len(file_sizes) * args.factor} files, {total} words, in {args.output}")


if __name__ == "__main__":
    main()
