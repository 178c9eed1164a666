#include "KettlewingKit/Finder/DolphinMenus.h"

namespace {
struct Action {
    std::string id;
    std::string name;
    std::string icon;
    std::string exec;
};

std::string serviceMenu(const std::string& mimeTypes, const std::vector<Action>& actions,
                        const std::string& submenu = {})
{
    std::string ids;
    for (const auto& a : actions)
        ids += a.id + ";";
    std::string out = "[Desktop Entry]\nType=Service\nMimeType=" + mimeTypes + "\nActions=" + ids + "\n";
    out += submenu.empty() ? "X-KDE-Priority=TopLevel\n" : "X-KDE-Submenu=" + submenu + "\n";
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

    std::vector<Action> items;
    if (on("glenrow"))
        items.push_back({"rename", "Rename with Glenrow\u2026", "edit-rename", run + "rename -- %F"});
    if (on("fileLocksmith"))
        items.push_back({"locksmith", "What's Using This?", "system-lock-screen", run + "locksmith -- %F"});
    if (!items.empty()) out["kettlewing-items.desktop"] = serviceMenu("all/allfiles;inode/directory;", items);

    if (on("print"))
        out["kettlewing-print.desktop"] = serviceMenu(
            "all/allfiles;",
            {{"print", "Print", "document-print", run + "print -- %F"},
             {"printDialog", "Print\u2026", "document-print-preview", run + "printDialog -- %F"}});
    if (on("imageResizer"))
        out["kettlewing-pictures.desktop"] = serviceMenu(
            "image/*;", {{"resize", "Resize Images\u2026", "image-x-generic", run + "resize -- %F"}});

    if (on("newFromTemplate")) {
        std::vector<Action> templates;
        for (const auto& name : templateNames) {
            if (name == "-") continue; // service menus have no separators
            templates.push_back({"template" + std::to_string(templates.size()),
                                 keyValue(name),
                                 {},
                                 run + "newFile --template " + execArgument(name) + " --folder %f"});
        }
        if (!templates.empty())
            out["kettlewing-templates.desktop"] =
                serviceMenu("inode/directory;", templates, "New from Template");
    }
    return out;
}
