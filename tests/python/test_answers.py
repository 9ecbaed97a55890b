"""count, counts and decompositions against the b-files of docs/, against
a brute force over every partition of n <= 30, and against quorvel-cli's
listing."""

import os
import subprocess
from fractions import Fraction

import pytest

import quorvel
from support import BRUTE_MAX, RULES, TARGETS, b_file, brute_force

# A b-file, the question it answers, a range counted in one run, one n
# counted alone, and one n listed.
B_FILES = [
    ("b051908.txt", {}, (150, 300), 400, 200),
    ("b051907.txt", {"strict": True}, (1, 300), 400, 300),
    ("b270599.txt", {"odd": True}, (1, 300), 369, 201),
    ("b058360.txt", {"target": "whole"}, (1, 100), 200, 80),
    ("b316854.txt", {"target": "unit"}, (100, 200), 220, 200),
    ("b316898.txt", {"target": "unit", "coprime": True}, (1, 150), 200, 200),
    ("sum-1-2.txt", {"target": Fraction(1, 2)}, (1, 250), 300, 200),
    ("sum-2-3.txt", {"target": "2/3"}, (200, 300), 301, 200),
    ("sum-2.txt", {"target": 2}, (1, 200), 250, 150),
]


@pytest.mark.parametrize("name, question, span, alone, listed", B_FILES)
def test_the_b_files(name, question, span, alone, listed):
    terms = b_file(name)
    first, last = span
    assert quorvel.counts(first, last, **question) == [terms[n] for n in range(first, last + 1)]
    assert quorvel.count(alone, **question) == terms[alone]
    assert sum(1 for _ in quorvel.decompositions(listed, **question)) == terms[listed]


@pytest.mark.parametrize("rules", RULES, ids=lambda rules: "+".join(rules) or "any")
@pytest.mark.parametrize("target", TARGETS, ids=str)
def test_a_brute_force_of_every_small_n(target, rules):
    expected = [brute_force(n, target, **rules) for n in range(1, BRUTE_MAX + 1)]
    assert quorvel.counts(1, BRUTE_MAX, target, **rules) == [len(listed) for listed in expected]
    assert quorvel.count(BRUTE_MAX, target, **rules) == len(expected[-1])
    for n, listed in enumerate(expected, start=1):
        found = list(quorvel.decompositions(n, target, **rules))
        assert all(list(parts) == sorted(parts, reverse=True) for parts in found), n
        assert sorted(found, reverse=True) == listed, n


@pytest.mark.parametrize(
    "forms",
    [
        (1, "1", Fraction(1), Fraction(3, 3)),
        (2, "2", Fraction(2), "4/2"),
        (Fraction(2, 3), "2/3", "6/9"),
    ],
    ids=["1", "2", "2/3"],
)
def test_the_forms_of_a_target_ask_the_same(forms):
    counted = {form: quorvel.counts(20, 40, form) for form in forms}
    listed = {form: list(quorvel.decompositions(40, form)) for form in forms}
    assert len(set(map(tuple, counted.values()))) == 1, counted
    assert len(set(map(tuple, listed.values()))) == 1, listed
    assert sum(counted[forms[0]]) > 0 and listed[forms[0]]


def test_the_default_target_is_1():
    assert quorvel.count(100) == quorvel.count(100, 1) == 137
    assert list(quorvel.decompositions(100)) == list(quorvel.decompositions(100, "1"))


def _cli_listing(n, *options):
    run = subprocess.run(
        [os.environ["QUORVEL_CLI"], "--limit", "0", "--format", "parts", *options, str(n)],
        check=True, capture_output=True, text=True,
    )
    return [tuple(map(int, line.split())) for line in run.stdout.splitlines()]


@pytest.mark.parametrize(
    "n, question, options",
    [
        (200, {}, ["--all"]),
        (300, {"strict": True}, []),
        (120, {"target": "unit", "coprime": True}, ["--all", "--target", "unit", "--coprime"]),
    ],
)
def test_decompositions_come_in_the_order_of_the_search(n, question, options):
    listed = list(quorvel.decompositions(n, **question))
    assert listed == _cli_listing(n, *options)
    assert len(listed) > 1


def test_a_limit_takes_the_first_decompositions():
    every = list(quorvel.decompositions(200, strict=True))
    assert list(quorvel.decompositions(200, strict=True, limit=10)) == every[:10]
    assert list(quorvel.decompositions(200, strict=True, limit=len(every) + 5)) == every
    assert list(quorvel.decompositions(200, limit=0)) == []


def test_the_number_of_threads_changes_no_answer():
    assert quorvel.count(250, jobs=1) == quorvel.count(250, jobs=3) == b_file("b051908.txt")[250]
    assert list(quorvel.decompositions(150, jobs=1)) == list(quorvel.decompositions(150, jobs=3))


def test_a_count_takes_its_memory_as_bytes_or_as_quorvel_cli_does():
    expected = b_file("b051908.txt")[300]
    # Each thread counts against the budget, so the threads are fixed.
    assert quorvel.count(300, jobs=2, memory="2G") == expected
    assert quorvel.count(300, jobs=2, memory=2 * 1024**3) == expected


def test_the_version_is_the_librarys():
    assert quorvel.__version__ == os.environ["QUORVEL_VERSION"]
    assert quorvel.max_n() == 2000
