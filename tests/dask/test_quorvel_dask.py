#!/usr/bin/python3
# quorvel-dask on a local Dask cluster of two worker processes: the bytes it writes against
# quorvel-batch's for the same options, split into 1, 2 and 4 partitions; a worker killed while its
# task's engine runs; a task's quorvel-batch killed; Ctrl-C; options refused before any task runs; a
# task that fails on bad input; a scheduler that cannot be reached.
# Environment: QUORVEL_DASK (the command, beside its quorvel-batch), QUORVEL_TEST_DATA.
import functools
import importlib.machinery
import importlib.util
import io
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

DASK = os.environ["QUORVEL_DASK"]
BATCH = os.path.join(os.path.dirname(DASK), "quorvel-batch")
CORPUS = os.path.join(os.environ["QUORVEL_TEST_DATA"], "batch", "corpus")
REFERENCE = os.path.join(os.environ["QUORVEL_TEST_DATA"], "batch", "frames")


def load_command():
    loader = importlib.machinery.SourceFileLoader("quorvel_dask", DASK)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("quorvel_dask", loader))
    loader.exec_module(module)
    sys.modules["quorvel_dask"] = module
    # The workers cannot import the command by name: its functions travel by value.
    import cloudpickle
    cloudpickle.register_pickle_by_value(module)
    return module


quorvel_dask = load_command()


def batch_help():
    return subprocess.run([BATCH, "--help"], stdout=subprocess.PIPE, text=True).stdout


# (name, options): each run with 1, 2 and 4 partitions against quorvel-batch.
CASES = [
    ("no slot", []),
    ("one slot", ["--open-slots", "1"]),
    ("two slots, lengths 2 to 4", ["--min-length", "2", "--max-length", "4", "--open-slots", "2",
                                   "--sort", "alphabetical"]),
    ("filters, sort and limit", ["--open-slots", "1", "--min-freq", "2", "--sort", "doc_freq", "--limit", "5"]),
    ("break-down", ["--open-slots", "1", "--breakdown", "* and the"]),
    ("break-down, two slots", ["--max-length", "4", "--open-slots", "2", "--breakdown", "* the * of"]),
    ("csv", ["--open-slots", "1", "--format", "csv"]),
    ("csv break-down, options with =", ["--open-slots=1", "--format=csv", "--breakdown=* and the"]),
    ("reference", ["--open-slots", "1", "--reference", REFERENCE]),
    ("reference, minimum |ll|, sorted by ll", ["--max-length", "4", "--open-slots", "1", "--min-ll", "2", "--sort",
                                               "ll", "--reference=" + REFERENCE]),
    ("reference, break-down", ["--max-length", "4", "--open-slots", "1", "--breakdown", "in the *", "--reference",
                               REFERENCE]),
]
if "--measures" in batch_help():
    CASES += [("measures", ["--open-slots", "1", "--measures"]),
              ("measures, break-down", ["--open-slots", "1", "--measures", "--breakdown", "* and the"])]


def kill_worker_once(marker, batch, args, index, count):
    """The task of share 1, the first time: starts its quorvel-batch and kills its own worker under
    it. Dask runs the task again on a worker that lives."""
    if index == 0 and not os.path.exists(marker):
        open(marker, "w").close()
        subprocess.Popen(quorvel_dask.share_command(batch, args, index, count), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=quorvel_dask.end_with_parent)
        os.kill(os.getpid(), signal.SIGKILL)
    return quorvel_dask.run_share(batch, args, index, count)


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def share_program(path, share_text):
    """A stand-in for quorvel-batch that runs share_text (sh) for a share's run and is quorvel-batch
    for everything else (its option list, the check, the merge)."""
    return write_program(path, '#!/bin/sh\ncase " $* " in *" --share="*) %s ;; esac\nexec "%s" "$@"\n'
                         % (share_text, BATCH))


def kill_second_share(killer, batch, args, index, count):
    """Share 2's task runs the stand-in killer instead of quorvel-batch."""
    return quorvel_dask.run_share(killer if index == 1 else batch, args, index, count)


