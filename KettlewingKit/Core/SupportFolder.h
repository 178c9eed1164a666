#pragma once

#include <filesystem>

// The application's own folder for the files it keeps: "Kettlewing" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). Each call creates it (owner-only) when it is missing,
// closes it to others when an earlier version left it open, ignores a failure to do so, and
// returns the path in any case.
std::filesystem::path supportFolder();

// Makes `folder` and every missing folder above it owner-only (0700) whatever the umask, so
// nothing the app keeps under its data, state and config folders is readable by other users.
// Every writer there makes its folders through this. Folders that exist are left as they are.
// False when `folder` isn't a folder afterwards.
bool makePrivateFolder(const std::filesystem::path& folder);
