#!/usr/bin/env bash
# What msgfind spends per record, in one command from a fresh clone:
#   bash bench/per_record.sh
# Generates exports of four shapes of record (gen_export --shape: tiny, the
# 10-byte `u,a,b,c,d`; short, direct messages of one word; typical, run.sh's
# export; long, messages of about a kilobyte), each with 1 %, 50 % and 100 %
# of the records the target's, and on each times, taking turns run by run:
# the floor (run.sh's: the export read, the bytes msgfind reads again read
# again, and as many bytes as its rows written to standard error, no CSV
# work), msgfind, and a one-thread loop over the csv crate that writes the
# matching records (bench/peer, built offline from Debian's crate sources),
# every command's standard error to a regular file, as users run it. It
# prints the median wall time, ns per record and per matching record, the
# ratios to the peer's and the floor's medians, the peak RSS and the peak
# bytes in TMPDIR (every command's TMPDIR a folder of the run's own: as root
# a tmpfs it mounts, as /tmp is on several distributions; its use sampled
# every 10 ms, turns.sh), and writes
# the table to $DATA/per_record.md and, when every shape ran, into the
# block of doc/benchmarks.md between "<!-- per-record:begin -->" and
# "<!-- per-record:end -->". Before timing, a small export of each shape and
# share checks that msgfind and the peer find the same records (the first
# five fields of each, in order) and as many as the generator wrote.
# Settings from the environment:
#   SIZE=1G  RUNS=5  DATA=build/bench/per-record  CHECK_SIZE=4M
#   SHAPES="tiny short typical long" (a subset runs only those)
#   BEFORE=PATH  another msgfind binary, timed in the same turns as
#                "msgfind (before)"; its rows must be msgfind's, byte for byte
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

SIZE=${SIZE:-1G}
RUNS=${RUNS:-5}
DATA=${DATA:-build/bench/per-record}
CHECK_SIZE=${CHECK_SIZE:-4M}
ALL_SHAPES=(tiny short typical long)
SHARES=(1 50 100)
read -r -a SHAPES <<<"${SHAPES:-${ALL_SHAPES[*]}}"
BEFORE=${BEFORE:-}
PYTHON=/usr/bin/python3 # Debian's, with its csv module, whatever else is on PATH
CARGO=/usr/bin/cargo    # Debian's, which builds from Debian's crate sources

