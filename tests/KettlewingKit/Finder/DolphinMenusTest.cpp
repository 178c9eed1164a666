#include "KettlewingKit/Finder/DolphinMenus.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace {
// What a desktop reads from an Exec line: the key file's escapes, then field codes (only %%
// here), then shell-like quoting, as GIO does it.
std::vector<std::string> argvOf(const std::string& exec)
{
    const std::string file = "[Desktop Entry]\nExec=" + exec + "\n";
    GKeyFile* keys = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(keys, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
    char* value = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    std::string line = value ? value : "";
    g_free(value);
    g_key_file_free(keys);
    std::string expanded;
    for (size_t i = 0; i < line.size(); ++i) {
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
    if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
        for (int i = 0; i < argc; ++i)
            out.emplace_back(argv[i]);
        g_strfreev(argv);
    }
    return out;
}

std::string execOf(const std::string& file, const std::string& action)
{
    const auto at = file.find("[Desktop Action " + action + "]");
    const auto exec = file.find("Exec=", at);
    return file.substr(exec + 5, file.find('\n', exec) - exec - 5);
}
} // namespace

TEST(DolphinMenus, shouldKeepEveryTemplateNameAndProgramPathOneArgument)
{
    for (const std::string name :
         {"Budget \"Q3\"", "$HOME", "back\\slash", "100% sure", "`id`", "a;b c", "%f"}) {
        const auto files = DolphinMenus::files({"newFromTemplate"}, {name}, "/opt/my apps/kettle$wing");
        ASSERT_EQ(files.count("kettlewing-templates.desktop"), 1u) << name;
        const auto argv = argvOf(execOf(files.at("kettlewing-templates.desktop"), "template0"));
        EXPECT_EQ(argv, (std::vector<std::string>{"/opt/my apps/kettle$wing", "--finder", "newFile",
                                                  "--template", name, "--folder", "/the/folder"}))
            << name;
    }
}

TEST(DolphinMenus, shouldWriteOnlyTheGroupsOfToolsThatAreOn)
{
    struct Case {
        std::set<std::string> on;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"fileJournal"}, {}},
        {{"glenrow"}, {"kettlewing-items.desktop"}},
        {{"print", "imageResizer"}, {"kettlewing-pictures.desktop", "kettlewing-print.desktop"}},
        {{"newFromTemplate"}, {"kettlewing-templates.desktop"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& [name, text] : DolphinMenus::files(c.on, {"Text Document"}, "/usr/bin/kettlewing"))
            names.push_back(name);
        EXPECT_EQ(names, c.expected);
    }
    // Separators are left out, and no names leave no menu.
    EXPECT_TRUE(DolphinMenus::files({"newFromTemplate"}, {"-"}, "/k").empty());
    const auto items =
        DolphinMenus::files({"glenrow", "fileLocksmith"}, {}, "/k").at("kettlewing-items.desktop");
    EXPECT_NE(items.find("Actions=rename;locksmith;\n"), std::string::npos) << items;
    EXPECT_EQ(argvOf(execOf(items, "locksmith")),
              (std::vector<std::string>{"/k", "--finder", "locksmith", "--", "/the/folder"}));
}
