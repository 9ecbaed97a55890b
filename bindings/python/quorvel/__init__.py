"""Partitions of n whose reciprocals add up to a target.

In how many ways can n be written as a sum of parts whose reciprocals add
up to exactly 1 (or to another target)? ``count`` and ``counts`` answer with
the counting engine, ``decompositions`` lists the partitions themselves with
the pruned search. Both run in the library libquorvel, on threads of their
own without the GIL; Ctrl-C stops them.

>>> import quorvel
>>> quorvel.count(11)
1
>>> next(quorvel.decompositions(11))
(6, 3, 2)
"""

import atexit
import fractions
import operator
from typing import Callable, Iterator, List, Optional, Tuple, Union

from . import _quorvel

__all__ = ["count", "counts", "decompositions", "max_n", "Target", "Memory"]

__version__: str = _quorvel.__version__

Target = Union[int, fractions.Fraction, str]
Memory = Union[int, str, None]

_INT32_MAX = 2**31 - 1
# What quorvel-cli --memory takes at most: 2^63 bytes.
_MEMORY_MAX = 2**63
_UNITS = {"K": 2**10, "M": 2**20, "G": 2**30, "T": 2**40}


def max_n() -> int:
    """The largest n that count, counts and decompositions take."""
    return _quorvel.max_n()


def _whole(name: str, value: object) -> int:
    # bool is an int to Python, but count(True) is a mistake, not a 1.
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None


def _n(value: object) -> int:
    n = _whole("n", value)
    # The library takes 32 bits; beyond them its reason is given here.
    if not -_INT32_MAX <= n <= _INT32_MAX:
        raise ValueError(f"n must be between 1 and {max_n()}, not {n}")
    return n


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def _target_text(target: object) -> str:
    if isinstance(target, str):
        return target
    if isinstance(target, fractions.Fraction):
        return str(target)
    if not isinstance(target, bool):
        try:
            return str(operator.index(target))  # type: ignore[arg-type]
        except TypeError:
            pass
    raise TypeError(
        "target must be an int, a fractions.Fraction or a str, "
        f"not {type(target).__name__}"
    )


def _jobs(jobs: object) -> int:
    if jobs is None:
        return 0
    value = _whole("jobs", jobs)
    # Below 32 bits the library gives its own reason for a number it does
    # not take.
    if not -_INT32_MAX <= value <= _INT32_MAX:
        raise ValueError(f"The number of jobs must be at most {_INT32_MAX}, not {value}")
    return value


def _memory_size(text: str) -> Optional[int]:
    # The rules of quorvel-cli --memory SIZE: decimal digits, then K, M, G or
    # T for a power of 1024, more than 0 and at most 2^63 bytes.
    unit = _UNITS.get(text[-1:], 1)
    digits = text[:-1] if unit != 1 else text
    if not digits or len(digits) > 19 or not all("0" <= c <= "9" for c in digits):
        return None
    size = int(digits) * unit
    return size if 0 < size <= _MEMORY_MAX else None


def _memory(memory: object) -> int:
    if memory is None:
        return 0
    if isinstance(memory, str):
        size = _memory_size(memory)
        if size is None:
            raise ValueError(
                "memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), "
                f"more than 0, not '{memory}'"
            )
        return size
    size = _whole("memory", memory)
    if not 0 < size <= _MEMORY_MAX:
        raise ValueError(f"memory needs a number of bytes, more than 0 and at most 2^63, not {size}")
    return size


def count(
    n: int,
    target: Target = 1,
    *,
    strict: bool = False,
    odd: bool = False,
    coprime: bool = False,
    jobs: Optional[int] = None,
    memory: Memory = None,
) -> int:
    """The number of partitions of n whose reciprocals add up to target.

    n: 1 .. max_n().
    target: an int, a fractions.Fraction, or a str: "3/4", "2", "whole"
        (any whole number) or "unit" (1/k for some whole k).
    strict: all parts different.  odd: all parts odd.
    coprime: the parts' greatest common divisor is 1.
    jobs: threads to count on; None (or 0) for one for each core this
        process may run on.
    memory: the bytes the count may hold at once, as an int or a str with
        the rules of quorvel-cli's --memory SIZE ("6G", "500M": K, M, G, T
        are powers of 1024); None for three quarters of the memory available.

    Raises ValueError for an argument the count does not take, TypeError for
    one of the wrong type, MemoryError when the count cannot stay within
    memory, and KeyboardInterrupt on Ctrl-C, which stops the count.

    >>> count(200)
    9631
    >>> count(200, strict=True)
    191
    >>> count(30, "unit")
    5
    """
    return _quorvel.count(
        _n(n),
        _target_text(target),
        _flag("strict", strict),
        _flag("odd", odd),
        _flag("coprime", coprime),
        _jobs(jobs),
        _memory(memory),
    )


def counts(
    first: int,
    last: int,
    target: Target = 1,
    *,
    strict: bool = False,
    odd: bool = False,
    coprime: bool = False,
    jobs: Optional[int] = None,
    memory: Memory = None,
    progress: Optional[Callable[[float], object]] = None,
) -> List[int]:
    """The counts of every n from first to last, as count gives each.

    One run counts the whole range, far faster than count for each n.
    progress, if given, is called on the calling thread with the share of
    the work done (0 .. 1), several times a second, and with 1.0 at the
    end; an exception it raises stops the run and propagates. The other
    arguments, and what is raised, are those of count.

    >>> counts(20, 30)
    [1, 0, 3, 0, 1, 1, 1, 1, 2, 3, 2]
    """
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable or None, not {type(progress).__name__}")
    return _quorvel.counts(
        _n(first),
        _n(last),
        _target_text(target),
        _flag("strict", strict),
        _flag("odd", odd),
        _flag("coprime", coprime),
        _jobs(jobs),
        _memory(memory),
        progress,
    )


def _listed(listing: _quorvel.Listing) -> Iterator[Tuple[int, ...]]:
    try:
        while True:
            chunk = listing.next_chunk()
            if chunk is None:
                return
            yield from chunk
    finally:
        listing.close()


def decompositions(
    n: int,
    target: Target = 1,
    *,
    strict: bool = False,
    odd: bool = False,
    coprime: bool = False,
    limit: Optional[int] = None,
    jobs: Optional[int] = None,
) -> Iterator[Tuple[int, ...]]:
    """The partitions of n whose reciprocals add up to target, one by one.

    A generator of tuples of parts, largest first, in the order the search
    finds them. The search starts at once on threads of its own and stays
    at most a few thousand decompositions ahead of the reader, so a listing
    of any length takes little memory. Closing the generator, or dropping
    it, stops the search.

    limit: at most this many decompositions; None for all of them.
    The other arguments, and what is raised, are those of count, raised by
    the call itself; Ctrl-C while the generator waits for the search raises
    KeyboardInterrupt and stops the search.

    >>> list(decompositions(22))
    [(12, 4, 3, 3), (10, 5, 5, 2), (8, 8, 4, 2)]
    >>> list(decompositions(30, "unit", strict=True))
    [(30,), (18, 9, 3), (15, 10, 3, 2)]
    """
    if limit is not None:
        limit = _whole("limit", limit)
        if not 0 <= limit < 2**64:
            raise ValueError(f"limit needs a whole number, at least 0, not {limit}")
    return _listed(
        _quorvel.Listing(
            _n(n),
            _target_text(target),
            _flag("strict", strict),
            _flag("odd", odd),
            _flag("coprime", coprime),
            limit,
            _jobs(jobs),
        )
    )


# A search still running when the interpreter exits is stopped, and its
# threads joined, before the library goes away.
atexit.register(_quorvel.stop_all)
