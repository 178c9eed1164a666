#pragma once

// Dolphin's right-click entries for the tools that are on, as service-menu files. Each entry
// starts `program` with "--finder <action>", which hands the request to the running app over its
// private socket: the token is read there, never written into these files or onto a command line.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace DolphinMenus {
// Up to this many items the rename entry names their number; beyond, it reads "Rename Items
// with Glenrow…".
inline constexpr int renameCounts = 30;

// File name (all start with "kettlewing-") → contents, for the tools on and the template
// names the app publishes; no file for a tool that is off. `program` takes the app's arguments.
std::map<std::string, std::string> files(const std::set<std::string>& toolsOn,
                                         const std::vector<std::string>& templateNames,
                                         const std::string& program);
// One argument of an Exec line, quoted so that no text can add an argument or a field code.
std::string execArgument(const std::string& text);
} // namespace DolphinMenus
