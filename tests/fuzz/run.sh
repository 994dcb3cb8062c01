#!/usr/bin/env bash
# Runs every fuzz target side by side from its seed corpus.
#
#   run.sh BUILD_DIR SECONDS [RUNS] [TARGET...]
#
# BUILD_DIR is a build configured with -DKIX_FUZZ=ON.  Each target runs for
# SECONDS (and at most RUNS inputs, when given and not 0) from the seeds
# gathered from the fixtures, growing a corpus under BUILD_DIR/fuzz-work.
# A crash, leak, timeout or memory-limit hit fails the script, which names
# each reproducer; replay one with BUILD_DIR/tests/fuzz/fuzz-<target> FILE.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
runs="${3:-0}"
shift 2
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(object archive textformats demangle hexpeek copy link)

work="$build/fuzz-work"
mkdir -p "$work"
rm -rf "$work/seeds"
python3 "$here/gather_seeds.py" "$work/seeds" >/dev/null

limits=(-rss_limit_mb=1024 -timeout=10 -malloc_limit_mb=1024)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/findings/$t"
  args=("${limits[@]}" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1
        -artifact_prefix="$work/findings/$t/" -dict="$here/$t.dict")
  [ "$runs" != 0 ] && args+=(-runs="$runs")
  # A fixed seed makes a run repeatable: CI sets one so that the same tree
  # always meets the same inputs.
  [ -n "${FUZZ_SEED:-}" ] && args+=(-seed="$FUZZ_SEED")
  "$build/tests/fuzz/fuzz-$t" "${args[@]}" "$work/corpus/$t" "$work/seeds/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  wait "${pids[$i]}"
  rc=$?
  runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ok (${runs_done:-?} runs)"
  else
    status=1
    echo "fuzz $t: FAILED (exit $rc), log $work/$t.log"
    grep -E '^==[0-9]+==.*(ERROR|WARNING)|^SUMMARY|ERROR: libFuzzer' "$work/$t.log" | head -n 5
    sed -n 's/.*Test unit written to \(.*\)/  reproducer: \1/p' "$work/$t.log"
  fi
done
exit $status
