#!/usr/bin/env bash
# The whole-process benchmark, in one command from a fresh clone:
#   bash bench/run.sh
# Builds the release build with the benchmark tools, generates 1 GiB exports
# where 1 %, 10 % and 50 % of the records are the target's, a CRLF copy and a
# folder of 200 exports of the same total size, and prints one table: for
# each input, `cat` and msgfind without and with -o (standard error to a
# regular file), the median wall time, the ratio to that input's `cat`
# measured in the same run, and the peak RSS (GNU time). Then runs the reader
# benchmark (bytes per second per path). Settings from the environment:
#   SIZE=1G  RUNS=5  DATA=build/bench/data  READER_BENCH=1 (0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE=${SIZE:-1G}
RUNS=${RUNS:-5}
DATA=${DATA:-build/bench/data}
READER_BENCH=${READER_BENCH:-1}
ID=284915274617389056  # the generator's target author

source .ci/ensure_packages.sh
# GNU time measures peak RSS; the shell's built-in time does not.
ensure_packages cmake=cmake ninja=ninja-build g++=g++ /usr/include/benchmark/benchmark.h=libbenchmark-dev \
  "?/usr/bin/time --version 2>&1 | grep -q GNU=time"

cmake --preset release -B build/bench -DMSGFIND_BENCH=ON -DMSGFIND_TESTS=OFF >/dev/null
cmake --build build/bench >/dev/null
BIN=build/bench/msgfind
GEN=build/bench/bench/gen_export

mkdir -p "$DATA"
# The inputs: the share of records the target wrote (1 %: a server channel,
# 10 %, 50 %: a direct-message export), the CRLF copy and the folder of 200.
LF="$DATA/export-$SIZE.csv"
SHARE10="$DATA/export-$SIZE-share10.csv"
SHARE50="$DATA/export-$SIZE-share50.csv"
CRLF="$DATA/export-$SIZE-crlf.csv"
DIR="$DATA/folder-$SIZE"
[ -f "$LF" ] || "$GEN" --size "$SIZE" --out "$LF"
[ -f "$SHARE10" ] || "$GEN" --size "$SIZE" --share 10 --out "$SHARE10"
[ -f "$SHARE50" ] || "$GEN" --size "$SIZE" --share 50 --out "$SHARE50"
[ -f "$CRLF" ] || "$GEN" --size "$SIZE" --crlf --out "$CRLF"
[ -d "$DIR" ] || "$GEN" --size "$SIZE" --files 200 --out "$DIR"
OUT="$DATA/found.csv"
ERR="$DATA/stderr.txt"  # a regular file, as users run it: the result lines go there without -o

# run_once COMMAND...: one run, standard error to a regular file; prints
# "microseconds peak_rss_kib".
run_once() {
  local start end
  rm -f "$OUT" "$ERR"
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$DATA/rss" "$@" >/dev/null 2>"$ERR" || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$DATA/rss")"
}

# median: the middle of the numbers on standard input.
median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }

# One row per command: input|command|median us|cat's median us for that input|peak RSS KiB.
rows=()
# bench_input LABEL PATH: cat, then msgfind without and with -o, on one
# input, taking turns run by run so that the machine's load of the moment
# weighs on all three alike.
bench_input() {
  local label=$1 path=$2 files i k us rss
  if [ -d "$path" ]; then files=("$path"/*); else files=("$path"); fi
  local names=("cat" "msgfind" "msgfind -o") times=("" "" "") peaks=(0 0 0)
  for i in $(seq "$RUNS"); do
    # Warm the page cache before each turn: this machine may drop it at any time.
    cat "${files[@]}" >/dev/null
    for k in 0 1 2; do
      case $k in
        0) read -r us rss < <(run_once sh -c 'cat "$@" >/dev/null' cat "${files[@]}") ;;
        1) read -r us rss < <(run_once "$BIN" -id "$ID" -i "$path") ;;
        2) read -r us rss < <(run_once "$BIN" -id "$ID" -i "$path" -o "$OUT") ;;
      esac
      times[k]+="$us"$'\n'
      [ "$rss" -gt "${peaks[k]}" ] && peaks[k]=$rss
    done
  done
  local cat_us
  cat_us=$(printf '%s' "${times[0]}" | median)
  for k in 0 1 2; do
    rows+=("$label|${names[k]}|$(printf '%s' "${times[k]}" | median)|$cat_us|${peaks[k]}")
  done
}
bench_input "1 % of records match" "$LF"
bench_input "10 % match" "$SHARE10"
bench_input "50 % match" "$SHARE50"
bench_input "CRLF, 1 %" "$CRLF"
bench_input "folder of 200, 1 %" "$DIR"

echo
echo "$SIZE exports, page cache warm, standard error to a regular file, median of $RUNS runs;" \
  "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '| %-22s | %-10s | %8s | %7s | %12s |\n' "input" "command" "median s" "÷ cat" "peak RSS MiB"
printf '|%s|%s|%s|%s|%s|\n' "------------------------" "------------" "----------" "--------" "--------------"
for row in "${rows[@]}"; do
  IFS='|' read -r label command us cat_us rss <<<"$row"
  awk -v l="$label" -v c="$command" -v us="$us" -v cat="$cat_us" -v rss="$rss" \
    'BEGIN { printf "| %-22s | %-10s | %8.3f | %6.2f | %12.1f |\n", l, c, us / 1e6, us / cat, rss / 1024 }'
done

if [ "$READER_BENCH" = 1 ]; then
  echo
  echo "Reader alone on 64 MiB in-memory exports (bytes per second):"
  build/bench/bench/reader_bench --benchmark_min_time=0.5 2>/dev/null | grep -E '^(copy|classify|scan|read|rows)/' |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { sub("bytes_per_second=", "", $i); printf "  %-28s %s\n", $1, $i } }'
fi
