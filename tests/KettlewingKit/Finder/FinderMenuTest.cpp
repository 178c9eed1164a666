/*
 * Menu items are worked out from the tools that are on, the presence of a token and what is
 * selected. One call serves selected items and another the folder itself, which offers templates
 * in a submenu. Both give an empty menu without a token. The tests flatten a menu to its titles,
 * so order and separators are compared together.
 */
#include "KettlewingKit/Finder/FinderMenu.h"

#include <gtest/gtest.h>

namespace {
// The menu asks whether a token is present and not what it holds, so any text will do here.
const std::optional<std::string> menuToken = std::string("T");
const std::set<std::string> allTools = {"print", "glenrow", "imageResizer", "fileLocksmith",
                                        "newFromTemplate"};

// Submenus are not entered; a test that needs one passes it in separately.
std::vector<std::string> titles(const std::vector<FinderMenuItem>& menu)
{
    std::vector<std::string> out;
    for (const auto& i : menu)
        out.push_back(i.isSeparator() ? "-" : i.title);
    return out;
}

// The first flag marks a folder and the second a picture.
const FinderSelected file{"/a/notes.txt", false, false};
const FinderSelected picture{"/a/cat.jpg", false, true};
const FinderSelected folder{"/a/Photos", true, false};
} // namespace

TEST(FinderMenu, itemsFollowTheToolsOnAndWhatIsSelected)
{
    struct Case {
        std::set<std::string> tools;
        std::vector<FinderSelected> selection;
        std::vector<std::string> expected;
    };
    // Printing is not offered for a lone folder, though renaming is. One picture among other items
    // is enough for resizing, as the row with a folder and a picture shows. An item flagged as
    // both folder and picture does not count as one. Templates never appear for selected items in
    // these rows, even with their tool on.
    const std::vector<Case> cases = {
        {allTools,
         {file, picture, picture},
         {"Print", "Print\u2026", "Rename 3 Items with Glenrow\u2026", "Resize Images\u2026",
          "What's Using This?"}},
        {allTools, {file}, {"Print", "Print\u2026", "Rename with Glenrow\u2026", "What's Using This?"}},
        {allTools, {folder}, {"Rename with Glenrow\u2026", "What's Using This?"}},
        {{"print", "imageResizer"}, {folder}, {}},
        {{"fileLocksmith"}, {folder}, {"What's Using This?"}},
        {{"imageResizer"}, {folder, picture}, {"Resize Images\u2026"}},
        {{"imageResizer"}, {FinderSelected{"/a/dir.jpg", true, true}}, {}},
        {{"newFromTemplate"}, {file}, {}},
        {{}, {file}, {}},
        {allTools, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(FinderMenu::forItems(c.tools, menuToken, c.selection)), c.expected)
            << c.expected.size();
    EXPECT_TRUE(FinderMenu::forItems(allTools, std::nullopt, {file}).empty()) << "no token, no menu";
    EXPECT_FALSE(FinderMenu::forItems(allTools, std::string(), {file}).empty())
        << "an empty token is present";
}

TEST(FinderMenu, theFolderMenuOffersTheTemplatesWithSeparators)
{
    const auto menu = FinderMenu::forFolder(allTools, menuToken, {"Invoice", "-", "Text Document"});
    // Must hold before the first item is used below. The templates sit one level down, with the
    // separator at index 1 and "Text Document" at index 2.
    ASSERT_EQ(titles(menu), std::vector<std::string>{"New from Template"});
    EXPECT_EQ(titles(menu[0].submenu), (std::vector<std::string>{"Invoice", "-", "Text Document"}));
    EXPECT_EQ(menu[0].submenu[2].action, FinderAction::newFile);
    // No names, the tool being off or no token each remove the whole menu, so no empty submenu is
    // left.
    EXPECT_TRUE(FinderMenu::forFolder(allTools, menuToken, {}).empty());
    EXPECT_TRUE(FinderMenu::forFolder({"print"}, menuToken, {"Invoice"}).empty());
    EXPECT_TRUE(FinderMenu::forFolder(allTools, std::nullopt, {"Invoice"}).empty());
}

TEST(FinderMenu, theStartedLineNamesNoSecret)
{
    // The tools are listed in sorted order, not as given, and the token is reported by its
    // presence alone. With no tools the place after the colon stays blank.
    EXPECT_EQ(FinderMenu::startedLine({"print", "glenrow"}, std::string("SECRET")),
              "started; tools on: glenrow,print; token present");
    EXPECT_EQ(FinderMenu::startedLine({}, std::nullopt), "started; tools on: ; token missing");
}
