#pragma once

// What the file-manager extension does besides talking to its file manager: read the three
// values the app shares in its preferences file, build the menus, and hand a request to the
// running app over its private socket. Plain C++ and GLib, so it loads into any file manager
// without the app's libraries.

#include "KettlewingKit/Finder/FinderMenu.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace FinderExtension {
// The values the extension reads, afresh for every menu and every request.
struct Shared {
    std::set<std::string> toolsOn;
    std::optional<std::string> token;
    std::vector<std::string> templateNames;
};

// $XDG_CONFIG_HOME/Kettlewing/preferences.json (~/.config without it).
std::string preferencesPath();
// A value of the wrong type counts as missing; an unreadable file as nothing at all.
Shared readShared(const std::string& preferencesPath);
// The token alone, as readShared() finds it, without GLib (FinderHandOff.cpp): for the small
// program Dolphin's entries start.
std::optional<std::string> readToken(const std::string& preferencesPath);

// The app's socket: "instance.sock" in HandOverFile::standardFolder(), as the app finds it.
std::string socketPath();

// Hands `request` to the app: only over a socket in a folder that is ours alone (0700) and to
// a peer running as us; waits for its "ok". A request too long for one line goes in a file in
// that folder, which the line names. An empty text when it arrived, else why not (never with
// the token or a path in it); `refused` is set when the app answered that it refused it (and
// told the user so itself).
std::string send(const FinderRequest& request, const std::string& socketPath, int timeoutMs = 5000,
                 bool* refused = nullptr);
// For an app started with the request: leaves it in a file in the socket's folder (made,
// owner-only, when missing) and answers the line that names it, empty when that isn't possible.
std::string leaveForStart(const FinderRequest& request, const std::string& socketPath);
} // namespace FinderExtension
