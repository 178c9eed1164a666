/*
 * Builds the file manager's menus as plain data, and a log line for the extension's start; nothing
 * here draws a menu or runs an action. Both menu builders first ask usable, then pick entries by
 * the names of the tools that are on, and an empty vector means no menu. No state is kept between
 * calls, so the result depends on the arguments alone.
 */
#include "KettlewingKit/Finder/FinderMenu.h"

#include <algorithm>

namespace {
bool usable(const std::set<std::string>& toolsOn, const std::optional<std::string>& token)
{
    // Only the token's presence counts here; its form isn't checked.
    return token && !toolsOn.empty();
}

FinderMenuItem item(std::string title, FinderAction action, std::string icon)
{
    return FinderMenuItem{std::move(title), action, std::move(icon), {}};
}
} // namespace

std::vector<FinderMenuItem> FinderMenu::forItems(const std::set<std::string>& toolsOn,
                                                 const std::optional<std::string>& token,
                                                 const std::vector<FinderSelected>& selection)
{
    std::vector<FinderMenuItem> menu;
    if (!usable(toolsOn, token) || selection.empty()) return menu;
    auto on = [&toolsOn](const char* tool) { return toolsOn.count(tool) > 0; };
    // One file among folders is enough: two folders and a file get the print entries, two folders
    // alone don't.
    const bool anyFile =
        std::any_of(selection.begin(), selection.end(), [](const auto& s) { return !s.isFolder; });
    if (on("print") && anyFile) {
        menu.push_back(item("Print", FinderAction::print, "document-print"));
        menu.push_back(item("Print\u2026", FinderAction::printDialog, "document-print-preview"));
    }
    if (on("glenrow")) {
        const std::string title = selection.size() == 1 ? std::string("Rename with Glenrow\u2026")
                                                        : "Rename " + std::to_string(selection.size()) +
                                                              " Items with Glenrow\u2026";
        menu.push_back(item(title, FinderAction::rename, "edit-rename"));
    }
    if (on("imageResizer") && std::any_of(selection.begin(), selection.end(),
                                          [](const auto& s) { return !s.isFolder && s.isImage; }))
        menu.push_back(item("Resize Images\u2026", FinderAction::resize, "image-x-generic"));
    if (on("fileLocksmith"))
        menu.push_back(item("What's Using This?", FinderAction::locksmith, "system-lock-screen"));
    return menu;
}

std::vector<FinderMenuItem> FinderMenu::forFolder(const std::set<std::string>& toolsOn,
                                                  const std::optional<std::string>& token,
                                                  const std::vector<std::string>& templateNames)
{
    if (!usable(toolsOn, token) || !toolsOn.count("newFromTemplate") || templateNames.empty()) return {};
    FinderMenuItem parent = item("New from Template", FinderAction::newFile, "document-new");
    // The name becomes the title as it stands, so an empty name would read as a separator too. A
    // separator is a default item whose action is still print, so isSeparator must be asked before
    // action is used.
    for (const auto& name : templateNames)
        parent.submenu.push_back(name == "-" ? FinderMenuItem{} : item(name, FinderAction::newFile, {}));
    return {parent};
}

std::string FinderMenu::startedLine(const std::set<std::string>& toolsOn,
                                    const std::optional<std::string>& token)
{
    std::string tools;
    // The comma comes only once there is text: glenrow and print give "glenrow,print".
    for (const auto& tool : toolsOn) // a set: already sorted
        tools += (tools.empty() ? "" : ",") + tool;
    return "started; tools on: " + tools + "; token " + (token ? "present" : "missing");
}
