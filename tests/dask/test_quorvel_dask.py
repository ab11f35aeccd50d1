#!/usr/bin/python3
# quorvel-dask on a local Dask cluster of two worker processes: the bytes it writes against
# quorvel-batch's for the same options, split into 1, 2 and 4 partitions; a worker killed while its
# task's engine runs; a task that fails on bad input; a scheduler that cannot be reached.
# Environment: QUORVEL_DASK (the command, beside its quorvel-batch), QUORVEL_TEST_DATA.
import functools
import importlib.machinery
import importlib.util
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import warnings

DASK = os.environ["QUORVEL_DASK"]
BATCH = os.path.join(os.path.dirname(DASK), "quorvel-batch")
CORPUS = os.path.join(os.environ["QUORVEL_TEST_DATA"], "batch", "corpus")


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

    def test_bad_input(self):
        # (arguments, exit status, words of the message): nothing is written to --output.
        missing = os.path.join(self.folder.name, "missing.txt")
        table = [
            # (the unreachable scheduler must be named within 30 s)
            (["--workers", "1", missing], 1, b'cannot read "%s"' % missing.encode()),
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
