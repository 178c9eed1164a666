#!/usr/bin/env bash
# Builds and runs every test. Three builds, whose tests run together in one CTest run:
#   build       every module and test, warnings as errors (without the kit and platform tests
#               the sanitizer build runs); the tests' own code compiled by clang
#   build-asan  the kit, the platform layer and their tests under AddressSanitizer and
#               UndefinedBehaviorSanitizer, built by clang; no widget, app or X server tests.
#               Test names start with "asan."
#   build-fuzz  clang + libFuzzer: each fuzz target runs FUZZ_SECONDS (10) from its seed corpus.
#               Test names start with "fuzz."
# SANITIZE=0 or FUZZ=0 leaves a build out.
#
# A failed test runs again (twice at most) only when it starts an X server (label x11 or e2e):
# there a loaded machine can miss a deadline. Every other failure stands. The end of the output
# lists the skipped tests, the failures and, last, the tests that passed only on a repeat; each
# run's log is kept (Run1.log, Repeat2.log, Repeat3.log in build-all/Testing/Temporary).
#
# In CI (CI=true) the builds carry little debug information, and a test that cannot run because
# something the project installs is missing or a server did not start fails instead of skipping
# (see KW_UNAVAILABLE in tests/support/TestEnvironment.h).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build="${BUILD:-build}"
export DBUS_SESSION_BUS_ADDRESS=disabled:
[ -n "${FUZZ_SECONDS:-}" ] && export KETTLEWING_FUZZ_SECONDS="$FUZZ_SECONDS"

ci=0
case "${CI:-}" in "" | 0 | false) ;; *) ci=1 ;; esac

started=$SECONDS
step() { printf '== %s (%ds)\n' "$*" $((SECONDS - started)); }

# Debug information costs compile and link time that CI never uses: none in the normal build,
# line tables in the sanitizer build (for its reports).
normal_flags=()
asan_flags=()
asan_g="-g1"
if [ "$ci" = 1 ]; then
  # gold links the many test executables in about half the time of the default linker.
  gold=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=gold)
  asan_flags=("${gold[@]}")
  # CI runs no benchmark, so it builds none (`make bench` builds and runs them), and it measures
  # no speed, so -O1: a third less compile time than -O2 for the app's files.
  # The tests' own code (GoogleTest's templates, mostly) at -O0: a quarter less again.
  normal_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0 -DNDEBUG" -DKETTLEWING_TEST_CXX_FLAGS=-O0
    -DKETTLEWING_BENCH=OFF "${gold[@]}")
fi

# The tests' own code by clang, which compiles it in a quarter less time than GCC in a whole build;
# the code under test keeps GCC.
normal_flags+=(-DKETTLEWING_TEST_CXX_COMPILER=clang++)
# The kit and platform tests that need no X server run once, in the sanitizer build.
if [ "${SANITIZE:-1}" != 0 ]; then
  normal_flags+=(-DKETTLEWING_HEADLESS_TESTS=OFF)
else
  normal_flags+=(-DKETTLEWING_HEADLESS_TESTS=ON)
fi
# CI fuzzes each target briefly, as a check that the targets run; `make fuzz` fuzzes longer.
if [ "$ci" = 1 ] && [ -z "${FUZZ_SECONDS:-}" ]; then
  export KETTLEWING_FUZZ_SECONDS=4
fi

