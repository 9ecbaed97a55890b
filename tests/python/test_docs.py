"""The worked examples of docs/python.md and of the docstrings, run as they
are shown."""

import doctest
import re

import quorvel
from support import DOCS


def test_the_examples_of_the_page():
    path = DOCS / "python.md"
    page = path.read_text()
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    # One namespace for the page, so that a block goes on from the last.
    names: dict = {}
    blocks = 0
    for block in re.finditer(r"^```pycon\n(.*?)^```$", page, flags=re.MULTILINE | re.DOTALL):
        line = page.count("\n", 0, block.start(1))
        test = parser.get_doctest(block.group(1), {}, "python.md", str(path), line)
        test.globs = names
        runner.run(test, clear_globs=False)
        blocks += 1
    failed, attempted = runner.summarize(verbose=False)
    assert blocks >= 8 and attempted >= 25
    assert failed == 0


def test_the_examples_of_the_docstrings():
    failed, attempted = doctest.testmod(quorvel)
    assert (failed, attempted) == (0, 9)
