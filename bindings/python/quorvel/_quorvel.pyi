# The extension behind the package quorvel, which checks and converts the
# arguments before they reach it.
from typing import Callable, List, Optional, Tuple

__version__: str

def max_n() -> int: ...
def count(
    n: int, target: str, strict: bool, odd: bool, coprime: bool, jobs: int, memory: int
) -> int: ...
def counts(
    first: int,
    last: int,
    target: str,
    strict: bool,
    odd: bool,
    coprime: bool,
    jobs: int,
    memory: int,
    progress: Optional[Callable[[float], object]],
) -> List[int]: ...

class Listing:
    def __init__(
        self,
        n: int,
        target: str,
        strict: bool,
        odd: bool,
        coprime: bool,
        limit: Optional[int],
        jobs: int,
    ) -> None: ...
    def next_chunk(self) -> Optional[List[Tuple[int, ...]]]: ...
    def close(self) -> None: ...

def stop_all() -> None: ...
