#!/usr/bin/env bash
# Fuzzes each target for a bounded time, then merges what it found into the
# committed, minimised corpus under fuzz/corpus/TARGET.
#
#   fuzz/run.sh [SECONDS] [TARGET...]    (default: 600 seconds, every target)
#
# Targets run side by side. FORKS=N runs N fuzzing processes per target
# (libFuzzer's -fork mode); the default is 1. FUZZ_MERGE=0 leaves the
# committed corpus as it is (for CI). Logs go to
# build/fuzz/work/TARGET.log; a crash leaves its input in build/fuzz/work/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader options)
forks=${FORKS:-1}

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (apt-get install clang)" >&2; exit 1; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_write_seeds "${targets[@]/#/fuzz_}"

work=build/fuzz/work
declare -A max_len=([reader]=2048 [options]=512)
pids=()
for t in "${targets[@]}"; do
  rm -rf "$work/$t"
  mkdir -p "$work/$t/new" "$work/$t/seeds" "$work/$t/merged"
  [ "$t" = reader ] && build/fuzz/fuzz/fuzz_write_seeds "$work/$t/seeds"
  args=(-max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" -timeout=10 -rss_limit_mb=4096
        -print_final_stats=1 -artifact_prefix="$work/$t-")
  [ "$forks" -gt 1 ] && args+=(-fork="$forks" -ignore_crashes=0)
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  echo "fuzz: $t for ${seconds}s, log in $work/$t.log"
  build/fuzz/fuzz/fuzz_"$t" "${args[@]}" "$work/$t/new" "fuzz/corpus/$t" "fuzz/seeds/$t" "$work/$t/seeds" \
    >"$work/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "fuzz: $t FAILED, see $work/$t.log" >&2
    status=1
    continue
  fi
  echo "fuzz: $t: $(grep -Eo '^#[0-9]+' "$work/$t.log" | tail -1 | tr -d '#') executions, no finding"
  [ "${FUZZ_MERGE:-1}" = 0 ] && continue
  # Keep the smallest set of inputs that covers everything seen; the seeds
  # stay in fuzz/seeds and are replayed on their own.
  build/fuzz/fuzz/fuzz_"$t" -merge=1 -max_len="${max_len[$t]:-4096}" "$work/$t/merged" \
    "fuzz/corpus/$t" "$work/$t/new" "$work/$t/seeds" >"$work/$t-merge.log" 2>&1
  rm -rf "fuzz/corpus/$t"
  mv "$work/$t/merged" "fuzz/corpus/$t"
  echo "fuzz: $t: corpus merged: $(ls "fuzz/corpus/$t" | wc -l) files, $(cat "fuzz/corpus/$t"/* | wc -c) bytes"
done
exit $status
