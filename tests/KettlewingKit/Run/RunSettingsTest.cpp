/*
 * Looks up settings pages by query and checks which come back, in what order and with which score.
 * Results are reduced to name and score pairs, so a whole ranked list can be compared at once. A
 * page can be reached by its own name, by a keyword or by the name it is shown under, but it is
 * reported here by its own name.
 */
#include "KettlewingKit/Run/RunSettings.h"

#include <gtest/gtest.h>

namespace {
using Scored = std::vector<std::pair<QString, int>>;

// Keeps the order the search returned, so the comparisons below test ranking as well as content.
Scored found(const char* query)
{
    Scored out;
    for (const auto& [pane, score] : RunSettings::scored(QString::fromUtf8(query)))
        out.emplace_back(pane.name, score);
    return out;
}

TEST(RunSettings, shouldHoldThirtyFourPages)
{
    // Adding or removing a page means changing this count too.
    EXPECT_EQ(RunSettings::panes().size(), 34u);
}

TEST(RunSettings, shouldFindPagesByNameThenKeyword)
{
    EXPECT_EQ(found("sound"), (Scored{{"Sound", 1000}}));
    EXPECT_EQ(found("blue"), (Scored{{"Bluetooth", 891}}));
    EXPECT_EQ(found("wifi"), (Scored{{"Wi-Fi", 295}}));
    EXPECT_EQ(found("sleep"), (Scored{{"Battery", 400}, {"Lock Screen", 400}}));
    EXPECT_EQ(found("dis"), (Scored{{"Displays", 892}, {"Focus", 400}, {"Storage", 400}}));
    EXPECT_EQ(found("disturb"), (Scored{{"Focus", 400}}));
    EXPECT_EQ(found("do not"), Scored{});
    EXPECT_EQ(found("pass"),
              (Scored{{"Passwords", 891}, {"Touch ID & Password", 781}, {"Lock Screen", 400}}));
    // A keyword hit is a flat 400, below a match inside a name (600 - 17 = 583) and above
    // scattered letters (300 - 14 = 286).
    EXPECT_EQ(found("net"), (Scored{{"Network", 893},
                                    {"Internet Accounts", 583},
                                    {"Wi-Fi", 400},
                                    {"Control Center", 286},
                                    {"Login Items & Extensions", 276}}));
    EXPECT_EQ(found("sc"), (Scored{{"Screen Time", 889},
                                   {"Screen Saver", 888},
                                   {"Lock Screen", 789},
                                   {"Printers & Scanners", 781}}));
    EXPECT_EQ(found("dark"), (Scored{{"Appearance", 400}}));
    // "About This Computer", as it is shown, holds t-i-m-e too, faintly.
    EXPECT_EQ(
        found("time"),
        (Scored{{"Time Machine", 888}, {"Screen Time", 789}, {"Date & Time", 789}, {"About This Mac", 281}}));
    EXPECT_EQ(found(""), Scored{});
    EXPECT_EQ(RunSettings::search(QStringLiteral("blue")).front().id, "com.apple.BluetoothSettings");
}

// Run shows some pages under this desktop's words: typing those finds them as well as the
// names the pages keep.
TEST(RunSettings, shouldFindAPageByTheNameItIsShownUnder)
{
    // Gives an empty name when nothing is found, so a miss fails the comparison instead of calling
    // front() on an empty vector.
    const auto first = [](const char* query) {
        const Scored s = found(query);
        return s.empty() ? QString() : s.front().first;
    };
    EXPECT_EQ(first("autostart"), "Login Items & Extensions");
    EXPECT_EQ(first("about this comp"), "About This Mac");
    EXPECT_EQ(first("desktop & work"), "Desktop & Dock");
    EXPECT_EQ(first("login items"), "Login Items & Extensions");
}
} // namespace
