#!/bin/sh
# Runs every fuzz target at once for the given seconds and prints how each
# did. Usage: fuzz/run.sh <build dir> <seconds> <target>...
# New inputs go to <build dir>/corpus/<target> (the committed seeds in
# fuzz/corpus/<target> are only read), findings to
# <build dir>/findings/<target>/, the full output to <build dir>/logs/.
# Exits non-zero when any target found something.
set -u
# Absolute: the targets work in a directory of their own.
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# Inputs longer than this are not tried; the data files need room for a
# month of players.
max_len() {
  case $1 in
    datafiles) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# A whole call needs a long session of keys: let the inputs grow sooner.
len_control() {
  case $1 in
    input) echo 10 ;;
    *) echo 100 ;;
  esac
}

mkdir -p "$build/logs"
for t in "$@"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  dict=""
  [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
  "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len="$(max_len "$t")" -len_control="$(len_control "$t")" -print_final_stats=1 $dict \
    -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$here/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  echo $! >"$build/logs/$t.pid"
done

failed=0
for t in "$@"; do
  wait "$(cat "$build/logs/$t.pid")"
  status=$?
  log="$build/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  findings=$(find "$build/findings/$t" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    result=clean
  else
    result="FINDING (exit $status, see $build/findings/$t/ and $log)"
    failed=1
  fi
  printf '%-10s %s: %s runs, %s exec/s, %s\n' "$t" "$result" "${runs:-?}" "${speed:-?}" "${cov:-cov: ?}"
done
exit $failed
