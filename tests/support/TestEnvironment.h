#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace TestEnvironment {
// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR (0700) at a fresh temporary folder and returns it. Safe to call more than
// once: later calls return the same folder. The test main removes it when the tests are done
// (KETTLEWING_KEEP_TEST_ROOT=1 keeps it).
std::string isolate();
// A fresh, empty folder inside the isolated home.
std::string freshFolder(const std::string& name = "case");
// A file in the folder of the running test binary (bin/): the helpers and data the build puts
// there. Paths are found at run time, never compiled in, so a clone elsewhere hits the cache.
std::string besideThisBinary(const std::string& name);
// Removes the folder isolate() made; only the process that made it does.
void removeRoot();

// The fonts text is laid out in are the run's to choose, not the machine's: points fontconfig
// (FONTCONFIG_FILE, which the programs a test starts inherit) at a configuration in the test
// root that puts KETTLEWING_TEST_SANS first for sans-serif and KETTLEWING_TEST_MONO for
// monospace over the system's own. Unset, they are DejaVu Sans and DejaVu Sans Mono; empty,
// the machine's choice stays, as it does when FONTCONFIG_FILE is already set. Called by the
// test main before the application object is made.
void chooseFonts();

// True in CI (CI=true): something the project installs or starts being unavailable is then a
// failure, never a skip.
bool strict();

// The seed of a test's random draws: KETTLEWING_TEST_SEED when set, a fresh one otherwise.
// Printed and recorded with the test, so a failure can be replayed with the same draws.
std::uint32_t seed();

// Writes bytes to a file, replacing what was there.
void put(const std::string& path, const std::string& bytes = "x");
} // namespace TestEnvironment

// For a test that cannot run because something the project installs (a package, a program) is
// missing or a server it starts did not come up: fails in CI, skips elsewhere, and says why.
//     if (!session) KW_UNAVAILABLE() << why;
// Use GTEST_SKIP() only for what a machine may truly lack (root, a locale).
#define KW_UNAVAILABLE()                                                                                     \
    return GTEST_MESSAGE_(TestEnvironment::strict() ? "Unavailable in CI, where it must be there"            \
                                                    : "Skipped: unavailable here",                           \
                          TestEnvironment::strict() ? ::testing::TestPartResult::kFatalFailure               \
                                                    : ::testing::TestPartResult::kSkip)
