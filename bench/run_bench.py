#!/usr/bin/python3
"""Runs quorvel-batch and its peers side by side on the benchmark corpora and writes a Markdown table
of medians (wall time, peak memory, ratios to quorvel-batch, size of the working store's grams
table) and a plot of time and memory against corpus size. bench/run_all.sh calls it; run it
directly to pick cases or corpora.

    run_bench.py --batch QUORVEL_BATCH [--filters BENCH_FILTERS] [--corpora DIR] [--runs N]
                 [--cases trigrams,p35,inner24,breakdown] [--only-corpora kjv,kjv_x4,...]
                 [--peer-memory-gb G] [--peer-timeout S] [--out results.md] [--plot scaling.png]

Each measurement runs the command under /usr/bin/time -f '%e %M' (package time): the elapsed wall
time and the peak resident memory of the largest process. Peers run under a memory limit and a
time limit; a peer that exceeds one is shown as such, not retried, and not run on the larger
corpora of that case.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's Python, which sees python3-nltk and python3-h5py
TOKEN = re.compile(r"[^\W_]+")

CORPORA = ["fortunes", "kjv", "kjv_x4", "kjv_x8", "kjv_x16"]
# name, title, options shared by quorvel-batch and peer_python.py, peers, corpora
CASES = [
    ("trigrams", "Trigrams, no open slots", [], ["python", "nltk", "unix"], CORPORA),
    ("p35", "Lengths 3 to 5, two open slots", ["--max-length", "5", "--open-slots", "2"], ["python"], CORPORA),
    ("inner24", "Lengths 2 to 4, one inner open slot",
     ["--min-length", "2", "--max-length", "4", "--open-slots", "1", "--inner-slots"], ["python"], CORPORA),
    ("breakdown", "Break-down of \"the * of the\" (length 4, one open slot; the whole run included)",
     ["--min-length", "4", "--max-length", "4", "--open-slots", "1", "--breakdown", "the * of the"], ["python"],
     [c for c in CORPORA if c.startswith("kjv")]),
]
TOOL_NAMES = {
    "quorvel": "quorvel-batch",
    "python": "Python (dict of counters)",
    "nltk": "NLTK (ngrams + FreqDist)",
    "unix": "tr | sort | uniq -c",
}


def count_tokens(folder):
    tokens = 0
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".txt", ".TXT")):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        tokens += len(TOKEN.findall(line.lower()))
    return tokens


def limits(memory_bytes):
    def apply():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))
    return apply


def measure(command, timeout, memory_bytes=None):
    """One run: (seconds, peak MB, None) or (None, None, reason)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as timing:
        try:
            done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing.name] + command,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout,
                                  preexec_fn=limits(memory_bytes) if memory_bytes else None)
        except subprocess.TimeoutExpired:
            return None, None, f"over {timeout} s"
        text = timing.read().split()
        error = done.stderr.decode("utf-8", "replace")
        if done.returncode != 0:
            if "MemoryError" in error or "Cannot allocate memory" in error or "memory exhausted" in error \
                    or done.returncode in (-9, 137):
                return None, None, "out of memory"
            last = error.strip().splitlines()[-1:] or [f"exit status {done.returncode}"]
            return None, None, "failed: " + last[0][:80]
        return float(text[-2]), int(text[-1]) / 1024.0, None


def output_rows(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f) - 1
    except OSError:
        return None


def differing_rows(ours, theirs):
    """How many rows one output has that the other lacks (order aside); None when not comparable."""
    try:
        with open(ours, encoding="utf-8") as a, open(theirs, encoding="utf-8") as b:
            mine, other = set(a.read().splitlines()[1:]), set(b.read().splitlines()[1:])
    except OSError:
        return None
    return len(mine ^ other)


def grams_storage_mb(h5_path):
    try:
        import h5py
        with h5py.File(h5_path, "r") as f:
            if "grams" not in f:
                return None
            return f["grams"].id.get_storage_size() / 1e6
    except Exception:  # noqa: BLE001 - a missing h5py or an odd file only costs the column
        return None


def command_for(tool, case_options, corpus, output, work, args):
    if tool == "quorvel":
        return [args.batch, "--quiet", "--work-dir", work, "--output", output] + case_options + [corpus]
    if tool == "python":
        return [PYTHON, os.path.join(HERE, "peer_python.py"), "--output", output] + case_options + [corpus]
    if tool == "nltk":
        return [PYTHON, os.path.join(HERE, "peer_nltk.py"), "--output", output] + case_options + [corpus]
    if tool == "unix":
        return ["sh", os.path.join(HERE, "peer_unix.sh"), output, corpus]
    raise ValueError(tool)


