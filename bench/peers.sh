#!/usr/bin/env bash
# msgfind beside the general CSV tools a user would otherwise reach for, in
# one command from a fresh clone:
#   bash bench/peers.sh
# On the same generated exports, in the same run, page cache warm, it times
# msgfind, a short Python csv script, miller's `mlr filter` and csvkit's
# `csvgrep`, each finding the target author's records and writing them to a
# file, at about 1 % and about 50 % matching records. It checks that every
# tool found the same records (the same first five fields, in the same
# order), then writes the table (bench/peers.md), the chart of seconds per
# GiB (bench/peers.png) and the same table with the machine into the
# block of doc/benchmarks.md between "<!-- peers:begin -->" and "<!-- peers:end -->".
# Settings from the environment:
#   SIZE=256M  RUNS=3  DATA=build/bench/peers
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE=${SIZE:-256M}
RUNS=${RUNS:-3}
DATA=${DATA:-build/bench/peers}
ID=284915274617389056 # the generator's target author
PYTHON=/usr/bin/python3 # Debian's, with its csv module, whatever else is on PATH

source .ci/ensure_packages.sh
ensure_packages cmake=cmake ninja=ninja-build g++=g++ /usr/include/benchmark/benchmark.h=libbenchmark-dev "$PYTHON=python3" \
  mlr=miller csvgrep=csvkit gnuplot=gnuplot-nox

cmake --preset release -B build/bench -DMSGFIND_BENCH=ON -DMSGFIND_TESTS=OFF >/dev/null
cmake --build build/bench >/dev/null
BIN=build/bench/msgfind
GEN=build/bench/bench/gen_export

# The tools, each reading EXPORT and writing the matching records to OUT.
# msgfind writes its rows to standard error.
PY_SCRIPT='import csv, sys
out = csv.writer(sys.stdout, lineterminator="\n")
with open(sys.argv[2], newline="", encoding="utf-8") as export:
    out.writerows(r for r in csv.reader(export) if r[0] == sys.argv[1])'
run_tool() {
  local tool=$1 export=$2 out=$3
  case $tool in
    msgfind) "$BIN" -id "$ID" -i "$export" 2>"$out" ;;
    python) "$PYTHON" -c "$PY_SCRIPT" "$ID" "$export" >"$out" ;;
    mlr) mlr -S --csv filter "\$AuthorID == \"$ID\"" "$export" >"$out" ;;
    csvgrep) csvgrep -c AuthorID -r "^$ID\$" "$export" >"$out" ;;
  esac
}
TOOLS=(msgfind python mlr csvgrep)
declare -A COMMAND=(
  [msgfind]="msgfind -id ID -i FILE 2>OUT"
  [python]="python3 -c SCRIPT ID FILE >OUT (the script below)"
  [mlr]="mlr -S --csv filter '\$AuthorID == \"ID\"'"
  [csvgrep]="csvgrep -c AuthorID -r '^ID\$'"
)
SHARES=(1 50)

mkdir -p "$DATA"
for share in "${SHARES[@]}"; do
  [ -f "$DATA/share$share-$SIZE.csv" ] || "$GEN" --size "$SIZE" --share "$share" --out "$DATA/share$share-$SIZE.csv"
done
bytes=$(stat -c %s "$DATA/share1-$SIZE.csv")

# Warm the page cache.
cat "$DATA"/share*-"$SIZE".csv >/dev/null

# The matched records of one output, as the first five fields of each,
# without a header line: the same for every tool or the run fails.
records() {
  "$PYTHON" -c 'import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for r in csv.reader(f):
        if r[0] != "AuthorID":
            print(repr(r[:5]))' "$1"
}

