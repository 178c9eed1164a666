#pragma once

// The file-manager extension's menus, built from the three preference values the app shares.
// std only: the extension builds these sources into itself.

#include "KettlewingKit/Finder/FinderRequest.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

struct FinderMenuItem {
    // Empty for a separator line.
    std::string title;
    FinderAction action = FinderAction::print;
    // A freedesktop icon name.
    std::string icon;
    std::vector<FinderMenuItem> submenu;
    bool isSeparator() const { return title.empty(); }
    bool operator==(const FinderMenuItem&) const = default;
};

// One selected item as the file manager gives it.
struct FinderSelected {
    std::string path;
    // A folder; an item whose kind can't be read counts as a file.
    bool isFolder = false;
    // A picture by its name's type.
    bool isImage = false;
};

namespace FinderMenu {
// The menu for selected items; empty (no menu) without a token, with no tool on or nothing
// selected.
std::vector<FinderMenuItem> forItems(const std::set<std::string>& toolsOn,
                                     const std::optional<std::string>& token,
                                     const std::vector<FinderSelected>& selection);
// The menu for a folder's background: "New from Template" with the template names, "-" a
// separator.
std::vector<FinderMenuItem> forFolder(const std::set<std::string>& toolsOn,
                                      const std::optional<std::string>& token,
                                      const std::vector<std::string>& templateNames);
// The line the extension logs when it starts: the tools on, and whether there is a token.
std::string startedLine(const std::set<std::string>& toolsOn, const std::optional<std::string>& token);
} // namespace FinderMenu
