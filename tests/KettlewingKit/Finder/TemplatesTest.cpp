/*
 * File templates come from two places, a fixed built-in list and the file names found in a user's
 * folder. The tests follow them from Templates::user through menuNames, which gives the menu's
 * text, and all, which gives the templates behind it; the two must agree on names. The last test
 * covers the name a new file gets when the wanted one is taken.
 */
#include "KettlewingKit/Finder/Templates.h"

#include <gtest/gtest.h>
#include <set>

namespace {
std::vector<std::string> builtInNames()
{
    std::vector<std::string> names;
    for (const auto& t : Templates::builtIn())
        names.push_back(t.name);
    return names;
}
} // namespace

TEST(Templates, builtInsHoldTheirExactBytes)
{
    const auto& t = Templates::builtIn();
    ASSERT_EQ(t.size(), 9u);
    // Sizes in bytes, in the order of the built-in list; 0 is an empty file. Adding, moving or
    // editing a template shifts these entries and the indexes below.
    const std::vector<size_t> lengths = {0, 12, 79, 194, 12, 24, 4, 0, 0};
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].contents.size(), lengths[i]) << t[i].name;
    EXPECT_EQ(t[4].name, "Shell Script");
    EXPECT_TRUE(t[4].executable);
    EXPECT_TRUE(t[5].executable);
    EXPECT_FALSE(t[0].executable);
    EXPECT_EQ(t[8].fileName, "untitled");
}

TEST(Templates, userTemplatesAreSortedNamedAndHiddenOnesLeftOut)
{
    // "-.txt" is left out as well as ".hidden": without its extension it would be called "-",
    // which is the menu's divider.
    const auto user = Templates::user("/t", {"File 10.txt", "Banana.md", ".hidden", "apple", "File 2.txt",
                                             "archive.tar.gz", "Website", "-.txt"});
    std::vector<std::string> names, files;
    for (const auto& t : user) {
        names.push_back(t.name);
        files.push_back(t.fileName);
        EXPECT_EQ(t.kind, FileTemplate::Kind::user);
        EXPECT_EQ(t.source, std::filesystem::path("/t") / t.fileName);
    }
    // The order ignores case and compares digits as numbers, so "apple" comes before "Banana.md"
    // and "File 2.txt" before "File 10.txt".
    EXPECT_EQ(files, (std::vector<std::string>{"apple", "archive.tar.gz", "Banana.md", "File 2.txt",
                                               "File 10.txt", "Website"}));
    EXPECT_EQ(names,
              (std::vector<std::string>{"apple", "archive.tar", "Banana", "File 2", "File 10", "Website"}));
}

TEST(Templates, menuNamesAndAllAgreeOnWhichTemplateANameMakes)
{
    EXPECT_EQ(Templates::menuNames({}, true), builtInNames()) << "no divider without user templates";
    EXPECT_TRUE(Templates::menuNames({}, false).empty());
    EXPECT_TRUE(Templates::all({}, false).empty());

    const auto user = Templates::user("/t", {"Web Page.html", "notes.md", "notes.txt"});
    const auto names = Templates::menuNames(user, true);
    // "notes.md" and "notes.txt" would both be "notes" in the menu, so only the first in sorted
    // order stays, as all[0] confirms below.
    std::vector<std::string> expected = {"notes", "Web Page", "-"};
    for (const auto& n : builtInNames())
        if (n != "Web Page") expected.push_back(n);
    EXPECT_EQ(names, expected) << "each name once; the user's Web Page hides the built-in";

    const auto all = Templates::all(user, true);
    // Two user templates and eight of the nine built-ins, as "Web Page" is replaced.
    ASSERT_EQ(all.size(), 2u + 8u);
    EXPECT_EQ(all[0].fileName, "notes.md");
    EXPECT_EQ(all[1].fileName, "Web Page.html");
    std::set<std::string> distinct;
    for (const auto& t : all)
        EXPECT_TRUE(distinct.insert(t.name).second) << t.name;
    EXPECT_EQ(Templates::menuNames(user, false), (std::vector<std::string>{"notes", "Web Page"}));
}

TEST(Templates, freeNameCountsFromTwoBeforeTheExtension)
{
    struct Case {
        std::string fileName;
        std::set<std::string> taken;
        std::string expected;
    };
    // The number goes before the last extension only, so "a.tar.gz" becomes "a.tar 2.gz". It
    // starts at 2 and passes names already taken: with "Website", "Website 2" and "Website 3"
    // present, the result is "Website 4".
    const std::vector<Case> cases = {
        {"untitled.txt", {}, "untitled.txt"},
        {"untitled.txt", {"untitled.txt"}, "untitled 2.txt"},
        {"untitled.txt", {"untitled.txt", "untitled 2.txt"}, "untitled 3.txt"},
        {"untitled", {"untitled"}, "untitled 2"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar 2.gz"},
        {"Website", {"Website", "Website 2", "Website 3"}, "Website 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Templates::freeName(c.fileName, [&](const std::string& n) { return c.taken.count(n) > 0; }),
                  c.expected);
}
