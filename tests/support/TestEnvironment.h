#pragma once

#include <string>

namespace TestEnvironment {
// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700)
// at a fresh temporary folder and returns it. Safe to call more than once: later calls
// return the same folder.
std::string isolate();
// A fresh, empty folder inside the isolated home.
std::string freshFolder(const std::string& name = "case");
} // namespace TestEnvironment
