/*
 * The generated service menu files are judged by what a desktop would make of them, not by their
 * text. The helpers act as that desktop: shown reads the files with GLib and lists the entries for
 * a selection, while execOf and argvOf turn an action's command line into the arguments a program
 * would receive. The tests generate files from the tools that are on, the template names and the
 * program path, then pass them through these helpers. A change to the generator's keys or quoting
 * therefore shows up as a wrong title or argument.
 */
#include "KettlewingKit/Finder/DolphinMenus.h"

#include <algorithm>
#include <glib.h>
#include <gtest/gtest.h>

namespace {
// What a desktop reads from an Exec line: the key file's escapes, then field codes (only %%
// here), then shell-like quoting, as GIO does it.
std::vector<std::string> argvOf(const std::string& exec)
{
    // A small key file is built around the line so that GLib undoes the escapes itself. Within
    // double quotes a backslash needs two layers: four in the file become two here, and the shell
    // parsing below makes them one.
    const std::string file = "[Desktop Entry]\nExec=" + exec + "\n";
    GKeyFile* keys = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(keys, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
    char* value = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    std::string line = value ? value : "";
    g_free(value);
    g_key_file_free(keys);
    std::string expanded;
    for (size_t i = 0; i < line.size(); ++i) {
        // The percent sign takes the next character with it, so "%%f" ends as the literal "%f" and
        // not as the folder. Codes other than these are dropped, and a lone percent sign at the
        // end is kept.
        if (line[i] == '%' && i + 1 < line.size()) {
            ++i;
            if (line[i] == '%')
                expanded += '%';
            else if (line[i] == 'f' || line[i] == 'F')
                expanded += "/the/folder";
            continue;
        }
        expanded += line[i];
    }
    int argc = 0;
    char** argv = nullptr;
    std::vector<std::string> out;
    // Runs after the expansion, as the order of the steps decides the result. If the quoting is
    // broken the list stays empty, which makes the caller's comparison fail.
    if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
        for (int i = 0; i < argc; ++i)
            out.emplace_back(argv[i]);
        g_strfreev(argv);
    }
    return out;
}

// One item as Dolphin describes it to its service menus.
struct Item {
    std::string mime;
    // False for a folder, which keeps it out of "all/allfiles" but not out of "all/all".
    bool isFile = true;
};

// One matching type is enough for an item; the caller asks for this on every item of the
// selection.
bool matches(const std::vector<std::string>& types, const Item& item)
{
    for (const auto& t : types) {
        if (t == item.mime || t == "all/all" || (item.isFile && t == "all/allfiles")) return true;
        if (t.size() > 2 && t.compare(t.size() - 2, 2, "/*") == 0 &&
            item.mime.rfind(t.substr(0, t.size() - 1), 0) == 0)
            return true;
    }
    return false;
}

// An absent key gives an empty list. The array from GLib belongs to the caller and is freed once
// its strings are copied.
std::vector<std::string> list(GKeyFile* keys, const char* key)
{
    std::vector<std::string> out;
    gsize n = 0;
    if (char** values = g_key_file_get_string_list(keys, "Desktop Entry", key, &n, nullptr)) {
        for (gsize i = 0; i < n; ++i)
            out.emplace_back(values[i]);
        g_strfreev(values);
    }
    return out;
}

// The entries Dolphin shows for `items` with these service menus, by the rules its file-item
// actions follow: every item of one of the file's types, their number within its limits, the
// top-level actions ordered by their keys, a submenu's written "Submenu/Entry", a line "-".
std::vector<std::string> shown(const std::map<std::string, std::string>& files,
                               const std::vector<Item>& items)
{
    // The map sorts top-level actions by key, so the order of the files has no effect. Submenu
    // entries stay in a vector as written, because their lines have to keep their positions until
    // the sorting below.
    std::map<std::string, std::string> top;                                           // key → title
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> submenus; // key, title
    const int count = int(items.size());
    for (const auto& [name, text] : files) {
        GKeyFile* keys = g_key_file_new();
        EXPECT_TRUE(g_key_file_load_from_data(keys, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr))
            << name;
        auto number = [&](const char* key, int otherwise) {
            return g_key_file_has_key(keys, "Desktop Entry", key, nullptr)
                       ? g_key_file_get_integer(keys, "Desktop Entry", key, nullptr)
                       : otherwise;
        };
        // A limit that is not set falls back to a value that passes: with two items and no limits
        // the tests are 2 >= 0, 2 <= 2 and 2 == 2. A required number of 3 would hide the file for
        // the same two items.
        const int exactly = number("X-KDE-RequiredNumberOfUrls", count);
        const bool counted = count >= number("X-KDE-MinNumberOfUrls", 0) &&
                             count <= number("X-KDE-MaxNumberOfUrls", count) && count == exactly;
        const auto types = list(keys, "MimeType");
        const bool typed =
            std::all_of(items.begin(), items.end(), [&](const Item& i) { return matches(types, i); });
        EXPECT_EQ(list(keys, "X-KDE-Priority"), std::vector<std::string>{"TopLevel"}) << name;
        char* submenu = g_key_file_get_string(keys, "Desktop Entry", "X-KDE-Submenu", nullptr);
        if (counted && typed) {
            for (const auto& action : list(keys, "Actions")) {
                if (action == "_SEPARATOR_") {
                    // A line matters only inside a submenu; at the top level it is skipped.
                    if (submenu) submenus[submenu].emplace_back(action, "-");
                    continue;
                }
                const std::string group = "Desktop Action " + action;
                char* title = g_key_file_get_string(keys, group.c_str(), "Name", nullptr);
                EXPECT_NE(title, nullptr) << name << " " << action;
                // Two files may share an action key as long as no selection shows both. Otherwise
                // the map would silently keep one title, so the clash is reported here.
                EXPECT_EQ(top.count(action), 0u) << action << " shown twice";
                // The check above does not stop the test, so a missing title is still replaced by
                // an empty text here.
                if (submenu)
                    submenus[submenu].emplace_back(action, std::string(submenu) + "/" + (title ? title : ""));
                else
                    top[action] = title ? title : "";
                g_free(title);
            }
        }
        g_free(submenu);
        g_key_file_free(keys);
    }
    std::vector<std::string> out;
    for (auto& [submenu, entries] : submenus) {
        // Sorted by key between lines.
        for (auto from = entries.begin(); from != entries.end();) {
            auto to = std::find_if(from, entries.end(), [](const auto& e) { return e.second == "-"; });
            std::sort(from, to);
            from = to == entries.end() ? to : to + 1;
        }
        for (const auto& [key, title] : entries)
            out.push_back(title);
    }
    for (const auto& [key, title] : top)
        out.push_back(title);
    return out;
}

// Returns the raw value, still escaped, for argvOf to read. The search for the command starts at
// the action's heading, so the action must exist and have its own Exec line, or the text of
// another would be found. The 5 skips "Exec=".
std::string execOf(const std::string& file, const std::string& action)
{
    const auto at = file.find("[Desktop Action " + action + "]");
    const auto exec = file.find("Exec=", at);
    return file.substr(exec + 5, file.find('\n', exec) - exec - 5);
}
} // namespace

