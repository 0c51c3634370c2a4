"""Checks every figure the docs quote that the code or the build fixes.

Usage: figures.py [--msgfind BIN] [--archive TAR.GZ]

The figures are read from where they are set: the memory bounds and sizes
from the sources' constants, the exit statuses from End() in
src/common/endings.cpp, the header line from kResultHeader; with --msgfind,
the usage text from that binary's -h; with --archive, the files of a
portable archive; the uninstalls remove the folders the installs made. Each is compared with every place of the docs that quotes
it. A size the docs quote that is neither tied to a constant here nor
listed as measured fails too, so a new quote cannot drift unseen: tie it
to its constant in CLAIMS, or list it in MEASURED when a benchmark gives
it. The README's per-record table must hold the exports that
bench/per_record.sh makes, with the figures its medians and counts give
(in doc/benchmarks.md, with the other tables).
The version is checked by .ci/run itself and filled into the man page
when installing. Prints each mismatch and exits 1 if there was one.
"""

import argparse
import os
import re
import subprocess
import sys
import tarfile

DOCS = [
    "README.md",
    "CHANGELOG.md",
    "CONTRIBUTING.md",
    "bench/README.md",
    "doc/benchmarks.md",
    "fuzz/README.md",
    "doc/msgfind.1",
    "debian/changelog",
]

failures = []


def fail(text):
    failures.append(text)


def source(path):
    return open(path, encoding="utf-8").read()


# --- The code's figures ---------------------------------------------------


def constant(path, name):
    """The value of `name = EXPR;` in `path`, EXPR made of numbers, <<, * and +."""
    found = re.search(rf"\b{name}\s*=\s*([^;]+);", source(path))
    if not found or not re.fullmatch(r"[\d\s<*+()]+", found.group(1)):
        sys.exit(f"figures: no {name} of numbers in {path}")
    return eval(found.group(1))  # only numbers and operators, as matched above


def struct_size(path, name):
    """The size of a struct made of fixed-width integers alone."""
    found = re.search(rf"struct {name} \{{(.*?)\n\}};", source(path), re.S)
    if not found:
        sys.exit(f"figures: no struct {name} in {path}")
    size = 0
    for line in found.group(1).strip().splitlines():
        field = re.match(r"\s*uint(8|16|32|64)_t \w+;", line)
        if not field:
            sys.exit(f"figures: cannot size {name} in {path} by its field: {line.strip()}")
        size += int(field.group(1)) // 8
    return size


def header_line():
    found = re.search(r'kResultHeader = "(.*)\\n";', source("src/search/write/result_file.h"))
    if not found:
        sys.exit("figures: no kResultHeader in src/search/write/result_file.h")
    return found.group(1)


def exit_statuses():
    """Each Ending::Kind with the status End() gives it."""
    kinds = re.search(r"enum class Kind \{([^}]*)\}", source("src/common/endings.h")).group(1)
    kinds = [k.strip() for k in kinds.split(",")]
    body = re.search(r"\nvoid End\(const Ending& ending\) \{(.*?)\n\}", source("src/common/endings.cpp"), re.S)
    default = int(re.search(r"int status = (\d+);", body.group(1)).group(1))
    cases = re.split(r"case Ending::Kind::(\w+):", body.group(1))[1:]
    cases = list(zip(cases[0::2], cases[1::2]))
    status = {}
    for i, (kind, code) in enumerate(cases):
        # A case that falls through runs the code of the cases after it.
        value = default
        for _, then in cases[i:]:
            set_here = re.findall(r"status = (\d+);", then)
            if set_here:
                value = int(set_here[-1])
            if "[[fallthrough]]" not in then:
                break
        status[kind] = value
    for kind in kinds:
        status.setdefault(kind, default)
    return status


def tiny_record_bytes():
    """The size of a record of the generator's tiny shape: its one-byte id,
    the fields it appends after it and a line feed."""
    target = re.search(r'kTinyTargetId = "([^"]*)";', source("bench/export_gen.h"))
    rest = re.search(r'out \+= ids_\[author\];\n\s*out \+= "([^"]*)";', source("bench/export_gen.cpp"))
    if not target or not rest:
        sys.exit("figures: no tiny record in bench/export_gen.h and bench/export_gen.cpp")
    return len((target.group(1) + rest.group(1) + "\n").encode())