dirs=()
step "Build: $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKETTLEWING_WERROR=ON "${normal_flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
dirs+=("$PWD/$build")

if [ "${SANITIZE:-1}" != 0 ]; then
  step "Sanitizer build: $build-asan"
  # clang, which compiles this tree in two thirds of GCC's time (the fuzz build needs it anyway);
  # the normal build keeps GCC, so both compilers see the kit and the platform layer. No -Werror
  # here: the sanitizers make compilers warn about code that is fine in the normal build.
  # -O0 compiles a third faster than -O1; the tests here are small enough not to mind. No app,
  # no benches and no X server tests: the kit, the platform layer and their tests only.
  # No precompiled headers: clang's hold the build folder's path, so every clone would miss the
  # compiler cache for every unit that uses one, and from an empty cache they saved nothing here.
  # A tree that an older run configured with GCC starts over: CMake keeps a tree's compiler.
  if [ -f "$build-asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$build-asan/CMakeCache.txt"; then
    rm -rf "$build-asan"
  fi
  cmake -S . -B "$build-asan" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 $asan_g" \
    -DKETTLEWING_SANITIZE=ON -DKETTLEWING_APP=OFF -DKETTLEWING_BENCH=OFF -DKETTLEWING_X11_TESTS=OFF \
    -DKETTLEWING_PCH=OFF \
    "${asan_flags[@]}" >/dev/null
  cmake --build "$build-asan" -j "$jobs"
  dirs+=("$PWD/$build-asan")
fi

if [ "${FUZZ:-1}" != 0 ]; then
  step "Fuzz build: $build-fuzz"
  BUILD="$build-fuzz" JOBS="$jobs" scripts/fuzz.sh build
  dirs+=("$PWD/$build-fuzz")
fi

# One CTest run over every build, so its summary covers them all.
all="$build-all"
mkdir -p "$all"
printf 'subdirs("%s")\n' "${dirs[@]}" > "$all/CTestTestfile.cmake"
rm -rf "$all/Testing"
# The Wayland tests run their compositors, buses and themselves as the user kwtest (sway refuses
# root), and pkexec's tests run it as nobody, as a desktop user runs it. A clone in a folder closed
# to other users (root's home) lets those two users through the folders above it, and nothing
# more: traversal only, no listing or reading.
if [ "$(id -u)" = 0 ]; then
  id kwtest >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin kwtest 2>/dev/null || true
  if command -v setfacl >/dev/null; then
    for user in kwtest nobody; do
      id "$user" >/dev/null 2>&1 || continue
      d="$PWD"
      while [ "$d" != / ]; do
        runuser -u "$user" -- test -x "$d" 2>/dev/null || setfacl -m "u:$user:x" "$d" || true
        d="$(dirname "$d")"
      done
    done
  fi
fi

step "Tests"
status=0
# Most tests wait (for an X server, a timer, a child process) more than they compute: twice as
# many at once as there are cores keeps the cores busy.
test_jobs="${TEST_JOBS:-$((jobs * 2))}"
ctest --test-dir "$all" --output-on-failure -j "$test_jobs" || status=$?

# CTest writes each run's output over the last one's: every run's log is kept under its own
# name, so the reasons of the first run's skips and failures outlive the repeats.
logs="$all/Testing/Temporary"
keep_log() {
  [ -f "$logs/LastTest.log" ] && cp "$logs/LastTest.log" "$logs/$1" || true
}
keep_log Run1.log
# Names of the tests the last run failed ("number:name" lines).
failed_names() {
  local log="$logs/LastTestsFailed.log"
  [ -f "$log" ] && sed 's/^[0-9]*://' "$log" || true
}
# What a run skipped, by its kept log: gtest's own line for each case, so binaries that run whole
# as one test (every one without an X server, PlatformKeysX11Tests) count too.
skipped_names() {
  local log="$logs/$1"
  [ -f "$log" ] && grep -ahoE '^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/.]*' "$log" | sed 's/^\[  SKIPPED \] //' || true
}
# A regular expression that matches exactly the given test names.
exactly() {
  local names
  names=$(printf '%s\n' "$@" | sed 's/[][\\.*^$+?(){}|/]/\\&/g' | paste -sd'|' -)
  printf '^(%s)$' "$names"
}

mapfile -t failures < <(failed_names)
mapfile -t skipped < <(skipped_names Run1.log)
# The kept logs that hold the reasons of the skips.
skip_logs=()
[ ${#skipped[@]} -eq 0 ] || skip_logs+=("$logs/Run1.log")
repeated_ok=()
if [ ${#failures[@]} -gt 0 ]; then
  # Only the failures that may come from a loaded X server repeat.
  mapfile -t on_x < <(ctest --test-dir "$all" -N -L '^(x11|e2e)$' | sed -n 's/^ *Test *#[0-9]*: //p')
  retry=()
  for f in "${failures[@]}"; do
    for x in "${on_x[@]}"; do
      if [ "$f" = "$x" ]; then retry+=("$f"); break; fi
    done
  done
  for attempt in 2 3; do
    [ ${#retry[@]} -gt 0 ] || break
    step "Repeat $attempt of the failed X server tests: ${retry[*]}"
    # CTest leaves the last list of failures in place when a run has none.
    rm -f "$all/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$all" --output-on-failure -j "$jobs" -R "$(exactly "${retry[@]}")" || true
    keep_log "Repeat$attempt.log"
    mapfile -t now_skipped < <(skipped_names "Repeat$attempt.log")
    if [ ${#now_skipped[@]} -gt 0 ]; then
      skipped+=("${now_skipped[@]}")
      skip_logs+=("$logs/Repeat$attempt.log")
    fi
    mapfile -t still < <(failed_names)
    for t in "${retry[@]}"; do
      printf '%s\n' "${still[@]}" | grep -qxF -- "$t" || repeated_ok+=("$t")
    done
    retry=("${still[@]}")
  done
  # What still fails: every failure that did not pass on a repeat.
  remaining=()
  for f in "${failures[@]}"; do
    printf '%s\n' "${repeated_ok[@]}" | grep -qxF -- "$f" || remaining+=("$f")
  done
  failures=("${remaining[@]}")
fi

step "Summary"
if [ ${#skipped[@]} -gt 0 ]; then
  mapfile -t skipped < <(printf '%s\n' "${skipped[@]}" | sort -u)
  echo "Skipped (${#skipped[@]}; the reasons are in ${skip_logs[*]}):"
  printf '  %s\n' "${skipped[@]}"
fi
verdict=0
if [ ${#failures[@]} -gt 0 ]; then
  echo "Failed (${#failures[@]}):"
  printf '  %s\n' "${failures[@]}"
  verdict=1
elif [ "$status" != 0 ] && [ ${#repeated_ok[@]} -eq 0 ]; then
  verdict=$status
else
  echo "All tests passed."
fi
# Last, where the tail of a CI log shows it: what passed only on a repeat.
if [ ${#repeated_ok[@]} -gt 0 ]; then
  echo "Passed only on a repeat (${#repeated_ok[@]}; the failed run is in $logs/Run1.log):"
  printf '  %s\n' "${repeated_ok[@]}"
fi
exit "$verdict"
