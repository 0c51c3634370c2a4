#!/usr/bin/env bash
# The whole-process benchmark, in one command from a fresh clone:
#   bash bench/run.sh
# Builds the release build with the benchmark tools, generates 1 GiB exports
# where 1 %, 10 % and 50 % of the records are the target's, a CRLF copy and a
# folder of 200 exports of the same total size, and prints one table: for
# each input, `cat`, the floor and msgfind without and with -o (standard
# error to a regular file), the median wall time, the ratios to that input's
# `cat` and floor measured in the same run, and the peak RSS (GNU time). The
# floor does only the kernel's copying that msgfind's design needs: it reads
# the export, reads again as many bytes as msgfind reads again and writes as
# many bytes as msgfind's rows (to the result file too with -o), amounts
# measured from one run of msgfind per input. Then runs the reader benchmark
# (bytes per second per path). Settings from the environment:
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

source bench/turns.sh
startup_reads "$BIN" "$LF"

# One row per command: input|command|median us|cat's median us for that
# input|the floor's median us for a msgfind row, else empty|peak RSS KiB.
rows=()
# What each input's floor does, for the lines under the table.
floors=()
# bench_input LABEL PATH: measures the floor's amounts with one run of
# msgfind without and one with -o, then runs cat, the floor, msgfind, the
# floor with -o's writes and msgfind -o on one input, taking turns run by run
# so that the machine's load of the moment weighs on all alike.
bench_input() {
  local label=$1 path=$2 files i k us rss
  if [ -d "$path" ]; then files=("$path"/*); else files=("$path"); fi
  local size
  size=$(stat -L -c %s "${files[@]}" | awk '{ s += $1 } END { print s }')
  cat "${files[@]}" >/dev/null
  # The bytes msgfind reads again (all it reads but the inputs once and its
  # start), the sizes of what it writes: standard error, and with -o the
  # result file, and what it writes besides them (a spill file).
  local again rows_err other again_o rows_err_o result_o other_o
  io_of "$BIN" -id "$ID" -i "$path"
  again=$((READ_BYTES - STARTUP - size)) rows_err=$(stat -c %s "$ERR")
  other=$((WRITTEN_BYTES - rows_err))
  io_of "$BIN" -id "$ID" -i "$path" -o "$OUT"
  again_o=$((READ_BYTES - STARTUP - size)) rows_err_o=$(stat -c %s "$ERR") result_o=$(stat -c %s "$OUT")
  other_o=$((WRITTEN_BYTES - rows_err_o - result_o))
  [ "$again" -gt 0 ] || again=0
  [ "$again_o" -gt 0 ] || again_o=0
  WARM_BYTES=$((rows_err + other > rows_err_o + result_o + other_o ? rows_err + other : rows_err_o + result_o + other_o))
  local floor floor_o
  floor=$(floor_script "$again" "$rows_err" "" "${files[@]}")
  floor_o=$(floor_script "$again_o" "$rows_err_o" "$result_o" "${files[@]}")
  floors+=("$label|$size|$again|$rows_err|$other|$again_o|$rows_err_o|$result_o|$other_o")

  local names=("cat" "floor" "msgfind" "floor -o" "msgfind -o") times=("" "" "" "" "") peaks=(0 0 0 0 0)
  for i in $(seq "$RUNS"); do
    # Warm the page cache before each turn: this machine may drop it at any time.
    cat "${files[@]}" >/dev/null
    for k in 0 1 2 3 4; do
      case $k in
        0) read -r us rss _ < <(run_once sh -c 'cat "$@" >/dev/null' cat "${files[@]}") ;;
        1) read -r us rss _ < <(run_once sh -c "$floor" floor "$OUT" "${files[@]}") ;;
        2) read -r us rss _ < <(run_once "$BIN" -id "$ID" -i "$path") ;;
        3) read -r us rss _ < <(run_once sh -c "$floor_o" floor "$OUT" "${files[@]}") ;;
        4) read -r us rss _ < <(run_once "$BIN" -id "$ID" -i "$path" -o "$OUT") ;;
      esac
      times[k]+="$us"$'\n'
      [ "$rss" -gt "${peaks[k]}" ] && peaks[k]=$rss
    done
  done
  local medians=()
  for k in 0 1 2 3 4; do medians[k]=$(printf '%s' "${times[k]}" | median); done
  local floor_of=("" "" "${medians[1]}" "" "${medians[3]}")
  for k in 0 1 2 3 4; do
    rows+=("$label|${names[k]}|${medians[k]}|${medians[0]}|${floor_of[k]}|${peaks[k]}")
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
printf '| %-22s | %-10s | %8s | %7s | %7s | %12s |\n' "input" "command" "median s" "÷ cat" "÷ floor" "peak RSS MiB"
printf '|%s|%s|%s|%s|%s|%s|\n' "------------------------" "------------" "----------" "--------" "---------" "--------------"
for row in "${rows[@]}"; do
  IFS='|' read -r label command us cat_us floor_us rss <<<"$row"
  awk -v l="$label" -v c="$command" -v us="$us" -v cat="$cat_us" -v fl="$floor_us" -v rss="$rss" \
    'BEGIN { f = fl == "" ? "" : sprintf("%.2f", us / fl)
             printf "| %-22s | %-10s | %8.3f | %6.2f | %7s | %12.1f |\n", l, c, us / 1e6, us / cat, f, rss / 1024 }'
done
echo
echo "The floors in MiB, as measured from msgfind: read, read again, written to standard error" \
  "(and what msgfind wrote besides, which the floor does not); with -o: read again," \
  "written to standard error + the result file (besides)"
for row in "${floors[@]}"; do
  IFS='|' read -r label size again rows_err other again_o rows_err_o result_o other_o <<<"$row"
  awk -v l="$label" -v s="$size" -v a="$again" -v r="$rows_err" -v x="$other" \
    -v ao="$again_o" -v ro="$rows_err_o" -v res="$result_o" -v xo="$other_o" \
    'BEGIN { m = 1048576
             printf "  %-22s read %.1f, again %.1f, write %.1f (%.1f); with -o: again %.1f, write %.1f + %.1f (%.1f)\n",
               l ":", s / m, a / m, r / m, x / m, ao / m, ro / m, res / m, xo / m }'
done

if [ "$READER_BENCH" = 1 ]; then
  echo
  echo "Reader alone on 64 MiB in-memory exports (bytes per second):"
  build/bench/bench/reader_bench --benchmark_min_time=0.5 2>/dev/null | grep -E '^(copy|classify|scan|read|rows)/' |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { sub("bytes_per_second=", "", $i); printf "  %-28s %s\n", $1, $i } }'
fi