KEEP = "src/search/keep"
CODE = {
    "dense_rows_in_memory": constant(f"{KEEP}/kept_matches.h", "kDenseRowsInMemory"),
    "rows_in_memory": constant(f"{KEEP}/kept_matches.h", "kRowsInMemory"),
    "places_in_memory": constant(f"{KEEP}/kept_matches.h", "kPlacesInMemory"),
    "pipe_bound": constant(f"{KEEP}/spill_queue.h", "kMemoryBound"),
    "batch": constant(f"{KEEP}/spill_queue.h", "kBatchSize"),
    "stretch": constant(f"{KEEP}/kept_record.h", "kStretch"),
    "window": constant(f"{KEEP}/kept_record.h", "kWindow"),
    "gap": constant(f"{KEEP}/kept_record.h", "kGap"),
    "stretch_head": struct_size(f"{KEEP}/kept_record.h", "StretchHead"),
    "fields": constant("src/search/rows/result_line.h", "kSearchedFields"),
    "reader_bench_export": constant("bench/reader_bench.cpp", "kExportBytes"),
    "tiny_record": tiny_record_bytes(),
}
# What the memory of a run is quoted to stay under must be above what the
# bounds let it keep.
KEPT_AT_MOST = max(CODE["pipe_bound"], CODE["rows_in_memory"] + CODE["places_in_memory"])

# --- How the docs write them ---------------------------------------------


def size(n):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if n % (1 << shift) == 0:
            return f"{n >> shift} {unit}"
    return f"{n} bytes"


def dd_size(n):  # dd's bs= suffixes
    for unit, shift in (("G", 30), ("M", 20), ("K", 10)):
        if n % (1 << shift) == 0:
            return f"{n >> shift}{unit}"
    return str(n)


WORDS = {2: "two", 3: "three", 4: "four", 5: "five", 6: "six", 7: "seven", 8: "eight"}

# Each group of a claim's pattern and the text it must be: a figure name of
# CODE and how it is written.
FORMATS = {
    "size": lambda key: size(CODE[key]),
    "n": lambda key: str(CODE[key]),
    "word": lambda key: WORDS.get(CODE[key], str(CODE[key])),
    "dd": lambda key: dd_size(CODE[key]),
}

