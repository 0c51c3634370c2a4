# Sourced by bench/run.sh and bench/per_record.sh: the pieces of a timed
# turn. The caller sets DATA (the data folder), OUT (the result file), ERR
# (where standard error goes: a regular file, as users run it) and RUNS, and
# has sourced .ci/ensure_packages.sh.

# io_of COMMAND...: runs COMMAND once, standard error to $ERR, and sets
# READ_BYTES and WRITTEN_BYTES to the bytes it read with read and pread and
# wrote with write and pwrite (Linux's rchar and wchar), and IO_STATUS to its
# exit status. A reaped child's I/O counts are added to its parent's, so the
# difference in this shell's own /proc/PID/io around the command is the
# command's, give or take the few bytes this shell reads from that file. Without that file (no I/O accounting
# in the kernel) strace sums the calls' results instead.
io_counts() {
  local key value
  while read -r key value; do
    case $key in
      rchar:) RCHAR=$value ;;
      wchar:) WCHAR=$value ;;
    esac
  done <"/proc/$BASHPID/io"
}
if [ -r "/proc/$BASHPID/io" ]; then
  io_of() {
    rm -f "$OUT" "$ERR"
    io_counts
    local read_before=$RCHAR written_before=$WCHAR
    IO_STATUS=0
    "$@" >/dev/null 2>"$ERR" || IO_STATUS=$?
    io_counts
    READ_BYTES=$((RCHAR - read_before)) WRITTEN_BYTES=$((WCHAR - written_before))
  }
