#!/usr/bin/python3
"""How quorvel-batch grows with the corpus: for each corpus folder, one run (or the median of several)
of quorvel-batch with the same options, run as a linguist runs it (no --work-dir: its working files go
into a temporary folder), its wall time, peak resident memory and peak disk (the temporary folder and
every other temporary file together, also those it holds open after removing them, sampled twice a
second), per token too. Writes a
Markdown table and, when gnuplot is there, a plot of the three against the number of tokens.

    bench_growth.py --batch QUORVEL_BATCH [--options "--max-length 5 --open-slots 2"] [--runs N]
                    [--work DIR] [--out growth.md] [--plot growth.png] [--points points.json]
                    [CORPUS_FOLDER...]

With --points, the figures are kept in a JSON file as well: a corpus measured again replaces its earlier
figures, and the table and the plot show every corpus of the file (so a run of hours, the ×128 corpus,
need not be repeated to redraw the plot after a run of the others). Without corpus folders, the table
and the plot are made from the file alone.

The token count N is the one quorvel-batch's run manifest gives. Each run gets an empty folder in DIR
(default: a new folder under /tmp) as its TMPDIR, which is removed afterwards.
"""
import argparse
import json
import os
import shlex
import shutil
import stat
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def deleted_open_bytes(root_pid):
    """Bytes of the files that the process root_pid and its descendants hold open after removing them
    (sort runs, SQLite's temporary files): they take disk but no folder shows them."""
    total, seen, pids = 0, set(), [root_pid]
    while pids:
        pid = pids.pop()
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                pids += [int(child) for child in f.read().split()]
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            path = f"/proc/{pid}/fd/{fd}"
            try:
                if not os.readlink(path).endswith(" (deleted)"):
                    continue
                info = os.stat(path)
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode) and (info.st_dev, info.st_ino) not in seen:
                seen.add((info.st_dev, info.st_ino))
                total += info.st_blocks * 512
    return total


def disk_bytes(folder):
    """Bytes the files under folder take on disk (allocated blocks)."""
    total = 0
    for root, dirs, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_blocks * 512
            except OSError:
                pass  # removed while we looked
    return total


class DiskSampler(threading.Thread):
    def __init__(self, folder, pid, interval=0.5):
        super().__init__(daemon=True)
        self.folder, self.pid, self.interval, self.peak = folder, pid, interval, 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, disk_bytes(self.folder) + deleted_open_bytes(self.pid))
            self.stop.wait(self.interval)


def one_run(batch, options, corpus, work):
    """(seconds, peak MiB, peak disk bytes, tokens, rows) of one run in an empty folder under work."""
    folder = tempfile.mkdtemp(prefix="growth-", dir=work)
    temporary = os.path.join(folder, "tmp")
    os.makedirs(temporary)
    manifest = os.path.join(work, "manifest.json")
    output = os.path.join(work, "rows.tsv")
    env = dict(os.environ, TMPDIR=temporary)
    command = ["/usr/bin/time", "-f", "%e %M", batch, "--quiet", *options, "--manifest", manifest,
               "--output", output, corpus]
    run = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    sampler = DiskSampler(folder, run.pid)
    sampler.start()
    try:
        _, errors = run.communicate()
    finally:
        sampler.stop.set()
        sampler.join()
        shutil.rmtree(folder, ignore_errors=True)
    if run.returncode != 0:
        sys.exit(f"quorvel-batch failed on {corpus}:\n{errors}")
    seconds, kib = errors.strip().splitlines()[-1].split()
    with open(manifest, encoding="utf-8") as f:
        tokens = json.load(f)["corpus_tokens"]
    with open(output, "rb") as f:
        rows = sum(1 for _ in f) - 1
    return float(seconds), int(kib) / 1024, sampler.peak, tokens, rows


def plot(points, path, title):
    if not shutil.which("gnuplot"):
        print("gnuplot is missing: no plot", file=sys.stderr)
        return
    data = path + ".dat"
    with open(data, "w") as f:
        for p in points:
            f.write(f"{p['tokens'] / 1e6} {p['wall']} {p['mem']} {p['disk'] / 2**20}\n")
    script = f"""
set terminal pngcairo size 1500,500 font "DejaVu Sans,10"
set output '{path}'
set multiplot layout 1,3 title "{title}"
set logscale xy
set grid
set key off
set xlabel "corpus size (million tokens)"
set title "Time"
set ylabel "wall time (s)"
plot '{data}' using 1:2 with linespoints pt 7
set title "Memory"
set ylabel "peak resident memory (MiB)"
plot '{data}' using 1:3 with linespoints pt 7
set title "Disk"
set ylabel "peak disk (MiB)"
plot '{data}' using 1:4 with linespoints pt 7
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=False)
    os.remove(data)
    print(f"wrote {path}", file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--batch", required=True)
    ap.add_argument("--options", default="--max-length 5 --open-slots 2")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--work", default=None)
    ap.add_argument("--out", default=None)
    ap.add_argument("--plot", default=None)
    ap.add_argument("--points", default=None)
    ap.add_argument("corpora", nargs="*")
    args = ap.parse_args()
    options = shlex.split(args.options)
    work = args.work or tempfile.mkdtemp(prefix="bench-growth-")
    os.makedirs(work, exist_ok=True)
    points = []
    for corpus in args.corpora:
        runs = [one_run(args.batch, options, corpus, work) for _ in range(args.runs)]
        wall = statistics.median(r[0] for r in runs)
        point = {"corpus": os.path.basename(os.path.normpath(corpus)), "wall": wall,
                 "mem": statistics.median(r[1] for r in runs), "disk": statistics.median(r[2] for r in runs),
                 "tokens": runs[0][3], "rows": runs[0][4]}
        points.append(point)
        print(f"{point['corpus']}: {wall:.1f} s, {point['mem']:.0f} MiB, {point['disk'] / 1e9:.2f} GB", file=sys.stderr)
    if args.points:
        kept = []
        if os.path.exists(args.points):
            with open(args.points, encoding="utf-8") as f:
                kept = json.load(f)
        measured = {p["corpus"] for p in points}
        points = sorted([p for p in kept if p["corpus"] not in measured] + points, key=lambda p: p["tokens"])
        with open(args.points, "w", encoding="utf-8") as f:
            json.dump(points, f, indent=1)
    if not points:
        sys.exit("no corpus folders and no --points file with figures")
    lines = [f"quorvel-batch `{args.options}`, {args.runs} run(s) each (median) of the corpora measured now", "",
             "| corpus | tokens | result rows | wall (s) | µs per token | peak memory (MiB) "
             "| peak disk (GB) | disk per token (bytes) |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for p in points:
        lines.append(f"| {p['corpus']} | {p['tokens']:,} | {p['rows']:,} | {p['wall']:.1f} "
                     f"| {p['wall'] / p['tokens'] * 1e6:.1f} | {p['mem']:.0f} | {p['disk'] / 1e9:.2f} "
                     f"| {p['disk'] / p['tokens']:.0f} |")
    table = "\n".join(lines) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(table)
    print(table)
    if args.plot:
        plot(points, args.plot, f"quorvel-batch {args.options}: growth with the corpus")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