S = r"\s+"  # a space, where prose may break the line
SIZE = r"\d+ [KMG]iB"
# (pattern, the files that must quote it at least once). A group named
# KEY__FORMAT must read FORMATS[FORMAT](KEY) wherever the pattern matches
# in any doc; the group `run_bound` must be a size above KEPT_AT_MOST, and
# `heads_bound` above the heads of a stretch every kGap bytes of a GiB.
CLAIMS = [
    (rf"[Pp]ast{S}(?:the{S}first{S})?(?P<rows_in_memory__size>{SIZE}){S}of{S}(?:kept{S})?rows",
     ["doc/benchmarks.md", "CHANGELOG.md", "doc/msgfind.1", "debian/changelog", "bench/README.md"]),
    (rf"(?P<dense_rows_in_memory__size>{SIZE}){S}(?:of{S}dense{S}rows|where{S}(?:the{S}rows|they){S}take)",
     ["doc/benchmarks.md", "doc/msgfind.1", "bench/README.md"]),
    (rf"past{S}(?P<places_in_memory__size>{SIZE}){S}of{S}those", ["doc/benchmarks.md"]),
    (rf"rows{S}past{S}(?P<pipe_bound__size>{SIZE})", ["doc/benchmarks.md", "CHANGELOG.md"]),
    (rf"(?P<stretch_head__n>\d+){S}bytes{S}for{S}each{S}stretch{S}of{S}up{S}to{S}(?P<stretch__size>{SIZE})",
     ["doc/benchmarks.md"]),
    (rf"under{S}(?P<heads_bound>{SIZE}){S}per{S}GiB{S}of{S}export", ["doc/benchmarks.md", "doc/msgfind.1"]),
    (rf"(?P<batch__size>{SIZE}){S}writes{S}\(msgfind's{S}batches\)", ["bench/README.md"]),
    (rf"its{S}(?P<batch__size>{SIZE}){S}buffer{S}per{S}write", ["bench/README.md"]),
    (rf"(?P<window__size>{SIZE}){S}reads{S}\(msgfind's{S}pread{S}windows\)", ["bench/README.md"]),
    (rf"on{S}(?P<reader_bench_export__size>{SIZE}){S}in-memory{S}exports", ["doc/benchmarks.md", "bench/README.md"]),
    (rf"stays{S}under{S}(?P<run_bound>{SIZE})", ["README.md", "doc/benchmarks.md"]),
    (rf"`u,a,b,c,d`{S}lines,{S}(?P<tiny_record__n>\d+){S}bytes", ["bench/README.md"]),
    (rf"fewer{S}than{S}(?P<fields__word>\w+){S}fields", ["README.md", "CHANGELOG.md", "doc/msgfind.1"]),
    (rf"need{S}at{S}least{S}(?P<fields__n>\d+)", ["README.md", "doc/msgfind.1"]),
    (rf"first{S}(?P<fields__word>\w+){S}columns", ["doc/msgfind.1"]),
    (rf"must{S}have{S}at{S}least{S}(?P<fields__word>\w+)", ["doc/msgfind.1"]),
    (rf"CSV{S}with{S}(?P<fields__word>\w+){S}fields", ["README.md"]),
    (rf"memory{S}of{S}its{S}first{S}(?P<fields__word>\w+)", ["CHANGELOG.md"]),
]
# Figures of the benchmark's runs, not of the code: (file, pattern).
MEASURED = [
    ("doc/benchmarks.md", rf"reads{S}[\d.]+ MiB{S}again"),
    ("doc/benchmarks.md", rf"writes{S}[\d.]+ MiB{S}of{S}rows"),
    ("doc/benchmarks.md", rf"peaks{S}at{S}[\d.]+ MiB"),
    ("CHANGELOG.md", rf"checked{S}64{S}bytes{S}at{S}a{S}time"),  # a block of the kernels' 64-bit masks
    ("CONTRIBUTING.md", rf"masks{S}of{S}the{S}64{S}bytes{S}at"),  # the same block
]
# Figures the bench scripts fix to copy msgfind's own: (file, pattern).
SCRIPT_CLAIMS = [
    ("bench/turns.sh", r"of=/dev/null bs=(?P<window__dd>\w+) "),
    ("bench/turns.sh", r"if=/dev/zero bs=(?P<batch__dd>\w+) iflag=count_bytes count=\$rows "),
]
# Any size or byte count in prose, to find those tied to nothing.
ANY_FIGURE = re.compile(rf"\b\d[\d.,]*{S}(?:[KMG]i?B|bytes)\b")


def readable(path):
    """The doc's text as a reader sees it: roff's escapes and macro names gone."""
    text = source(path)
    if path.endswith(".1"):
        for escape, char in (("\\-", "-"), ("\\(dq", '"'), ("\\(aq", "'"), ("\\e", "\\"), ("\\%", ""),
                             ("\\&", ""), ("\\fI", ""), ("\\fB", ""), ("\\fR", ""), ("\\fP", "")):
            text = text.replace(escape, char)
        text = re.sub(r"^\.[A-Z]{1,2}\b ?", "", text, flags=re.M)
    return text


