"""Ctrl-C, generators left half-read, progress and two counts at once: the
engines run on threads of their own, which must end with the call."""

import os
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import quorvel
from support import b_file


def _tasks():
    """The threads of this process, Python's and the library's alike."""
    return len(os.listdir("/proc/self/task"))


class _Interrupter(threading.Thread):
    """Sends SIGINT to this process once the main thread runs a frame of
    function, and the library has started a thread of its own."""

    def __init__(self, function, threads_before):
        super().__init__(daemon=True)
        self.function = function
        self.threads_before = threads_before
        self.done = threading.Event()
        self.sent = False

    def run(self):
        main = threading.main_thread().ident
        while not self.done.wait(0.005):
            frame = sys._current_frames().get(main)
            names = set()
            while frame is not None:
                names.add(frame.f_code.co_name)
                frame = frame.f_back
            # This thread and the library's.
            if self.function in names and _tasks() > self.threads_before + 1:
                self.sent = True
                os.kill(os.getpid(), signal.SIGINT)
                return

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.join()


@pytest.mark.parametrize(
    "function, call",
    [
        # Each runs for seconds at least: 4 s for count(1000) on 15 idle cores.
        ("count", lambda: quorvel.count(1000)),
        ("counts", lambda: quorvel.counts(900, 1000, progress=lambda share: None)),
        ("_listed", lambda: next(quorvel.decompositions(2000, "whole", strict=True, odd=True))),
    ],
    ids=["count", "counts", "a generator waiting"],
)
def test_ctrl_c_raises_keyboard_interrupt_and_ends_the_run(function, call):
    before = _tasks()
    with _Interrupter(function, before) as interrupter:
        with pytest.raises(KeyboardInterrupt):
            call()
    assert interrupter.sent
    assert _tasks() == before


def test_a_generator_left_half_read_ends_its_search():
    before = _tasks()
    expected = b_file("b051908.txt")[300]
    for leave in ("close", "del", "exhaust"):
        listing = quorvel.decompositions(300)
        taken = [next(listing) for _ in range(expected // 2)]
        assert len(set(taken)) == len(taken)
        assert _tasks() > before
        if leave == "close":
            listing.close()
            assert list(listing) == []
        elif leave == "del":
            del listing
        else:
            assert len(taken) + sum(1 for _ in listing) == expected
        assert _tasks() == before, leave


def test_a_generator_never_started_ends_its_search():
    before = _tasks()
    listing = quorvel.decompositions(2000)
    assert _tasks() > before
    del listing
    assert _tasks() == before


def test_the_interpreter_exits_with_generators_left_half_read():
    # Run apart: one generator held at the exit, one in a reference cycle,
    # both with their searches waiting on a full queue.
    script = textwrap.dedent(
        """
        import quorvel
        held = quorvel.decompositions(487)
        print(len([next(held) for _ in range(100000)]))
        class Cycle:
            pass
        cycle = Cycle()
        cycle.me = cycle
        cycle.listing = quorvel.decompositions(2000, target=2)
        next(cycle.listing)
        del cycle
        print("exiting", flush=True)
        """
    )
    # The timeout only keeps a hang from stalling the tests.
    run = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["100000", "exiting"]
    assert run.stderr == ""


def test_two_counts_at_once_from_two_threads():
    barrier = threading.Barrier(2)
    results = {}

    def counting(name, **question):
        barrier.wait()
        results[name] = quorvel.counts(200, 300, **question)

    threads = [
        threading.Thread(target=counting, args=("all",)),
        threading.Thread(target=counting, args=("strict",), kwargs={"strict": True}),
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    all_terms, strict_terms = b_file("b051908.txt"), b_file("b051907.txt")
    assert results == {
        "all": [all_terms[n] for n in range(200, 301)],
        "strict": [strict_terms[n] for n in range(200, 301)],
    }


def test_progress_reaches_the_calling_thread_and_ends_at_1():
    shares, threads = [], set()

    def progress(share):
        shares.append(share)
        threads.add(threading.get_ident())

    terms = b_file("b051908.txt")
    assert quorvel.counts(500, 700, progress=progress) == [terms[n] for n in range(500, 701)]
    assert threads == {threading.get_ident()}
    assert shares[-1] == 1.0
    assert all(0 <= share <= 1 for share in shares)
    assert shares == sorted(shares)


def test_an_exception_from_progress_stops_the_count_and_propagates():
    before = _tasks()

    def progress(share):
        raise RuntimeError(f"stopped at {share}")

    with pytest.raises(RuntimeError, match="^stopped at "):
        quorvel.counts(600, 800, progress=progress)
    assert _tasks() == before
