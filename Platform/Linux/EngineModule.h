#pragma once

#include <cstddef>
#include <filesystem>

class QString;

// Engines that only some uses need (text, pictures, documents, sound) are modules beside the
// program, loaded at their first use: mapping their libraries is most of what the dynamic
// loader does at start, and a start that never needs one never pays for it.
namespace EngineModule {
// The module of that file name beside the running program.
std::filesystem::path besideProgram(const char* fileName);
// Loads the module (never unloaded: engines keep threads and types for the app's life) and
// returns the named symbol; null, with the reason in the log (and in `why` when given), when
// either is missing.
void* symbol(const std::filesystem::path& module, const char* name, const char* what, QString* why = nullptr);
// Hands the code and read-only data pages of the module and of every library it brought in
// back to the system (they come back from the page cache at the next use): an engine that has
// cooled down leaves no resident trace but its writable data. Returns the bytes advised; 0 for
// a module never loaded.
std::size_t releasePages(const std::filesystem::path& module);
// The module given, or the one of that file name beside the program when none is given.
inline std::filesystem::path orBeside(std::filesystem::path module, const char* fileName)
{
    return module.empty() ? besideProgram(fileName) : module;
}
// An engine made by the module's factory; null when the module or the factory is missing.
template <class T> T* create(const std::filesystem::path& module, const char* factory, const char* what)
{
    auto make = reinterpret_cast<T* (*)()>(symbol(module, factory, what));
    return make ? make() : nullptr;
}
} // namespace EngineModule