def bytes_of(quoted):
    """The bytes of a size the docs quote, as "N KiB", "N MiB" or "N GiB"."""
    number, unit = quoted.split()
    return int(number) << {"KiB": 10, "MiB": 20, "GiB": 30}[unit]


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def check_claims(docs):
    for pattern, where in CLAIMS:
        compiled = re.compile(pattern)
        for path in where:
            if not compiled.search(docs[path]):
                fail(f"{path}: no longer quotes /{pattern}/; quote it, or take it off CLAIMS in .ci/figures.py")
        for path, text in docs.items():
            for match in compiled.finditer(text):
                for group, got in match.groupdict().items():
                    if group == "heads_bound":
                        # A stretch's head for every kGap bytes at most.
                        if (1 << 30) // CODE["gap"] * CODE["stretch_head"] >= bytes_of(got):
                            fail(f"{path}:{line_of(text, match.start())}: heads are said to stay under {got} per "
                                 f"GiB, but a head for every {size(CODE['gap'])} makes more")
                        continue
                    if group == "run_bound":
                        if bytes_of(got) <= KEPT_AT_MOST:
                            fail(f"{path}:{line_of(text, match.start())}: a run is said to stay under {got}, "
                                 f"but the bounds keep up to {size(KEPT_AT_MOST)}")
                        continue
                    key, form = group.split("__")
                    want = FORMATS[form](key)
                    if got != want:
                        fail(f"{path}:{line_of(text, match.start())}: '{' '.join(match.group(0).split())}' "
                             f"quotes {got}, but the code's {key} is {want}")


def check_unclaimed(docs):
    for path, text in docs.items():
        known = []
        for pattern, _ in CLAIMS:
            known += [m.span() for m in re.finditer(pattern, text)]
        for measured_path, pattern in MEASURED:
            if measured_path == path:
                known += [m.span() for m in re.finditer(pattern, text)]
        # The benchmark's sizes are in GiB, its speeds in GB/s, and peers.sh
        # and per_record.sh write their own blocks.
        known += [m.span() for m in re.finditer(r"\b\d+ GiB\b", text)]
        known += [m.span() for m in re.finditer(rf"\b[\d.]+{S}GB/s", text)]
        for block in ("peers", "per-record"):
            known += [m.span() for m in re.finditer(rf"(?ms)^<!-- {block}:begin -->$.*?^<!-- {block}:end -->$", text)]
        for match in ANY_FIGURE.finditer(text):
            if not any(begin <= match.start() and match.end() <= end for begin, end in known):
                fail(f"{path}:{line_of(text, match.start())}: '{' '.join(match.group(0).split())}' is tied to no "
                     "figure: tie it to the code's constant in CLAIMS of .ci/figures.py, or list it in MEASURED "
                     "if a benchmark gives it")


def check_scripts():
    for path, pattern in SCRIPT_CLAIMS:
        text = source(path)
        matches = list(re.finditer(pattern, text))
        if not matches:
            fail(f"{path}: no longer has /{pattern}/")
        for match in matches:
            for group, got in match.groupdict().items():
                key, form = group.split("__")
                if got != FORMATS[form](key):
                    fail(f"{path}:{line_of(text, match.start())}: {got}, but the code's {key} is {FORMATS[form](key)}")


def shell_array(path, name):
    """The words of `NAME=(...)` in the shell script at `path`."""
    found = re.search(rf"^{name}=\(([^)]*)\)$", source(path), re.M)
    if not found:
        sys.exit(f"figures: no {name}=(...) in {path}")
    return found.group(1).split()


BENCHMARKS = "doc/benchmarks.md"


