#!/usr/bin/python3
"""quorvel-dask against quorvel-batch on one corpus: the whole run, the run on a local Dask cluster
for each partition count, each share's run alone and the merge alone, with a projection from those
per-share figures to a larger corpus on more machines. Writes a Markdown report to standard output.

    bench_dask.py --batch QUORVEL_BATCH --dask QUORVEL_DASK [--workers 2] [--partitions 2,4]
                  [--runs N] [--project-tokens 1e9] [--project-machines 16] CORPUS_FOLDER

Each measurement runs under /usr/bin/time -f '%e %M' (wall seconds, peak memory of the largest
process); medians of --runs runs. The options are the benchmark's "lengths 3 to 5, two open slots".
Every quorvel-dask output is compared byte for byte with quorvel-batch's.

The projection: a share's run costs a * T + b * T / P seconds for T tokens in P shares (a: what every
share does for the whole corpus, indexing and the walk over every span; b: what the shares divide,
writing, sorting and counting the frames). a is measured as the run of share 1 of 1000, which holds
next to no frames; b as what the whole run (P = 1) takes beyond it. The merge costs m seconds per
result row, and result rows grow with T as measured; m is the merge as quorvel-batch makes it, without
the results database (rows beyond the memory budget are sorted in runs on disk, each line written and
read once more, which the rate measured in memory leaves out). With P = machines, the shares run side by
side: a * T + b * T / P + m * rows(T). The merge through the results database (`--work-dir`) is measured
beside it for comparison.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_bench import count_tokens  # noqa: E402

OPTIONS = ["--max-length", "5", "--open-slots", "2"]


def timed(command, env=None):
    """(wall seconds, peak MiB) of command, which must succeed."""
    with tempfile.NamedTemporaryFile() as report:
        done = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %M"] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        if done.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode()))
        wall, peak = open(report.name).read().split()[-2:]
    return float(wall), int(peak) / 1024.0


def median_of(runs, command):
    results = [timed(command) for _ in range(runs)]
    return statistics.median(r[0] for r in results), statistics.median(r[1] for r in results)


def result_rows(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f) - 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--batch", required=True)
    ap.add_argument("--dask", required=True)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--partitions", default="2,4")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--project-tokens", type=float, default=1e9)
    ap.add_argument("--project-machines", type=int, default=16)
    ap.add_argument("corpus")
    args = ap.parse_args()
    partitions = [int(p) for p in args.partitions.split(",")]
    tokens = count_tokens(args.corpus)
    work = tempfile.mkdtemp(prefix="bench_dask-")
    expected = os.path.join(work, "batch.txt")
    base = [args.batch, "--quiet"] + OPTIONS
    whole = median_of(args.runs, base + ["--output", expected, args.corpus])
    rows = result_rows(expected)
    print("Corpus %s: %d tokens, %d result rows; options %s; medians of %d run(s)\n"
          % (os.path.basename(os.path.normpath(args.corpus)), tokens, rows, " ".join(OPTIONS), args.runs))
    print("| run | wall (s) | peak memory of one process (MiB) | identical rows |")
    print("|---|---|---|---|")
    print("| quorvel-batch | %.1f | %.0f | — |" % whole)
    shares = {}
    for p in partitions:
        got = os.path.join(work, "dask-%d.txt" % p)
        wall, peak = median_of(args.runs, [args.dask, "--quiet", "--workers", str(args.workers), "--partitions",
                                           str(p), "--output", got] + OPTIONS + [args.corpus])
        same = "yes" if filecmp.cmp(expected, got, shallow=False) else "NO"
        print("| quorvel-dask, %d workers, %d partitions | %.1f | %.0f | %s |" % (args.workers, p, wall, peak, same))
    p = max(partitions)
    parts = []
    for i in range(1, p + 1):
        part = os.path.join(work, "share-%d.part" % i)
        shares[i] = median_of(args.runs, base + ["--share", "%d/%d" % (i, p), "--part-output", part, args.corpus])
        parts.append(part)
        print("| share %d of %d alone | %.1f | %.0f | — |" % ((i, p) + shares[i]))
    merged = os.path.join(work, "merged.txt")
    direct = median_of(args.runs, base + ["--output", merged, "--merge-parts"] + parts)
    print("| merge of the %d parts alone | %.1f | %.0f | %s |"
          % (p, direct[0], direct[1], "yes" if filecmp.cmp(expected, merged, shallow=False) else "NO"))
    # The merge through the results database, as a merge with --work-dir makes it, for comparison.
    database = os.path.join(work, "merge-work")
    merge = median_of(args.runs, base + ["--output", merged, "--work-dir", database, "--merge-parts"] + parts)
    shutil.rmtree(database, ignore_errors=True)
    print("| merge of the %d parts alone, through the results database (`--work-dir`) | %.1f | %.0f | %s |"
          % (p, merge[0], merge[1], "yes" if filecmp.cmp(expected, merged, shallow=False) else "NO"))
    part_bytes = sum(os.path.getsize(x) for x in parts)

    tiny = median_of(args.runs, base + ["--share", "1/1000", "--part-output", os.devnull, args.corpus])
    print("| share 1 of 1000 alone (the part every share repeats) | %.1f | %.0f | — |" % tiny)
    a = tiny[0] / tokens
    b = max(0.0, whole[0] / tokens - a)
    m = direct[0] / max(rows, 1)
    t, machines = args.project_tokens, args.project_machines
    projected_rows = rows * t / tokens
    projected = a * t + b * t / machines + m * projected_rows
    print("\nParts: %.1f MB in all (%.0f bytes a result row). Fit: a = %.2f µs and b = %.2f µs a token, "
          "merge %.2f µs a result row (%.2f µs through the results database)."
          % (part_bytes / 1e6, part_bytes / max(rows, 1), a * 1e6, b * 1e6, m * 1e6,
             merge[0] / max(rows, 1) * 1e6))
    print("Projection for %.0f tokens on %d machines (%d shares side by side): %.0f s of shares "
          "(%.0f s whole-corpus part, %.0f s divided part) + %.0f s merge = %.0f s (%.1f h)."
          % (t, machines, machines, a * t + b * t / machines, a * t, b * t / machines, m * projected_rows,
             projected, projected / 3600))


if __name__ == "__main__":
    main()
