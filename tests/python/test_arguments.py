"""What count, counts and decompositions refuse, and with which message."""

import re

import pytest

import quorvel

# What each refused argument raises: ValueError with the library's message,
# or the module's own where the library could not be asked at all.
REFUSED = [
    (lambda: quorvel.count(0), ValueError, "n must be between 1 and 2000, not 0"),
    (lambda: quorvel.count(2001), ValueError, "n must be between 1 and 2000, not 2001"),
    (lambda: quorvel.count(2**40), ValueError, f"n must be between 1 and 2000, not {2**40}"),
    (lambda: quorvel.counts(0, 5), ValueError, "n must be between 1 and 2000, not 0"),
    (lambda: quorvel.counts(9, 5), ValueError, "The range 9 .. 5 is empty: its first n is above its last"),
    (lambda: quorvel.decompositions(-3), ValueError, "n must be between 1 and 2000, not -3"),
    (lambda: quorvel.decompositions(2**31 - 1), ValueError, f"n must be between 1 and 2000, not {2**31 - 1}"),
    (lambda: quorvel.count(5, 0), ValueError, "the target '0' is 0; a reciprocal sum is positive"),
    (lambda: quorvel.count(5, "3/0"), ValueError, "the target '3/0' has the denominator 0"),
    (lambda: quorvel.decompositions(5, "half"), ValueError, "the target 'half' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"),
    (lambda: quorvel.counts(1, 5, -2), ValueError, "the target '-2' "),
    (lambda: quorvel.count(5, jobs=-1), ValueError, "The number of jobs must be 0 (one for each core) or more, not -1"),
    (lambda: quorvel.decompositions(5, jobs=-1), ValueError, "The number of jobs must be 0 (one for each core) or more, not -1"),
    (lambda: quorvel.decompositions(5, limit=-1), ValueError, "limit needs a whole number, at least 0, not -1"),
    (lambda: quorvel.count(5, memory="8g"), ValueError, "memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), more than 0, not '8g'"),
    (lambda: quorvel.count(5, memory="0G"), ValueError, "more than 0, not '0G'"),
    (lambda: quorvel.count(5, memory="8388609T"), ValueError, "more than 0, not '8388609T'"),
    (lambda: quorvel.count(5, memory="1.5G"), ValueError, "more than 0, not '1.5G'"),
    (lambda: quorvel.counts(1, 5, memory=0), ValueError, "memory needs a number of bytes, more than 0 and at most 2^63, not 0"),
    (lambda: quorvel.count(5.0), TypeError, "n must be an int, not float"),
    (lambda: quorvel.count("5"), TypeError, "n must be an int, not str"),
    (lambda: quorvel.count(True), TypeError, "n must be an int, not bool"),
    (lambda: quorvel.count(5, 0.5), TypeError, "target must be an int, a fractions.Fraction or a str, not float"),
    (lambda: quorvel.decompositions(5, None), TypeError, "not NoneType"),
    (lambda: quorvel.count(5, strict=1), TypeError, "strict must be a bool, not int"),
    (lambda: quorvel.decompositions(5, odd="yes"), TypeError, "odd must be a bool, not str"),
    (lambda: quorvel.counts(1, 5, jobs=2.0), TypeError, "jobs must be an int, not float"),
    (lambda: quorvel.count(5, memory=1.5), TypeError, "memory must be an int, not float"),
    (lambda: quorvel.counts(1, 5, progress=5), TypeError, "progress must be callable or None, not int"),
    (lambda: quorvel.count(5, 1, True), TypeError, "positional argument"),
]


@pytest.mark.parametrize("call, kind, message", REFUSED, ids=[case[2][:50] for case in REFUSED])
def test_a_refused_argument_raises_with_its_reason(call, kind, message):
    with pytest.raises(kind, match=re.escape(message)):
        call()


def test_a_count_beyond_its_memory_raises_memory_error():
    with pytest.raises(MemoryError, match=r"^The count for n = 500 needs about .* more than its budget of 1M$"):
        quorvel.count(500, memory="1M")