def gone(pid):
    """Whether process pid has ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class TestQuorvelDask(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        from distributed import Client, LocalCluster
        import logging
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                   silence_logs=logging.CRITICAL)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tst_quorvel_dask-")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def expected(self, options):
        out = self.path("expected.txt")
        done = subprocess.run([BATCH, "--quiet", "--output", out] + options + [CORPUS])
        self.assertEqual(done.returncode, 0)
        with open(out, "rb") as f:
            return f.read()

    def split_run(self, options, partitions, task=None):
        out = self.path("got-%d.txt" % partitions)
        status = quorvel_dask.run(["--quiet", "--partitions", str(partitions), "--output", out] + options +
                                  [CORPUS], client=self.client, task=task)
        with open(out, "rb") as f:
            return status, f.read()

    def test_same_rows_as_quorvel_batch(self):
        for name, options in CASES:
            expected = self.expected(options)
            self.assertGreater(expected.count(b"\n"), 2, name)  # rows, not a header alone
            for partitions in (1, 2, 4):
                with self.subTest(case=name, partitions=partitions):
                    self.assertEqual(self.split_run(options, partitions), (0, expected))

    def test_xlsx(self):
        # The workbook's sheets and strings as quorvel-batch writes them (its creation time aside).
        import zipfile
        options = ["--open-slots", "1", "--format", "xlsx"]
        self.expected(options)
        for form in (["--format", "xlsx"], ["--format=xlsx"]):
            with self.subTest(form=form):
                status, _ = self.split_run(["--open-slots", "1"] + form, 2)
                self.assertEqual(status, 0)
                with zipfile.ZipFile(self.path("expected.txt")) as want, \
                        zipfile.ZipFile(self.path("got-2.txt")) as got:
                    self.assertEqual(got.namelist(), want.namelist())
                    for name in want.namelist():
                        if name != "docProps/core.xml":
                            self.assertEqual(got.read(name), want.read(name), name)

    def test_killed_share(self):
        # A share's quorvel-batch killed: one line naming the share and what to do, exit 1, nothing
        # written, and the task's temporary folder removed.
        record = self.path("tmpdir")
        killer = write_program(self.path("killer"), '#!/bin/sh\nmkdir "$TMPDIR/quorvel-batch-x"\n'
                               'echo "$TMPDIR" > "%s"\nkill -KILL $$\n' % record)
        out = self.path("out.txt")
        error = io.BytesIO()
        stderr, sys.stderr = sys.stderr, io.TextIOWrapper(error)
        try:
            status = quorvel_dask.run(["--quiet", "--partitions", "3", "--output", out, CORPUS], client=self.client,
                                      task=functools.partial(kill_second_share, killer))
        finally:
            sys.stderr.flush()
            sys.stderr.detach()
            sys.stderr = stderr
        message = error.getvalue().decode()
        self.assertEqual(status, 1, message)
        self.assertEqual(message.count("\n"), 1, message)
        self.assertIn("quorvel-dask: share 2 of 3 failed: its quorvel-batch was ended by SIGKILL", message)
        self.assertIn("run again", message)
        with open(record) as f:
            self.assertFalse(os.path.exists(f.read().strip()))
        self.assertFalse(os.path.exists(out))

    def test_interrupted(self):
        # Ctrl-C while a share runs: one line, exit 130, and the share's process ended, on a local
        # cluster (the terminal signals the whole group) and on a running one (the driver alone).
        table = [("local cluster", ["--workers", "1"], os.killpg),
                 ("scheduler", ["--scheduler", self.cluster.scheduler_address], os.kill)]
        for name, cluster, send in table:
            with self.subTest(case=name):
                marker = self.path("share-pid")
                sleeper = share_program(self.path("sleeper"), 'echo $$ > "%s.new"; mv "%s.new" "%s"; exec %s -c '
                                        '"import signal, time; signal.signal(signal.SIGINT, signal.SIG_IGN); '
                                        'time.sleep(600)"' % (marker, marker, marker, sys.executable))
                out = self.path("out.txt")
                driver = subprocess.Popen([DASK, "--partitions", "1", "--batch-program", sleeper, "--output", out] +
                                          cluster + [CORPUS], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          start_new_session=True)
                while not os.path.exists(marker) and driver.poll() is None:
                    time.sleep(0.1)
                self.assertIsNone(driver.poll(), driver.stderr.read() if driver.poll() is not None else "")
                with open(marker) as f:
                    share = int(f.read())
                os.remove(marker)
                send(driver.pid, signal.SIGINT)
                _, err = driver.communicate(timeout=120)
                self.assertEqual(driver.returncode, 130, err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertIn(b"quorvel-dask: interrupted", err)
                for _ in range(600):  # the cancelled task ends its process within a few polls
                    if gone(share):
                        break
                    time.sleep(0.1)
                self.assertTrue(gone(share), name)
                self.assertFalse(os.path.exists(out))

    def test_reference_paths_for_the_workers(self):
        # A worker may run elsewhere: every --reference reaches it as an absolute path.
        options = [("reference", "ref"), ("open-slots", "1"), ("reference", "/data/more")]
        args, _ = quorvel_dask.share_arguments(options, ["corpus"], 0, 2)
        self.assertEqual(args, ["--reference=" + os.path.abspath("ref"), "--open-slots=1", "--reference=/data/more"])

    def test_killed_worker(self):
        options = ["--max-length", "4", "--open-slots", "2"]
        task = functools.partial(kill_worker_once, self.path("killed"))
        self.assertEqual(self.split_run(options, 4, task), (0, self.expected(options)))
        self.assertTrue(os.path.exists(self.path("killed")))

    def command(self, args, timeout=120):
        return subprocess.run([DASK] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def test_command_line(self):
        # A local cluster of its own; the rows and the counts line as quorvel-batch gives them.
        options = ["--open-slots", "1", "--sort", "alphabetical"]
        got = self.command(["--workers", "2", "--partitions", "3"] + options + [CORPUS])
        want = subprocess.run([BATCH] + options + [CORPUS], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, want.stdout, want.stderr))

    def test_refused_before_any_share(self):
        # (arguments, exit status, words of the message, its lines): refused before any share runs,
        # the output file left as it was. A usage error adds the line that points to --help.
        log = self.path("shares")
        recorder = share_program(self.path("recorder"), 'echo run >> "%s"' % log)
        table = [
            (["--concordance", "in the *"], 2, b"--concordance cannot be run by quorvel-dask", 2),
            (["--concordance=in the *", "--context", "9"], 2, b"--concordance cannot be run by quorvel-dask", 2),
            (["--dispersion", "in the *"], 2, b"--dispersion cannot be run by quorvel-dask", 2),
            (["--cutoffs"], 2, b"--cutoffs cannot be run by quorvel-dask", 2),
            (["--manifest", self.path("m.json")], 2, b"--manifest cannot be run by quorvel-dask", 2),
            (["--manifest=" + self.path("m.json")], 2, b"--manifest cannot be run by quorvel-dask", 2),
            (["--list-options"], 2, b"run quorvel-batch --list-options", 2),
            (["--share", "1/2"], 2, b"--share is set by quorvel-dask", 2),
            (["--format", "xlsx", "--output", "-"], 2, b"--format xlsx needs --output FILE", 2),
            (["--format", "pdf"], 2, b'--format must be tsv, csv or xlsx, not "pdf"', 2),
            (["--output", self.path("no-folder/out.txt")], 1, b"No such file or directory", 1),
            (["--output", self.folder.name], 1, b"it is a folder", 1),
            (["--batch-program", self.path("nothing")], 2, b"no such file; give the path of quorvel-batch", 1),
            (["--batch-program", "/bin/true"], 2, b'"/bin/true" does not list its options', 1),
        ]
        out = self.path("out.txt")
        for args, status, words, lines in table:
            with self.subTest(args=args):
                with open(out, "w") as f:
                    f.write("kept\n")
                done = self.command(["--workers", "1", "--output", out, "--batch-program", recorder] + args + [CORPUS])
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), lines, done.stderr)
                self.assertNotIn(b"Traceback", done.stderr)
                self.assertFalse(os.path.exists(log))
                with open(out) as f:
                    self.assertEqual(f.read(), "kept\n")

    def test_bad_input(self):
        # (arguments, exit status, words of the message): nothing is written to --output.
        missing = os.path.join(self.folder.name, "missing.txt")
        table = [
            # (the unreachable scheduler must be named within 30 s)
            (["--workers", "1", missing], 1, b'cannot read "%s"' % missing.encode()),
            (["--workers", "1", "--reference", missing, CORPUS], 1, b'cannot read "%s"' % missing.encode()),
            (["--workers", "1", "--open-slots", "9", CORPUS], 2, b"--open-slots must be"),
            (["--workers", "0", CORPUS], 2, b"--workers must be a whole number from 1"),
            (["--scheduler", "tcp://127.0.0.1:9", CORPUS], 1,
             b"cannot reach the Dask scheduler at tcp://127.0.0.1:9"),
        ]
        for args, status, words in table:
            with self.subTest(args=args):
                out = self.path("out.txt")
                done = self.command(["--output", out] + args, timeout=30)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(verbosity=2)