fail() {
  echo "per_record: $*" >&2
  exit 1
}
[ ${#SHAPES[@]} -gt 0 ] || fail "SHAPES names no shape (the shapes: ${ALL_SHAPES[*]})"
for shape in "${SHAPES[@]}"; do
  [[ " ${ALL_SHAPES[*]} " == *" $shape "* ]] || fail "no shape '$shape' (the shapes: ${ALL_SHAPES[*]})"
done
if [ -n "$BEFORE" ]; then
  [ -x "$BEFORE" ] || fail "BEFORE=$BEFORE is not an executable file"
  BEFORE=$(realpath "$BEFORE")
fi

source .ci/ensure_packages.sh
# GNU time measures peak RSS; the shell's built-in time does not.
ensure_packages cmake=cmake ninja=ninja-build g++=g++ /usr/include/benchmark/benchmark.h=libbenchmark-dev \
  "?/usr/bin/time --version 2>&1 | grep -q GNU=time" "$PYTHON=python3" "$CARGO=cargo" \
  "?ls -d /usr/share/cargo/registry/csv-1.*=librust-csv-dev"

cmake --preset release -B build/bench -DMSGFIND_BENCH=ON -DMSGFIND_TESTS=OFF >/dev/null
cmake --build build/bench >/dev/null
BIN=$ROOT/build/bench/msgfind
GEN=$ROOT/build/bench/bench/gen_export
(cd bench/peer && "$CARGO" build --release --quiet --target-dir "$ROOT/build/bench/peer") ||
  fail "the csv peer does not build (bench/peer, with $CARGO and librust-csv-dev)"
PEER=$ROOT/build/bench/peer/release/csv_peer

mkdir -p "$DATA/check"
OUT="$DATA/found.csv"
ERR="$DATA/stderr.txt" # a regular file, as users run it: the rows go there
source bench/turns.sh
private_tmpdir

# export_of SIZE SHAPE SHARE: the path of that export, generated when missing,
# beside it PATH.counts: "RECORDS MATCHING ID" (gen_export --counts).
export_of() {
  local folder=$DATA
  [ "$1" != "$CHECK_SIZE" ] || folder=$DATA/check
  local path=$folder/$2-$3-$1.csv
  if [ ! -f "$path" ] || [ ! -s "$path.counts" ]; then
    "$GEN" --size "$1" --shape "$2" --share "$3" --counts --out "$path" >"$path.counts"
  fi
  echo "$path"
}

# The matched records of one output as the first five fields of each, one
# line each: msgfind's rows and the peer's records must give the same.
records() {
  "$PYTHON" -c 'import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for r in csv.reader(f):
        print(repr(r[:5]))' "$1"
}

# The check: on a small export of each shape and share, the peer finds the
# records msgfind finds, as many as the generator wrote, and BEFORE writes
# the very rows msgfind writes.
for shape in "${SHAPES[@]}"; do
  for share in "${SHARES[@]}"; do
    export=$(export_of "$CHECK_SIZE" "$shape" "$share")
    read -r records matching id <"$export.counts"
    check=$DATA/check/$shape-$share
    "$BIN" -id "$id" -i "$export" 2>"$check.msgfind" || fail "msgfind failed on $export: $(tail -n 1 "$check.msgfind")"
    "$PEER" "$id" "$export" 2>"$check.peer" || fail "the peer failed on $export: $(tail -n 1 "$check.peer")"
    records "$check.msgfind" >"$check.msgfind.records"
    records "$check.peer" >"$check.peer.records"
    cmp -s "$check.msgfind.records" "$check.peer.records" ||
      fail "the peer found other records than msgfind in $export (see $check.*.records)"
    found=$(wc -l <"$check.msgfind.records")
    [ "$found" = "$matching" ] || fail "msgfind found $found records in $export, the generator wrote $matching"
    if [ -n "$BEFORE" ]; then
      "$BEFORE" -id "$id" -i "$export" 2>"$check.before" || fail "$BEFORE failed on $export"
      cmp -s "$check.msgfind" "$check.before" || fail "$BEFORE and msgfind wrote different rows for $export"
    fi
  done
done
echo "per_record: msgfind and the peer found the same records in every check export" >&2

# The timed runs: for each export, msgfind's amounts for the floor, then
# every command in turns. One row per command: shape|share|command|median
# us|peak RSS KiB|peak TMPDIR bytes, and one line per export: shape|share|bytes|records|
# matching|the floor's median us|the peer's|bytes read again|rows' bytes.
names=("floor" "msgfind" "csv peer")
[ -z "$BEFORE" ] || names=("floor" "msgfind" "msgfind (before)" "csv peer")
rows=()
exports=()
# The machine's 1-minute load average, at the start and after each export.
loads=$(cut -d' ' -f1 /proc/loadavg)
for shape in "${SHAPES[@]}"; do
  for share in "${SHARES[@]}"; do
    export=$(export_of "$SIZE" "$shape" "$share")
    read -r records matching id <"$export.counts"
    size=$(stat -c %s "$export")
    cat "$export" >/dev/null
    [ -n "${STARTUP:-}" ] || startup_reads "$BIN" "$export"
    # The floor's amounts from one run of msgfind; the most any command
    # writes, for run_once's scratch file; and every command's exit status.
    io_of "$BIN" -id "$id" -i "$export"
    [ "$IO_STATUS" = 0 ] || fail "msgfind exited with $IO_STATUS on $export: $(tail -n 1 "$ERR")"
    again=$((READ_BYTES - STARTUP - size)) rows_err=$(stat -c %s "$ERR")
    [ "$again" -gt 0 ] || again=0
    WARM_BYTES=$WRITTEN_BYTES
    io_of "$PEER" "$id" "$export"
    [ "$IO_STATUS" = 0 ] || fail "the peer exited with $IO_STATUS on $export: $(tail -n 1 "$ERR")"
    [ "$WRITTEN_BYTES" -le "$WARM_BYTES" ] || WARM_BYTES=$WRITTEN_BYTES
    if [ -n "$BEFORE" ]; then
      io_of "$BEFORE" -id "$id" -i "$export"
      [ "$IO_STATUS" = 0 ] || fail "$BEFORE exited with $IO_STATUS on $export"
      [ "$(stat -c %s "$ERR")" = "$rows_err" ] || fail "$BEFORE wrote other rows than msgfind for $export"
      [ "$WRITTEN_BYTES" -le "$WARM_BYTES" ] || WARM_BYTES=$WRITTEN_BYTES
    fi
    floor=$(floor_script "$again" "$rows_err" "" "$export")

    times=() peaks=() tmp_peaks=()
    for k in "${!names[@]}"; do times[k]="" peaks[k]=0 tmp_peaks[k]=0; done
    for i in $(seq "$RUNS"); do
      # Warm the page cache before each turn: this machine may drop it at any time.
      cat "$export" >/dev/null
      for k in "${!names[@]}"; do
        case ${names[k]} in
          floor) read -r us rss tmp < <(run_once sh -c "$floor" floor "$OUT" "$export") ;;
          msgfind) read -r us rss tmp < <(run_once "$BIN" -id "$id" -i "$export") ;;
          "msgfind (before)") read -r us rss tmp < <(run_once "$BEFORE" -id "$id" -i "$export") ;;
          "csv peer") read -r us rss tmp < <(run_once "$PEER" "$id" "$export") ;;
        esac
        times[k]+="$us"$'\n'
        [ "$rss" -le "${peaks[k]}" ] || peaks[k]=$rss
        [ "$tmp" -le "${tmp_peaks[k]}" ] || tmp_peaks[k]=$tmp
      done
    done
    medians=()
    for k in "${!names[@]}"; do medians[k]=$(printf '%s' "${times[k]}" | median); done
    for k in "${!names[@]}"; do rows+=("$shape|$share|${names[k]}|${medians[k]}|${peaks[k]}|${tmp_peaks[k]}"); done
    exports+=("$shape|$share|$size|$records|$matching|${medians[0]}|${medians[${#names[@]} - 1]}|$again|$rows_err")
    loads+=" $(cut -d' ' -f1 /proc/loadavg)"
    echo "per_record: $shape, $share %: done (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  done
