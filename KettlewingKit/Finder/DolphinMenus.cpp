#include "KettlewingKit/Finder/DolphinMenus.h"

namespace {
struct Action {
    std::string id;
    std::string name;
    std::string icon;
    std::string exec;
};

// When Dolphin shows a file's actions: every selected item must be of one of `mimeTypes`, and
// their number within the limits (0: none).
struct Rule {
    std::string mimeTypes;
    int minimum = 0;
    int maximum = 0;
    int exactly = 0;
    std::string submenu;
};

std::string serviceMenu(const Rule& rule, const std::vector<Action>& actions)
{
    std::string ids;
    for (const auto& a : actions)
        ids += a.id + ";";
    std::string out = "[Desktop Entry]\nType=Service\nMimeType=" + rule.mimeTypes + "\nActions=" + ids + "\n";
    out += "X-KDE-Priority=TopLevel\n";
    if (!rule.submenu.empty()) out += "X-KDE-Submenu=" + rule.submenu + "\n";
    if (rule.minimum) out += "X-KDE-MinNumberOfUrls=" + std::to_string(rule.minimum) + "\n";
    if (rule.maximum) out += "X-KDE-MaxNumberOfUrls=" + std::to_string(rule.maximum) + "\n";
    if (rule.exactly) out += "X-KDE-RequiredNumberOfUrls=" + std::to_string(rule.exactly) + "\n";
    for (const auto& a : actions) {
        out += "\n[Desktop Action " + a.id + "]\nName=" + a.name + "\n";
        if (!a.icon.empty()) out += "Icon=" + a.icon + "\n";
        out += "Exec=" + a.exec + "\n";
    }
    return out;
}

// A value of a desktop-entry key may not hold a line break, and a backslash starts an escape.
std::string keyValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Numbers that sort as text in their numeric order: Dolphin orders actions by their keys.
std::string padded(size_t n, size_t width)
{
    std::string digits = std::to_string(n);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}
} // namespace

std::string DolphinMenus::execArgument(const std::string& text)
{
    // Inside double quotes " ` $ \ take a backslash; the key's own escaping then doubles every
    // backslash; % becomes %%, so the text is never a field code.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') quoted += "\\\\\\";
        if (c == '%') quoted += '%';
        if (c == '\n' || c == '\r') continue;
        quoted += c == '\\' ? std::string("\\") : std::string(1, c);
    }
    return quoted + "\"";
}

std::map<std::string, std::string> DolphinMenus::files(const std::set<std::string>& toolsOn,
                                                       const std::vector<std::string>& templateNames,
                                                       const std::string& program)
{
    std::map<std::string, std::string> out;
    auto on = [&toolsOn](const char* tool) { return toolsOn.count(tool) > 0; };
    const std::string run = execArgument(program) + " --finder ";
    // Dolphin gives a folder's background the same one folder item as a right-click on a single
    // folder: nothing but New from Template may match one folder alone. One file alone, and
    // several items of any kind, are told apart by their number.
    const Rule oneFile{"all/allfiles;", 0, 1, 0, {}};
    const Rule several{"all/all;", 2, 0, 0, {}};

    if (on("print")) {
        const std::vector<Action> print = {
            {"kettlewing1print", "Print", "document-print", run + "print -- %F"},
            {"kettlewing2printDialog", "Print\u2026", "document-print-preview", run + "printDialog -- %F"}};
        out["kettlewing-1-print.desktop"] = serviceMenu(oneFile, print);
        out["kettlewing-1-print-several.desktop"] = serviceMenu(several, print);
    }
    if (on("glenrow")) {
        const std::string exec = run + "rename -- %F";
        out["kettlewing-2-rename.desktop"] =
            serviceMenu(oneFile, {{"kettlewing3rename", "Rename with Glenrow\u2026", "edit-rename", exec}});
        for (int n = 2; n <= renameCounts; ++n)
            out["kettlewing-2-rename-" + padded(size_t(n), 2) + ".desktop"] = serviceMenu(
                {"all/all;", 0, 0, n, {}},
                {{"kettlewing3rename", "Rename " + std::to_string(n) + " Items with Glenrow\u2026",
                  "edit-rename", exec}});
        out["kettlewing-2-rename-more.desktop"] =
            serviceMenu({"all/all;", renameCounts + 1, 0, 0, {}},
                        {{"kettlewing3rename", "Rename Items with Glenrow\u2026", "edit-rename", exec}});
    }
    if (on("imageResizer"))
        out["kettlewing-3-resize.desktop"] = serviceMenu(
            {"image/*;", 0, 0, 0, {}},
            {{"kettlewing4resize", "Resize Images\u2026", "image-x-generic", run + "resize -- %F"}});
    if (on("fileLocksmith")) {
        const std::vector<Action> locksmith = {
            {"kettlewing5locksmith", "What's Using This?", "system-lock-screen", run + "locksmith -- %F"}};
        out["kettlewing-4-locksmith.desktop"] = serviceMenu(oneFile, locksmith);
        out["kettlewing-4-locksmith-several.desktop"] = serviceMenu(several, locksmith);
    }

    if (on("newFromTemplate")) {
        std::vector<Action> templates;
        size_t made = 0;
        for (const auto& name : templateNames) {
            // Dolphin's versions differ on separators in service menus (some sort them to the
            // top, some make an empty item of them): the lines are left out.
            if (name == "-") continue;
            templates.push_back({"kettlewingTemplate" + padded(made++, 3), keyValue(name), "document-new",
                                 run + "newFile --template " + execArgument(name) + " --folder %f"});
        }
        if (!templates.empty())
            out["kettlewing-5-templates.desktop"] =
                serviceMenu({"inode/directory;", 0, 1, 0, "New from Template"}, templates);
    }
    return out;
}
