#!/usr/bin/python3
"""Plain n-grams with NLTK, the way its documentation shows them: nltk.ngrams over each file's tokens
and nltk.FreqDist for the frequency, a second FreqDist over each file's set of n-grams for the range.
A benchmark peer of quorvel-batch for runs without open slots.

    peer_nltk.py [--min-length N] [--max-length N] [--output FILE] PATH...

Tokens as in peer_python.py: str.lower() per line, then [^\\W_]+. Output: gram, freq, doc_freq,
tab-separated with a header line, sorted by freq (descending, then by frame text).
"""
import argparse
import sys

from nltk import FreqDist, ngrams

from peer_python import corpus_files, read_tokens


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--min-length", type=int, default=3)
    ap.add_argument("--max-length", type=int, default=3)
    ap.add_argument("--output")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()

    freq = FreqDist()
    docs = FreqDist()
    for path in corpus_files(args.paths):
        tokens = read_tokens(path, False)
        for n in range(args.min_length, args.max_length + 1):
            grams = list(ngrams(tokens, n))
            freq.update(grams)
            docs.update(set(grams))
    rows = sorted(freq.items(), key=lambda item: (-item[1], item[0]))
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    out.write("gram\tfreq\tdoc_freq\n")
    for gram, count in rows:
        out.write(f"{' '.join(gram)}\t{count}\t{docs[gram]}\n")
    if out is not sys.stdout:
        out.close()
    print(f"{len(rows)} rows", file=sys.stderr)


if __name__ == "__main__":
    main()
