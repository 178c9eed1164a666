#pragma once

#include <filesystem>

// The application's own folder for the files it keeps: "Kettlewing" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). Each call creates it (owner-only) when it is missing,
// ignores a failure to do so, and returns the path in any case.
std::filesystem::path supportFolder();