def check_per_record(docs):
    """The per-record table of doc/benchmarks.md is the one bench/per_record.sh writes:
    every shape gen_export makes at every share the script runs, each with
    the floor, msgfind and the peer, and each figure derived from the medians
    and the export's counts as the script derives it."""
    script = "bench/per_record.sh"
    shapes, shares = shell_array(script, "ALL_SHAPES"), shell_array(script, "SHARES")
    generated = re.findall(r'\{"(\w+)", Shape::k\w+\}', source("bench/gen_export.cpp"))
    if shapes != generated:
        fail(f"{script} runs the shapes {shapes}, but gen_export makes {generated}")
    block = re.search(r"(?ms)^<!-- per-record:begin -->$(.*?)^<!-- per-record:end -->$", docs[BENCHMARKS])
    if not block:
        fail(f"{BENCHMARKS}: no per-record block between <!-- per-record:begin --> and <!-- per-record:end -->")
        return
    text = block.group(1)
    counts = {(shape, share): (int(size), int(records), int(matching)) for shape, share, size, records, matching in
              re.findall(r"^- (\w+), (\d+) %: (\d+) bytes, (\d+) records, (\d+) matching;", text, re.M)}
    # The last columns are the peak RSS and the peak bytes in TMPDIR, which
    # tables measured before the script sampled TMPDIR do not have.
    rows = re.findall(r"^\| (\w+) \| ([\d.]+) \| (\d+) % \| ([^|]+?) \| ([\d.]+) \| ([\d.]+) \| ([\d.]+) \| "
                      r"([\d.]+) \| ([\d.]+) \| [\d.]+ \|(?: [\d.]+ \|)?$", text, re.M)
    pairs = [(shape, share) for shape in shapes for share in shares]
    listed = list(dict.fromkeys((shape, share) for shape, _, share, *_ in rows))
    if listed != pairs or list(counts) != pairs:
        fail(f"{BENCHMARKS}'s per-record table has the exports {listed} (counts of {list(counts)}), "
             f"but {script} runs {pairs}")
        return
    seconds = {(shape, share, command): float(s) for shape, _, share, command, s, *_ in rows}
    for shape, share in pairs:
        for command in ("floor", "msgfind", "csv peer"):
            if (shape, share, command) not in seconds:
                fail(f"{BENCHMARKS}'s per-record table has no {command} row for {shape} at {share} %")
                return

    def agrees(shown, value, low, high, places):
        """`shown`, printed with `places` decimals, is a value within [low, high] so rounded."""
        half = 0.5 * 10**-places + 1e-9
        return low - half <= float(shown) <= high + half

    half_s = 0.0005  # the medians are printed in seconds with three decimals
    for shape, per_record, share, command, s, ns_record, ns_match, by_peer, by_floor in rows:
        size_bytes, records, matching = counts[(shape, share)]
        s = float(s)
        low, high = s - half_s, s + half_s
        peer, floor = seconds[(shape, share, "csv peer")], seconds[(shape, share, "floor")]
        checks = [
            ("B/record", per_record, size_bytes / records, size_bytes / records, 1),
            ("ns/record", ns_record, low * 1e9 / records, high * 1e9 / records, 2),
            ("ns/match", ns_match, low * 1e9 / matching, high * 1e9 / matching, 2),
            ("÷ peer", by_peer, low / (peer + half_s), high / max(peer - half_s, 1e-9), 2),
            ("÷ floor", by_floor, low / (floor + half_s), high / max(floor - half_s, 1e-9), 2),
        ]
        for name, shown, lo, hi, places in checks:
            if not agrees(shown, None, lo, hi, places):
                fail(f"{BENCHMARKS}'s per-record table: {shape}, {share} %, {command}: {name} {shown} is not what "
                     f"its median and counts give ({lo:.{places}f} to {hi:.{places}f})")


def check_header(docs):
    header = header_line()
    for path, text in docs.items():
        for match in re.finditer(r"UID,\s*Author.*", text):
            if not match.group(0).startswith(header):
                fail(f"{path}:{line_of(text, match.start())}: the header line is quoted as '{match.group(0)}', "
                     f"but kResultHeader is '{header}'")
    names = header.split(",")
    snippet = re.search(r'r\[:2\] != \["([^"]*)", "([^"]*)"\]', docs["README.md"])
    if not snippet or list(snippet.groups()) != names[:2]:
        fail(f"README.md: the script that skips header lines must compare r[:2] with {names[:2]}")


KIND_WORDS = {  # how the docs name each way a run ends
    "FatalLog": "date and time",
    "Abort": "abort",
    "StderrLost": "standard error",
    "Help": "help",
    "OptionError": "option error",
    "Completed": "completed",
}


