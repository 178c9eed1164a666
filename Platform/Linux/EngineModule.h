#pragma once

#include <filesystem>

// Engines that only some uses need (text, pictures, documents, sound) are modules beside the
// program, loaded at their first use: mapping their libraries is most of what the dynamic
// loader does at start, and a start that never needs one never pays for it.
namespace EngineModule {
// The module of that file name beside the running program.
std::filesystem::path besideProgram(const char* fileName);
// Loads the module (never unloaded: engines keep threads and types for the app's life) and
// returns the named symbol; null, with the reason in the log, when either is missing.
void* symbol(const std::filesystem::path& module, const char* name, const char* what);
} // namespace EngineModule
