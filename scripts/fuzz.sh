#!/usr/bin/env bash
# The fuzz build (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and fuzz runs.
#   scripts/fuzz.sh build   configures and builds every target in $BUILD (build-fuzz)
#   scripts/fuzz.sh [<target>...]
#                           builds, then runs each target (or those named) for FUZZ_SECONDS (60),
#                           FUZZ_JOBS (2) at a time. Each target's corpus grows in
#                           $BUILD/fuzz/work/<target>/ from run to run; a finding is saved there
#                           (crash-*, leak-*, timeout-*, oom-*) and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build-fuzz}"
jobs="${JOBS:-$(nproc)}"

# CI fuzzes each target for seconds only, as a check that it runs: line tables are enough for a
# finding's stack, and -O0 builds the fuzzers in 30 % less time than -O1 on two cores. The runs
# are timed, so they take as long; they try fewer inputs, which a check can spare.
flags=()
# gold links a fuzz target in half the time of the default linker.
case "${CI:-}" in
"" | 0 | false) ;;
*) flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold) ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKETTLEWING_FUZZ=ON -DKETTLEWING_APP=OFF -DKETTLEWING_BENCH=OFF -DBUILD_TESTING=OFF "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers
[ "${1:-}" = build ] && exit 0

seconds="${FUZZ_SECONDS:-60}"
list="$build/fuzz/fuzzers.txt"
if [ $# -gt 0 ]; then
  chosen="$build/fuzz/chosen.txt"
  for name in "$@"; do
    grep "^$name " "$list" || { echo "No fuzz target $name" >&2; exit 2; }
  done > "$chosen"
  list="$chosen"
fi
echo "Fuzzing each target for ${seconds}s, ${FUZZ_JOBS:-2} at a time; logs in $build/fuzz/work/"
export KETTLEWING_FUZZ_KEEP=1 KETTLEWING_FUZZ_SECONDS="$seconds"
status=0
# Every target runs even when one finds something.
xargs -P "${FUZZ_JOBS:-2}" -L 1 bash -c '
  work="'"$build"'/fuzz/work/$0"; mkdir -p "$work"
  if fuzz/run.sh "$1" "$2" "$work" 0 "${3:-}" >"$work.log" 2>&1; then
    echo "$0: ok, $(grep -h "^stat::number_of_executed_units" "$work.log" | sed "s/.*: *//") runs"
  else
    echo "$0: FINDING, see $work.log and $work/"; exit 1
  fi' < "$list" || status=1
exit $status