def check_exit_statuses(docs):
    status = exit_statuses()
    readme = dict(re.findall(r"^\| (\d+) \| (.*) \|$", docs["README.md"], re.M))
    section = re.search(r"^\.SH EXIT STATUS\n(.*?)^\.SH ", source("doc/msgfind.1"), re.S | re.M).group(1)
    man = dict(re.findall(r"^\.TP\n\.B (\d+)\n(.*?)(?=^\.TP\n\.B \d+\n|\Z)", section, re.S | re.M))
    man = {n: readable_roff(t) for n, t in man.items()}
    statuses = {str(s) for s in status.values()}
    for where, rows in (("README.md's exit-status table", readme), ("doc/msgfind.1's EXIT STATUS", man)):
        if set(rows) != statuses:
            fail(f"{where} lists statuses {sorted(rows)}, but End() gives {sorted(statuses)}")
        for kind, code in status.items():
            words = KIND_WORDS.get(kind)
            if words is None:
                fail(f"src/common/endings.h: the ending {kind} has no words in KIND_WORDS of .ci/figures.py")
            elif words not in " ".join(rows.get(str(code), "").lower().split()):
                fail(f"{where}: status {code} does not say '{words}', though End() gives it to {kind}")


def readable_roff(text):
    return re.sub(r"^\.[A-Z]{1,2}\b ?", "", text.replace("\\-", "-").replace("\\fI", "").replace("\\fP", ""),
                  flags=re.M)


def check_usage(binary, docs):
    got = subprocess.run(["msgfind", "-h"], executable=binary, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         check=True).stderr.decode()
    shown = re.search(r"writes this to standard error:\n\n```\n(.*?)```", docs["README.md"], re.S)
    if not shown or shown.group(1) != got:
        fail(f"README.md's Usage block is not what `msgfind -h` writes:\n{got}")


def check_archive(path, docs):
    with tarfile.open(path) as archive:
        files = {m.name.split("/", 1)[1] for m in archive.getmembers() if m.isfile()}
    table = re.search(r"^\| file \| what it is.*?\n\|---\|---\|\n(.*?)\n\n", docs["README.md"], re.S | re.M)
    listed = set()
    for row in table.group(1).splitlines():
        first, rest = re.match(r"\| `([^`]+)` \| (.*) \|$", row).groups()
        if first.endswith("/"):  # a folder: the files it holds are named after it
            listed |= {first + name for name in re.findall(r"`([^`/ ][^` ]*)`", rest)}
        else:
            listed.add(first)
    for name in sorted(files - listed):
        fail(f"README.md's table of the archive does not name {name}, which {os.path.basename(path)} holds")
    for name in sorted(listed - files):
        fail(f"README.md's table of the archive names {name}, which {os.path.basename(path)} does not hold")


def check_uninstall_folders(docs):
    """Each uninstall removes the folders its install made, as noted before
    installing, deepest first, and each only when empty: never a fixed list,
    which would leave a folder made or remove another program's (.ci/run
    runs the archive's install and uninstall)."""
    lines = re.findall(r"^.*\brmdir .*$", docs["README.md"], re.M)
    if not lines:
        fail("README.md's uninstall commands remove no folder of msgfind's (no rmdir line)")
    for line in lines:
        if not re.search(r"sort -r(?: \S+)? \| xargs -r -d '\\n' rmdir --ignore-fail-on-non-empty --$", line):
            fail(f"README.md: '{line}' should remove the folders noted before the install, "
                 "deepest first (| sort -r | xargs -r -d '\\n' rmdir --ignore-fail-on-non-empty --)")


def check_layout():
    """Every folder of src/ and tests/ is named in CONTRIBUTING.md's layout."""
    layout = source("CONTRIBUTING.md")
    for top in ("src", "tests"):
        for folder, _, _ in os.walk(top):
            if folder == top:
                continue
            name = folder.replace(os.sep, "/") + "/"
            if f"`{name}`" not in layout and f"`{os.path.basename(folder)}/`" not in layout:
                fail(f"CONTRIBUTING.md's layout does not name {name}")


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--msgfind")
    options.add_argument("--archive")
    args = options.parse_args()
    docs = {path: readable(path) for path in DOCS}
    check_claims(docs)
    check_unclaimed(docs)
    check_scripts()
    check_per_record(docs)
    check_header(docs)
    check_exit_statuses(docs)
    check_layout()
    check_uninstall_folders(docs)
    if args.msgfind:
        check_usage(args.msgfind, docs)
    if args.archive:
        check_archive(args.archive, docs)
    for failure in failures:
        print(f"figures: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


main()