TEST(DolphinMenus, shouldOfferWhatTheSelectionAllowsInTheMenusOrder)
{
    const auto files =
        DolphinMenus::files({"print", "glenrow", "imageResizer", "fileLocksmith", "newFromTemplate"},
                            {"Text Document", "-", "Notes"}, "/usr/bin/kettlewing");
    const Item text{"text/plain"}, pdf{"application/pdf"}, photo{"image/jpeg"}, png{"image/png"},
        folder{"inode/directory", false};
    using Titles = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<Item> items;
        Titles expected;
    };
    // Resizing needs every item to be a picture. A single folder gets the templates and none of
    // the file entries, while two folders get printing and renaming again. The line between the
    // two template names does not appear in the result. With one item more than renameCounts the
    // title loses its number.
    const std::vector<Case> cases = {
        {"one file", {text}, {"Print", "Print…", "Rename with Glenrow…", "What's Using This?"}},
        {"two files", {text, pdf}, {"Print", "Print…", "Rename 2 Items with Glenrow…", "What's Using This?"}},
        {"a picture",
         {photo},
         {"Print", "Print…", "Rename with Glenrow…", "Resize Images…", "What's Using This?"}},
        {"pictures only",
         {photo, png, photo},
         {"Print", "Print…", "Rename 3 Items with Glenrow…", "Resize Images…", "What's Using This?"}},
        {"a folder among files",
         {text, folder},
         {"Print", "Print…", "Rename 2 Items with Glenrow…", "What's Using This?"}},
        {"two folders",
         {folder, folder},
         {"Print", "Print…", "Rename 2 Items with Glenrow…", "What's Using This?"}},
        // One folder is also what a folder's background menu is given.
        {"one folder, or the background",
         {folder},
         {"New from Template/Text Document", "New from Template/Notes"}},
        {"many items",
         std::vector<Item>(DolphinMenus::renameCounts + 1, text),
         {"Print", "Print…", "Rename Items with Glenrow…", "What's Using This?"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(files, c.items), c.expected) << c.what;
    // Exactly at the limit the number is still shown. Index 2 is the rename entry, after the two
    // print entries.
    const std::vector<Item> thirty(DolphinMenus::renameCounts, text);
    EXPECT_EQ(shown(files, thirty)[2], "Rename 30 Items with Glenrow…");
}

TEST(DolphinMenus, shouldKeepTheTemplatesInTheirOrderWithoutTheLines)
{
    // Lines at the start, at the end and doubled must leave no trace. Twelve numbered names go
    // past T9 on purpose: sorted as text, T10 would come before T2, so the keys have to carry the
    // position and not the name.
    std::vector<std::string> names = {"-", "A"};
    for (int i = 0; i < 12; ++i)
        names.push_back("T" + std::to_string(i));
    names.insert(names.end(), {"-", "-", "Z", "-"});
    const auto files = DolphinMenus::files({"newFromTemplate"}, names, "/k");
    std::vector<std::string> expected = {"New from Template/A"};
    for (int i = 0; i < 12; ++i)
        expected.push_back("New from Template/T" + std::to_string(i));
    expected.push_back("New from Template/Z");
    EXPECT_EQ(shown(files, {{"inode/directory", false}}), expected);
    // Only lines, or no names, leave no menu.
    EXPECT_TRUE(DolphinMenus::files({"newFromTemplate"}, {"-", "-"}, "/k").empty());
    EXPECT_TRUE(DolphinMenus::files({"newFromTemplate"}, {}, "/k").empty());
}

TEST(DolphinMenus, shouldKeepEveryTemplateNameAndProgramPathOneArgument)
{
    // Each name holds something that the key file, the field codes or the shell parsing would
    // change if left unescaped. The name "%f" must arrive as it is and not as the folder.
    for (const std::string name :
         {"Budget \"Q3\"", "$HOME", "back\\slash", "100% sure", "`id`", "a;b c", "%f"}) {
        const auto files = DolphinMenus::files({"newFromTemplate"}, {name}, "/opt/my apps/kettle$wing");
        // Stops here if the file is missing, since at() would throw. The only template gets number
        // 000.
        ASSERT_EQ(files.count("kettlewing-5-templates.desktop"), 1u) << name;
        const auto argv = argvOf(execOf(files.at("kettlewing-5-templates.desktop"), "kettlewingTemplate000"));
        // The whole list is compared, so a name split at a space would add an argument and an
        // expanded one would differ. The program path holds a space and a dollar sign for the same
        // reason.
        EXPECT_EQ(argv, (std::vector<std::string>{"/opt/my apps/kettle$wing", "--finder", "newFile",
                                                  "--template", name, "--folder", "/the/folder"}))
            << name;
    }
}

TEST(DolphinMenus, shouldWriteFilesOnlyForToolsThatAreOn)
{
    // Template names alone create nothing while their tool is off, and a tool without menu entries
    // adds no file.
    EXPECT_TRUE(DolphinMenus::files({}, {"Text Document"}, "/k").empty());
    EXPECT_TRUE(DolphinMenus::files({"fileJournal"}, {"Text Document"}, "/k").empty());
    for (const auto& [name, text] : DolphinMenus::files({"print", "imageResizer"}, {"Text Document"}, "/k"))
        EXPECT_TRUE(name.find("print") != std::string::npos || name.find("resize") != std::string::npos)
            << name;
    const auto files = DolphinMenus::files({"fileLocksmith"}, {}, "/k");
    // Every file written for this tool must hold the same action and command, whichever selection
    // it serves. The "--" keeps the paths apart from the options.
    for (const auto& [name, text] : files)
        EXPECT_EQ(argvOf(execOf(text, "kettlewing5locksmith")),
                  (std::vector<std::string>{"/k", "--finder", "locksmith", "--", "/the/folder"}))
            << name;
}