def fmt(value, digits=2):
    return "–" if value is None else f"{value:.{digits}f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--batch", required=True, help="the quorvel-batch executable")
    ap.add_argument("--filters", help="the bench_filters executable (Apply Filters)")
    ap.add_argument("--corpora", default=os.path.join(HERE, "corpora"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cases", default=",".join(c[0] for c in CASES))
    ap.add_argument("--only-corpora", default=",".join(CORPORA))
    ap.add_argument("--peer-memory-gb", type=float, default=16.0)
    ap.add_argument("--peer-timeout", type=int, default=1800)
    ap.add_argument("--work", default=os.path.join(HERE, "work"))
    ap.add_argument("--out", default=os.path.join(HERE, "results.md"))
    ap.add_argument("--plot", default=os.path.join(HERE, "scaling.png"))
    ap.add_argument("--report-only", action="store_true",
                    help="write the report and the plot again from the last run's WORK/results.json")
    args = ap.parse_args()
    if args.report_only:
        with open(os.path.join(args.work, "results.json")) as f:
            saved = json.load(f)
        plot(args, saved["results"], saved["tokens"])
        write_report(args, saved["results"], saved["tokens"], saved.get("filters"))
        return

    args.batch = os.path.abspath(args.batch)
    wanted_cases = args.cases.split(",")
    wanted_corpora = args.only_corpora.split(",")
    peer_memory = int(args.peer_memory_gb * 2**30)
    os.makedirs(args.work, exist_ok=True)

    tokens = {}
    for corpus in wanted_corpora:
        folder = os.path.join(args.corpora, corpus)
        if not os.path.isdir(folder):
            sys.exit(f"{folder} is missing: run bench/prepare.sh first")
        tokens[corpus] = count_tokens(folder)
        print(f"{corpus}: {tokens[corpus]} tokens", flush=True)

    results = []  # dicts: case, corpus, tool, wall, mem, note, grams, rows
    filters_table = None
    for name, title, options, peers, corpora in CASES:
        if name not in wanted_cases:
            continue
        given_up = set()
        for corpus in [c for c in corpora if c in wanted_corpora]:
            folder = os.path.join(args.corpora, corpus)
            reference = os.path.join(args.work, f"{name}_{corpus}_quorvel.tsv")
            for tool in ["quorvel"] + peers:
                row = {"case": name, "corpus": corpus, "tool": tool, "wall": None, "mem": None, "note": "",
                       "grams": None, "rows": None, "differ": None}
                results.append(row)
                if tool in given_up:
                    row["note"] = "not run (failed on a smaller corpus)"
                    continue
                work = os.path.join(args.work, f"{name}_{corpus}")
                output = os.path.join(args.work, f"{name}_{corpus}_{tool}.tsv")
                command = command_for(tool, options, folder, output, work, args)
                walls, mems = [], []
                for run in range(args.runs):
                    if tool == "quorvel":
                        shutil.rmtree(work, ignore_errors=True)
                        wall, mem, problem = measure(command, None)
                    else:
                        wall, mem, problem = measure(command, args.peer_timeout, peer_memory)
                    print(f"{name} {corpus} {tool} run {run + 1}: "
                          f"{problem or f'{wall:.2f} s, {mem:.0f} MB'}", flush=True)
                    if problem:
                        row["note"] = problem
                        given_up.add(tool)
                        break
                    walls.append(wall)
                    mems.append(mem)
                if walls and not row["note"]:
                    row["wall"] = statistics.median(walls)
                    row["mem"] = statistics.median(mems)
                    row["rows"] = output_rows(output)
                    if tool in ("python", "nltk"):
                        row["differ"] = differing_rows(reference, output)
                if tool == "quorvel" and row["wall"] is not None:
                    row["grams"] = grams_storage_mb(os.path.join(work, "h5_db.h5"))
                    if name == "p35" and corpus == "kjv" and args.filters:
                        filters_table = subprocess.run(
                            [args.filters, work, "--open-slots", "2", "--runs", str(args.runs)],
                            capture_output=True, text=True).stdout.strip()
                    shutil.rmtree(work, ignore_errors=True)
                if tool != "quorvel" and os.path.exists(output):
                    os.remove(output)
            # quorvel-batch's output stays until the peers have been compared with it.
            if os.path.exists(reference):
                os.remove(reference)

    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump({"tokens": tokens, "results": results, "filters": filters_table}, f, indent=1)
    plot(args, results, tokens)
    write_report(args, results, tokens, filters_table)


def versions(args):
    facts = []
    try:
        facts.append(subprocess.run([args.batch, "--version"], capture_output=True, text=True).stdout.strip())
    except OSError:
        pass
    facts.append("Python " + subprocess.run([PYTHON, "-c", "import sys; print(sys.version.split()[0])"],
                                            capture_output=True, text=True).stdout.strip())
    nltk = subprocess.run([PYTHON, "-c", "import nltk; print(nltk.__version__)"], capture_output=True, text=True)
    if nltk.returncode == 0:
        facts.append("NLTK " + nltk.stdout.strip())
    try:
        commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True).stdout.strip()
        if commit:
            facts.append("commit " + commit)
    except OSError:
        pass
    return ", ".join(facts)


def write_report(args, results, tokens, filters_table):
    memory_gb = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    lines = [
        "# Benchmark results",
        "",
        f"Written by `bench/run_all.sh` on {datetime.date.today().isoformat()}: {platform.system()} "
        f"{platform.release()}, {os.cpu_count()} cores, {memory_gb:.0f} GB memory; {versions(args)}.",
        "",
        f"Medians of {args.runs} runs. Wall time in seconds and peak resident memory in MB, from "
        "`/usr/bin/time -f '%e %M'`; \"× quorvel\" is the peer's median divided by quorvel-batch's. "
        "\"grams on disk\" is the storage of the working store's `grams` table after the run. \"rows\" counts "
        "the output's rows; the last column counts the rows that a peer's output and quorvel-batch's do not "
        "share, order aside (the Unix pipeline writes another format, without range, and splits words at "
        "letters outside ASCII; a frame text longer than the working store's 128-byte field is kept cut by "
        "quorvel-batch, whole by the peers). "
        f"Peers run with at most {args.peer_memory_gb:g} GB of address space and {args.peer_timeout} s per run.",
        "",
    ]
    by_key = {(r["case"], r["corpus"], r["tool"]): r for r in results}
    for name, title, options, _, _ in CASES:
        rows = [r for r in results if r["case"] == name]
        if not rows:
            continue
        shown = " ".join(options)
        lines += [f"## {title}", "", f"Options: `{shown or '(defaults)'}`", "",
                  "| corpus | tokens | tool | wall (s) | peak memory (MB) | time × quorvel | memory × quorvel "
                  "| grams on disk (MB) | rows | rows differing from quorvel's |",
                  "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
        for r in rows:
            base = by_key.get((name, r["corpus"], "quorvel"))
            ratio_t = ratio_m = None
            if r["tool"] != "quorvel" and base and base["wall"] and r["wall"] is not None:
                ratio_t = r["wall"] / base["wall"]
                ratio_m = r["mem"] / base["mem"]
            wall = fmt(r["wall"]) if r["wall"] is not None else r["note"]
            peer = r["tool"] != "quorvel"
            cells = [r["corpus"], f"{tokens[r['corpus']]:,}", TOOL_NAMES[r["tool"]], wall, fmt(r["mem"], 0),
                     fmt(ratio_t, 1) if peer else "", fmt(ratio_m, 1) if peer else "",
                     "" if peer else fmt(r["grams"], 0), "" if r["rows"] is None else f"{r['rows']:,}",
                     "" if r["differ"] is None else f"{r['differ']:,}"]
            lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
        lines.append("")
    if filters_table:
        lines += ["## Apply Filters", "",
                  "The re-copy of the frame results into the results database under a new minimum frequency "
                  "(`bench_filters`), on the working store of the KJV run with lengths 3 to 5 and two open slots:",
                  "", filters_table, ""]
    if os.path.exists(args.plot):
        lines += ["## Scaling", "", f"![time and memory against corpus size]({os.path.basename(args.plot)})", ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.out}")


def plot(args, results, tokens):
    series = {}
    for r in results:
        if r["case"] in ("trigrams", "p35") and r["wall"] is not None and r["corpus"].startswith("kjv"):
            key = f"{TOOL_NAMES[r['tool']]}, {'trigrams' if r['case'] == 'trigrams' else '3-5, two slots'}"
            series.setdefault(key, []).append((tokens[r["corpus"]] / 1e6, r["wall"], r["mem"]))
    if not series or not shutil.which("gnuplot"):
        return
    data = os.path.join(args.work, "scaling.dat")
    with open(data, "w") as f:
        for key, points in series.items():
            f.write(f"# {key}\n")
            for x, t, m in sorted(points):
                f.write(f"{x} {t} {m}\n")
            f.write("\n\n")
    plots_t = ", ".join(f"'{data}' index {i} using 1:2 with linespoints title \"{key}\""
                        for i, key in enumerate(series))
    plots_m = ", ".join(f"'{data}' index {i} using 1:3 with linespoints title \"{key}\""
                        for i, key in enumerate(series))
    script = f"""
set terminal pngcairo size 1400,600 font "DejaVu Sans,10"
set output '{args.plot}'
set multiplot layout 1,2 title "quorvel-batch and peers on the KJV and its Markov-generated enlargements"
set logscale xy
set grid
set key bottom right
set xrange [0.5:20]
set xlabel "corpus size (million tokens)"
set ylabel "wall time (s), median"
set title "Time"
plot {plots_t}
set ylabel "peak memory (MB), median"
set title "Memory"
plot {plots_m}
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=False)
    print(f"wrote {args.plot}")


if __name__ == "__main__":
    main()