results=$DATA/results.tsv
: >"$results"
for share in "${SHARES[@]}"; do
  export=$DATA/share$share-$SIZE.csv
  records_ref=
  for tool in "${TOOLS[@]}"; do
    out=$DATA/$tool-share$share.csv
    times=()
    for _ in $(seq "$RUNS"); do
      start=$(date +%s%N)
      run_tool "$tool" "$export" "$out"
      end=$(date +%s%N)
      times+=($(((end - start) / 1000000)))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
    records "$out" >"$out.records"
    count=$(wc -l <"$out.records")
    [ "$count" -gt 0 ] || { echo "peers: $tool found nothing at $share %" >&2; exit 1; }
    if [ -z "$records_ref" ]; then
      records_ref=$out.records
    elif ! cmp -s "$records_ref" "$out.records"; then
      echo "peers: $tool found other records than ${TOOLS[0]} at $share % (see $out.records)" >&2
      exit 1
    fi
    printf '%s\t%s\t%s\t%s\n' "$tool" "$share" "$median" "$count" >>"$results"
    echo "peers: $tool, $share %: ${median} ms, $count records" >&2
  done
done

# The table: seconds and seconds per GiB for each tool and share.
cpu() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/.*: //'; }
machine="$(cpu 'model name') (family $(cpu 'cpu family') model $(cpu model)), $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) when done (uptime)"
table=$("$PYTHON" - "$results" "$bytes" "$RUNS" "$SIZE" "$machine" <<'EOF'
import sys
path, size_bytes, runs, size, machine = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
gib = size_bytes / 2**30
rows = [line.split("\t") for line in open(path).read().splitlines()]
by = {(t, s): (int(ms) / 1000, int(n)) for t, s, ms, n in rows}
tools = list(dict.fromkeys(t for t, _, _, _ in rows))
base = {s: by[(tools[0], s)][0] for _, s, _, _ in rows}
print(f"Exports of {size} ({size_bytes} bytes), median of {runs} runs, page cache warm; {machine}.")
print()
print("| tool | 1 %: s | s/GiB | ÷ msgfind | records | 50 %: s | s/GiB | ÷ msgfind | records |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for t in tools:
    cells = []
    for s in ("1", "50"):
        sec, n = by[(t, s)]
        cells += [f"{sec:.2f}", f"{sec / gib:.2f}", f"{sec / base[s]:.1f}" if t != tools[0] else "1", str(n)]
    print(f"| {t} | " + " | ".join(cells) + " |")
EOF
)
{
  echo "# msgfind beside general CSV tools"
  echo
  echo "Made by \`bash bench/peers.sh\`; the commands:"
  echo
  for tool in "${TOOLS[@]}"; do echo "- $tool: \`${COMMAND[$tool]}\`"; done
  echo
  echo '```python'
  echo "$PY_SCRIPT"
  echo '```'
  echo
  echo "$table"
} >bench/peers.md

# The chart: seconds per GiB, log scale, one group per tool.
"$PYTHON" - "$results" "$bytes" >"$DATA/chart.dat" <<'EOF'
import sys
rows = [line.split("\t") for line in open(sys.argv[1]).read().splitlines()]
gib = int(sys.argv[2]) / 2**30
by = {(t, s): int(ms) / 1000 / gib for t, s, ms, _ in rows}
for t in dict.fromkeys(t for t, _, _, _ in rows):
    print(f'"{t}" {by[(t, "1")]:.3f} {by[(t, "50")]:.3f}')
EOF
gnuplot <<EOF
set terminal pngcairo size 800,450 font "sans,11"
set output "bench/peers.png"
set title "Finding one author's messages in a $SIZE export (lower is better)"
set ylabel "seconds per GiB (log scale)"
set logscale y
set yrange [0.1:*]
set grid ytics
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set key top left
plot "$DATA/chart.dat" using 2:xtic(1) title "1 % of records match", \
     "" using 3 title "50 % of records match"
EOF

# doc/benchmarks.md's block, replaced whole: the lines between the marker lines,
# each marker a line of its own (the document's prose names them too).
tail -n +3 bench/peers.md | "$PYTHON" bench/readme_block.py peers
echo "peers: wrote bench/peers.md, bench/peers.png and the table of doc/benchmarks.md" >&2
