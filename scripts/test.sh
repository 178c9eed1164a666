#!/usr/bin/env bash
# Builds and runs every test. Three builds, whose tests run together in one CTest run:
#   build       every module and test, warnings as errors
#   build-asan  the kit, the platform layer and their tests under AddressSanitizer and
#               UndefinedBehaviorSanitizer; no widget, app or X server tests. Test names start
#               with "asan."
#   build-fuzz  clang + libFuzzer: each fuzz target runs FUZZ_SECONDS (10) from its seed corpus.
#               Test names start with "fuzz."
# SANITIZE=0 or FUZZ=0 leaves a build out. CTest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build="${BUILD:-build}"
export DBUS_SESSION_BUS_ADDRESS=disabled:
[ -n "${FUZZ_SECONDS:-}" ] && export KETTLEWING_FUZZ_SECONDS="$FUZZ_SECONDS"

step() { printf '== %s\n' "$*"; }

dirs=()
step "Build: $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKETTLEWING_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
dirs+=("$PWD/$build")

if [ "${SANITIZE:-1}" != 0 ]; then
  step "Sanitizer build: $build-asan"
  # No -Werror here: the sanitizers make GCC warn about code that is fine in the normal build.
  # -O0 compiles a third faster than -O1; the tests here are small enough not to mind. The tests
  # that start an X server are left out with the widget tests, to keep CI short.
  cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DKETTLEWING_SANITIZE=ON -DKETTLEWING_APP=OFF -DKETTLEWING_BENCH=OFF -DKETTLEWING_X11_TESTS=OFF >/dev/null
  cmake --build "$build-asan" -j "$jobs"
  dirs+=("$PWD/$build-asan")
fi

if [ "${FUZZ:-1}" != 0 ]; then
  step "Fuzz build: $build-fuzz"
  BUILD="$build-fuzz" JOBS="$jobs" scripts/fuzz.sh build
  dirs+=("$PWD/$build-fuzz")
fi

# One CTest run over every build, so its summary covers them all.
mkdir -p "$build-all"
printf 'subdirs("%s")\n' "${dirs[@]}" > "$build-all/CTestTestfile.cmake"
step "Tests"
# Every test runs once. Only tests a loaded X server can delay (labels x11 and e2e) are tried
# again, twice at most; any other failure counts at once, and what passed only on a repeat is
# named at the end.
failed_log="$build-all/Testing/Temporary/LastTestsFailed.log"
names() { sed -n 's/^[0-9]*://p' "$1" | sort -u; }
status=0
ctest --test-dir "$build-all" --output-on-failure -j "$jobs" || status=$?
[ "$status" -eq 0 ] && exit 0
[ -s "$failed_log" ] || exit "$status"
names "$failed_log" > "$build-all/failed-first.txt"
ctest --test-dir "$build-all" -N -L '^(x11|e2e)$' | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u > "$build-all/x11-tests.txt"
comm -12 "$build-all/failed-first.txt" "$build-all/x11-tests.txt" > "$build-all/repeatable.txt"
comm -23 "$build-all/failed-first.txt" "$build-all/x11-tests.txt" > "$build-all/failed-final.txt"
if [ -s "$build-all/repeatable.txt" ]; then
  step "Repeating the X11 tests that failed"
  : > "$build-all/still-failing.txt"
  if ! ctest --test-dir "$build-all" --output-on-failure -j "$jobs" --rerun-failed -L '^(x11|e2e)$' \
      --repeat until-pass:3; then
    names "$failed_log" | comm -12 - "$build-all/repeatable.txt" > "$build-all/still-failing.txt"
  fi
  cat "$build-all/still-failing.txt" >> "$build-all/failed-final.txt"
  comm -23 "$build-all/repeatable.txt" "$build-all/still-failing.txt" > "$build-all/passed-on-repeat.txt"
  if [ -s "$build-all/passed-on-repeat.txt" ]; then
    echo "Passed only on a repeat:"
    sed 's/^/  /' "$build-all/passed-on-repeat.txt"
  fi
fi
if [ -s "$build-all/failed-final.txt" ]; then
  echo "Failed:"
  sed 's/^/  /' "$build-all/failed-final.txt"
  exit 1
fi
exit 0
