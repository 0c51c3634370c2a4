"""readme_block.py NAME: puts standard input into doc/benchmarks.md between
the lines "<!-- NAME:begin -->" and "<!-- NAME:end -->", in place of what
was there.

The bench scripts write their tables so; each marker is a line of its own,
and the document's prose names them too. Blank lines at the start and end of
the input are dropped.
"""

import sys

name = sys.argv[1]
readme = "doc/benchmarks.md"
table = sys.stdin.read().strip()
lines = open(readme, encoding="utf-8").read().split("\n")
begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
begins = [i for i, line in enumerate(lines) if line == begin]
ends = [i for i, line in enumerate(lines) if line == end]
if len(begins) != 1 or len(ends) != 1 or ends[0] < begins[0]:
    sys.exit(f"{name}: {readme} needs one line {begin} and, after it, one line {end}")
lines[begins[0] + 1 : ends[0]] = table.split("\n")
open(readme, "w", encoding="utf-8").write("\n".join(lines))
