#!/usr/bin/python3
"""Writes a multilingual corpus from Debian's fortune packages (fortunes-de, fortunes-ru): one UTF-8
text file per fortune database, the "%" separator lines left out.

    make_fortunes.py OUTPUT_FOLDER [LANGUAGE...]      (languages: de ru, the default)
"""
import os
import sys

ROOT = "/usr/share/games/fortunes"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    languages = sys.argv[2:] or ["de", "ru"]
    os.makedirs(out, exist_ok=True)
    files = tokens = 0
    for lang in languages:
        folder = os.path.join(ROOT, lang)
        if not os.path.isdir(folder):
            sys.exit(f"{folder} is missing: install fortunes-{lang} (bench/prepare.sh does)")
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            # The databases themselves: no index (.dat), no link (.u8 names the same file).
            if name.endswith(".dat") or os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                continue
            kept = [line for line in text.splitlines() if line.strip() != "%"]
            target = os.path.join(out, f"{lang}_{name}.txt")
            with open(target, "w", encoding="utf-8", newline="\n") as f:
                f.write("\n".join(kept) + "\n")
            files += 1
            tokens += sum(len(line.split()) for line in kept)
    print(f"{files} files, about {tokens} words, in {out}")


if __name__ == "__main__":
    main()