done

cpu() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/.*: //'; }
machine="$(cpu 'model name') (family $(cpu 'cpu family') model $(cpu model)), $(nproc) cores"
load=$(tr ' ' '\n' <<<"$loads" | sort -g | sed -n '1h;${H;x;s/\n/ to /;p}')
load="1-minute load average $load, taken at the start and after each export"
table=$DATA/per_record.md
printf '%s\n' "${rows[@]}" >"$DATA/rows"
printf '%s\n' "${exports[@]}" >"$DATA/exports"
"$PYTHON" - "$SIZE" "$RUNS" "$machine" "$load" "$DATA/rows" "$DATA/exports" >"$table" <<'EOF'
import sys
size, runs, machine, load, rows, exports = sys.argv[1:]
rows = [line.split("|") for line in open(rows).read().splitlines()]
exports = {(e[0], e[1]): [int(x) for x in e[2:]] for e in (line.split("|") for line in open(exports).read().splitlines())}
print(f"Exports of {size}, page cache warm, standard error to a regular file, median of {runs} runs; "
      f"{machine}; {load}.")
print()
print("| shape | B/record | share | command | median s | ns/record | ns/match | ÷ peer | ÷ floor | peak RSS MiB "
      "| peak TMPDIR MiB |")
print("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|")
for shape, share, command, us, rss, tmp in rows:
    size_bytes, records, matching, floor_us, peer_us, _, _ = exports[(shape, share)]
    us = int(us)
    print(f"| {shape} | {size_bytes / records:.1f} | {share} % | {command} | {us / 1e6:.3f} | "
          f"{us * 1000 / records:.2f} | {us * 1000 / matching:.2f} | {us / peer_us:.2f} | {us / floor_us:.2f} | "
          f"{int(rss) / 1024:.1f} | {int(tmp) / (1 << 20):.1f} |")
print()
print("Each export's bytes, records (the header aside) and matching records; what its floor read, read again "
      "and wrote to standard error, in MiB; and how many times msgfind is ahead of the peer:")
print()
m = 1 << 20
medians = {(shape, share, command): int(us) for shape, share, command, us, *_ in rows}
for (shape, share), (size_bytes, records, matching, _, peer_us, again, rows_err) in exports.items():
    ahead = "; ".join(f"peer ÷ {command} {peer_us / medians[(shape, share, command)]:.2f}"
                      for command in ("msgfind", "msgfind (before)") if (shape, share, command) in medians)
    print(f"- {shape}, {share} %: {size_bytes} bytes, {records} records, {matching} matching; "
          f"read {size_bytes / m:.1f}, again {again / m:.1f}, write {rows_err / m:.1f}; {ahead}")
EOF
cat "$table"

# doc/benchmarks.md's block, replaced whole, when every shape ran: the lines between
# the marker lines, each marker a line of its own.
if [ "${SHAPES[*]}" = "${ALL_SHAPES[*]}" ]; then
  "$PYTHON" bench/readme_block.py per-record <"$table"
  echo "per_record: wrote $table and the table of doc/benchmarks.md" >&2
else
  echo "per_record: wrote $table (the table of doc/benchmarks.md takes every shape)" >&2
fi
