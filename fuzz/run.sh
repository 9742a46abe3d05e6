#!/usr/bin/env bash
# Builds the fuzzing targets with clang in BUILD_DIR and runs each for SECONDS, starting
# from the seed corpus of fuzz/corpus/<target> (the corpus grown by a run stays in
# BUILD_DIR/corpus). Prints one line per target with libFuzzer's final figures; a
# finding stops the run with its input in BUILD_DIR/findings/<target>/.
set -euo pipefail

build="${1:-build-fuzz}"
seconds="${2:-600}"
cd "$(dirname "$0")/.."
targets=(report_descriptor power_scan rds title floatspin_text tavrinctl_values text
         serve_request)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# The toolkit and GLib keep caches for the whole process: not leaks of the targets.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}"
status=0
printf '| target | seconds | runs | cov | ft | corpus |\n|---|---|---|---|---|---|\n' >"$build/fuzz-summary.md"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-$t.log"
  if "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+.*DONE' "$log" | tail -1)
    runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$done_line")
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corp=$(sed -n 's/.*corp: \([^ ]*\).*/\1/p' <<<"$done_line")
    echo "fuzz_$t: $seconds s, $runs runs, cov $cov, ft $ft, corpus $corp"
    echo "| $t | $seconds | $runs | $cov | $ft | $corp |" >>"$build/fuzz-summary.md"
  else
    echo "fuzz_$t: FOUND A FAULT; input and log: $findings/, $log" >&2
    grep -E 'ERROR|SUMMARY|^#' "$log" | tail -5 >&2
    status=1
  fi
done
exit $status
