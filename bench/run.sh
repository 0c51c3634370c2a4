#!/usr/bin/env bash
# The whole-process benchmark, in one command from a fresh clone:
#   bash bench/run.sh
# Builds the release build with the benchmark tools, generates a 1 GiB export
# (LF and CRLF) and a folder of 200 exports of the same total size, warms the
# page cache, and prints the median wall time of each command, its ratio to
# `cat FILE >/dev/null`, and its peak RSS (GNU time). Then runs the reader
# benchmark (bytes per second per path). Settings from the environment:
#   SIZE=1G  RUNS=5  DATA=build/bench/data  READER_BENCH=1 (0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE=${SIZE:-1G}
RUNS=${RUNS:-5}
DATA=${DATA:-build/bench/data}
READER_BENCH=${READER_BENCH:-1}
ID=284915274617389056  # the generator's target author

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# GNU time measures peak RSS; the shell's built-in time does not.
/usr/bin/time --version 2>&1 | grep -q GNU || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "bench: installing ${need[*]}" >&2
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
  else
    echo "bench: missing packages: ${need[*]} (install them with apt-get; /usr/bin/time must be GNU time)" >&2
    exit 1
  fi
fi

cmake --preset release -B build/bench -DMSGFIND_BENCH=ON -DMSGFIND_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
BIN=build/bench/msgfind
GEN=build/bench/bench/gen_export

mkdir -p "$DATA"
LF="$DATA/export-$SIZE.csv"
CRLF="$DATA/export-$SIZE-crlf.csv"
DIR="$DATA/folder-$SIZE"
[ -f "$LF" ] || "$GEN" --size "$SIZE" --out "$LF"
[ -f "$CRLF" ] || "$GEN" --size "$SIZE" --crlf --out "$CRLF"
[ -d "$DIR" ] || "$GEN" --size "$SIZE" --files 200 --out "$DIR"
OUT="$DATA/found.csv"

# Warm the page cache.
cat "$LF" "$CRLF" "$DIR"/* >/dev/null

# measure LABEL COMMAND...: RUNS runs; prints "label median_seconds peak_rss_kib".
measure() {
  local label=$1
  shift
  local times=() rss=0 start end peak
  for _ in $(seq "$RUNS"); do
    rm -f "$OUT"
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$DATA/rss" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
    peak=$(tail -n 1 "$DATA/rss")
    [ "$peak" -gt "$rss" ] && rss=$peak
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
  echo "$label|$median|$rss"
}

rows=()
rows+=("$(measure "cat FILE" sh -c "cat '$LF' >/dev/null")")
rows+=("$(measure "wc -l FILE" wc -l "$LF")")
rows+=("$(measure "msgfind FILE" "$BIN" -id "$ID" -i "$LF")")
rows+=("$(measure "msgfind FILE -o" "$BIN" -id "$ID" -i "$LF" -o "$OUT")")
rows+=("$(measure "cat CRLF" sh -c "cat '$CRLF' >/dev/null")")
rows+=("$(measure "msgfind CRLF" "$BIN" -id "$ID" -i "$CRLF")")
rows+=("$(measure "msgfind CRLF -o" "$BIN" -id "$ID" -i "$CRLF" -o "$OUT")")
rows+=("$(measure "cat FOLDER/*" sh -c "cat '$DIR'/* >/dev/null")")
rows+=("$(measure "msgfind FOLDER (200 files)" "$BIN" -id "$ID" -i "$DIR")")

cat_us=$(printf '%s\n' "${rows[0]}" | cut -d'|' -f2)
echo
echo "$SIZE export, page cache warm, median of $RUNS runs; $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
printf '| %-26s | %10s | %9s | %13s |\n' "command" "median s" "÷ cat" "peak RSS MiB"
printf '|%s|%s|%s|%s|\n' "----------------------------" "------------" "-----------" "---------------"
for row in "${rows[@]}"; do
  IFS='|' read -r label us rss <<<"$row"
  awk -v l="$label" -v us="$us" -v cat="$cat_us" -v rss="$rss" \
    'BEGIN { printf "| %-26s | %10.3f | %9.2f | %13.1f |\n", l, us / 1e6, us / cat, rss / 1024 }'
done

if [ "$READER_BENCH" = 1 ]; then
  echo
  echo "Reader alone on 64 MiB in-memory exports (bytes per second):"
  build/bench/bench/reader_bench --benchmark_min_time=0.5 2>/dev/null | grep -E '^(copy|classify|scan|read)/' |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { sub("bytes_per_second=", "", $i); printf "  %-28s %s\n", $1, $i } }'
fi