else
  ensure_packages strace=strace
  io_of() {
    rm -f "$OUT" "$ERR"
    IO_STATUS=0
    strace -f -qq -e trace=read,pread64,write,pwrite64 -o "$DATA/strace" "$@" >/dev/null 2>"$ERR" || IO_STATUS=$?
    read -r READ_BYTES WRITTEN_BYTES < <(awk '$NF ~ /^[0-9]+$/ {
        if ($0 ~ /^([0-9]+ +)?p?read(64)?\(/) r += $NF; else if ($0 ~ /^([0-9]+ +)?p?write(64)?\(/) w += $NF }
      END { print r + 0, w + 0 }' "$DATA/strace")
  }
fi

# startup_reads BIN EXPORT: sets STARTUP to what BIN reads besides its
# inputs (the loader's reads of its libraries): one run on an export of just
# EXPORT's header line.
startup_reads() {
  local header_only="$DATA/header-only.csv"
  head -n 1 "$2" >"$header_only"
  io_of "$1" -id 1 -i "$header_only"
  STARTUP=$((READ_BYTES - $(stat -c %s "$header_only")))
}

# floor_script AGAIN ROWS RESULT_BYTES FILE...: the floor's sh script, run
# as `sh -c SCRIPT floor RESULT_FILE FILE...`: `cat` of the files, its
# buffer kept from one file to the next as msgfind keeps its own (plain `cat`
# maps a new one for each file, which costs a folder of 200 more than
# reading them), then AGAIN bytes read again from the page cache in 256 KiB
# reads as msgfind's pread windows are (from the end of each file in turn,
# where the records kept by place are), ROWS bytes written to standard error
# and, unless RESULT_BYTES is empty, RESULT_BYTES to the result file, in 1 MiB
# writes as msgfind's batches are.
floor_script() {
  local again=$1 rows=$2 result=$3 n=0 f size take before
  local script='out=$1; shift
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=8388608 cat "$@" >/dev/null'
  shift 3
  while [ "$again" -gt 0 ] && [ "$#" -gt 0 ]; do
    n=0 before=$again
    for f; do
      n=$((n + 1))
      [ "$again" -gt 0 ] || break
      size=$(stat -L -c %s "$f")
      take=$((again < size ? again : size))
      [ "$take" -gt 0 ] || continue
      script+="; dd if=\"\${$n}\" of=/dev/null bs=256K iflag=skip_bytes,count_bytes skip=$((size - take)) count=$take status=none"
      again=$((again - take))
    done
    [ "$again" -lt "$before" ] || break  # empty files
  done
  [ "$rows" -eq 0 ] || script+="; dd if=/dev/zero bs=1M iflag=count_bytes count=$rows status=none >&2"
  [ -z "$result" ] || script+="; dd if=/dev/zero of=\"\$out\" bs=1M iflag=count_bytes count=$result status=none"
  printf '%s' "$script"
}

# private_tmpdir: TMP_DIR, a folder of the run's own for every command's
# TMPDIR, exported: as root a tmpfs mounted there (the /tmp of several
# distributions is one, and then what goes there is memory), unmounted when
# the script exits; else a folder in $DATA. run_once then samples what the
# command keeps there.
private_tmpdir() {
  TMP_DIR=$DATA/tmpdir TMP_MOUNTED=
  mkdir -p "$TMP_DIR"
  if [ "$(id -u)" = 0 ] && ! mountpoint -q "$TMP_DIR" && mount -t tmpfs -o mode=1777 tmpfs "$TMP_DIR" 2>/dev/null; then
    TMP_MOUNTED=1
    trap 'umount "$TMP_DIR"' EXIT
  fi
  export TMPDIR=$TMP_DIR
}

# tmp_bytes PID: the bytes in TMP_DIR now, those of files made and unlinked
# too (msgfind's spill file is): the tmpfs's used blocks; else the sizes of
# the files in TMP_DIR that PID's child (the command under GNU time) holds
# open.
tmp_bytes() {
  if [ -n "$TMP_MOUNTED" ]; then
    local blocks free size
    read -r blocks free size < <(stat -f -c '%b %f %S' "$TMP_DIR")
    echo $(((blocks - free) * size))
    return
  fi
  local child total=0 fd
  read -r child _ <"/proc/$1/task/$1/children" 2>/dev/null || { echo 0; return; }
  for fd in /proc/"$child"/fd/*; do
    [[ "$(readlink "$fd" 2>/dev/null)" == "$TMP_DIR"/* ]] || continue
    total=$((total + $(stat -L -c %s "$fd" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# tmp_sampler PID: samples tmp_bytes every 10 ms until it is stopped,
# keeping the peak in $DATA/tmp_peak.
tmp_sampler() {
  local peak=0 now
  echo 0 >"$DATA/tmp_peak"
  while :; do
    now=$(tmp_bytes "$1")
    if [ "$now" -gt "$peak" ]; then
      peak=$now
      echo "$peak" >"$DATA/tmp_peak"
    fi
    sleep 0.01
  done
}

# run_once COMMAND...: one run, standard error to a regular file; prints
# "microseconds peak_rss_kib peak_tmpdir_bytes" (0 without TMP_DIR).
# WARM_BYTES: the most that the current input's commands write.
WARM_BYTES=0
run_once() {
  local start end pid sampler
  rm -f "$OUT" "$ERR"
  # Memory left free for a few seconds, this machine hands back to its host
  # (free page reporting), and the first write into it again costs several
  # times the copy. A scratch file as large as the most the command may
  # write, written and removed, leaves that much memory freed a moment ago,
  # as it is for commands run one after another.
  if [ "$WARM_BYTES" -gt 0 ]; then
    dd if=/dev/zero of="$DATA/scratch" bs=1M iflag=count_bytes count="$WARM_BYTES" status=none
    rm -f "$DATA/scratch"
  fi
  echo 0 >"$DATA/tmp_peak"
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$DATA/rss" "$@" >/dev/null 2>"$ERR" &
  pid=$!
  # The sampler runs beside the command; the wait ends with the command.
  if [ -n "${TMP_DIR:-}" ]; then
    tmp_sampler "$pid" &
    sampler=$!
  fi
  wait "$pid" || true
  end=$(date +%s%N)
  if [ -n "${sampler:-}" ]; then
    kill "$sampler"
    wait "$sampler" 2>/dev/null || true
  fi
  echo "$(((end - start) / 1000)) $(tail -n 1 "$DATA/rss") $(cat "$DATA/tmp_peak")"
}

# median: the middle of the numbers on standard input.
median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
