"""Runs the console examples of the README and the man page as shown.

Usage: console_examples.py BIN_DIR FILE...

Each example is a block of "$ command" lines, each followed by what it
writes (standard output and standard error together, as a terminal shows
them): the ```console blocks of a Markdown file, the .EX/.EE blocks of a man
page; a block that ends in a pager is left out. Every block runs in one bash, in a fresh folder holding a copy of
examples/, with BIN_DIR first on PATH; a fatal log's date and time may
differ. Prints each mismatch and exits 1 if there was one.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMESTAMP = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", re.M)
MARK = "@@@ end of command @@@\n"


def blocks(path):
    text = open(path, encoding="utf-8").read()
    if path.endswith(".md"):
        return re.findall(r"^```console\n(.*?)^```", text, re.S | re.M)
    found = re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M)
    roff = {"\\-": "-", "\\e": "\\", "\\(aq": "'", "\\(dq": '"'}
    for escape, char in roff.items():
        found = [b.replace(escape, char) for b in found]
    return [b for b in found if b.startswith("$ ")]


def interactive(block):
    """A block that ends in a pager shows a screen, not output to compare."""
    return re.search(r"\| *less$", block, re.M) is not None


def run(block, bin_dir):
    steps = []
    for line in block.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line + "\n")
    script = "".join(f"{{ {cmd}\n}} 2>&1\ns=$?; printf %s '{MARK}'; (exit $s)\n" for cmd, _ in steps)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    with tempfile.TemporaryDirectory() as folder:
        shutil.copytree("examples", os.path.join(folder, "examples"))
        out = subprocess.run(["bash", "-c", script], cwd=folder, env=env, stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, text=True, timeout=60).stdout
    got = out.split(MARK)
    failures = []
    for i, (cmd, expected) in enumerate(steps):
        want, have = "".join(expected), got[i] if i < len(got) else ""
        if TIMESTAMP.sub("", want) != TIMESTAMP.sub("", have):
            failures.append(f"$ {cmd}\nexpected:\n{want}got:\n{have}")
    return failures


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    failed = False
    for path in sys.argv[2:]:
        found = blocks(path)
        if not found:
            print(f"{path}: no console examples", file=sys.stderr)
            failed = True
        for block in (b for b in found if not interactive(b)):
            for failure in run(block, bin_dir):
                print(f"{path}:\n{failure}", file=sys.stderr)
                failed = True
    sys.exit(1 if failed else 0)


main()
