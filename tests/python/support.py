"""What the tests of the Python module share: the b-files of docs/ and a
brute force over every partition of a small n."""

import functools
import math
import pathlib
from fractions import Fraction
from typing import Dict, Iterator, List, Tuple

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"

# The family's target forms and rules on parts, each as the keywords of
# count, counts and decompositions.
TARGETS = [1, 2, "2/3", "whole", "unit"]
RULES = [
    {},
    {"strict": True},
    {"odd": True},
    {"coprime": True},
    {"strict": True, "odd": True, "coprime": True},
]
BRUTE_MAX = 30
# Every reciprocal sum of parts up to BRUTE_MAX is a whole number of 1/SCALE.
SCALE = math.lcm(*range(1, BRUTE_MAX + 1))


def b_file(name: str) -> Dict[int, int]:
    """The terms of docs/NAME as n -> count."""
    terms = {}
    for line in (DOCS / name).read_text().splitlines():
        if line and not line.startswith("#"):
            n, value = line.split()
            terms[int(n)] = int(value)
    return terms


def partitions(n: int, largest: int) -> Iterator[Tuple[int, ...]]:
    """Every partition of n into parts of at most largest, largest first."""
    if n == 0:
        yield ()
        return
    for first in range(min(n, largest), 0, -1):
        for rest in partitions(n - first, first):
            yield (first,) + rest


def _reaches(scaled: int, target: object) -> bool:
    # scaled is the reciprocal sum times SCALE.
    if target == "whole":
        return scaled % SCALE == 0
    if target == "unit":
        return SCALE % scaled == 0
    goal = Fraction(target)  # type: ignore[arg-type]
    return scaled * goal.denominator == goal.numerator * SCALE


@functools.lru_cache(maxsize=None)
def _with_sums(n: int) -> List[Tuple[Tuple[int, ...], int]]:
    return [(p, sum(SCALE // part for part in p)) for p in partitions(n, n)]


def brute_force(
    n: int, target: object, strict=False, odd=False, coprime=False
) -> List[Tuple[int, ...]]:
    """The partitions of n (at most BRUTE_MAX) that answer the question, in
    reverse lexicographic order."""
    assert n <= BRUTE_MAX
    return [
        p
        for p, scaled in _with_sums(n)
        if _reaches(scaled, target)
        and (not strict or len(set(p)) == len(p))
        and (not odd or all(part % 2 == 1 for part in p))
        and (not coprime or math.gcd(*p) == 1)
    ]
