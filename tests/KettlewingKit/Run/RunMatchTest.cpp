/*
 * Pins the exact score a name gets for a query, tier by tier, and how the length of the name
 * lowers it.
 */
#include "KettlewingKit/Run/RunMatch.h"

#include <gtest/gtest.h>

namespace {
// An empty score means no match at all, not a low one.
struct Case {
    const char* query;
    QString name;
    std::optional<int> score;
};

TEST(RunMatch, shouldScoreEachTier)
{
    // An exact match gives 1000. Other tiers start from 900 (prefix), 800 (word start), 700
    // (initials), 600 (inside a word) or 300 (scattered letters), less the name's length:
    // "Calendar" for "cal" is 900 - 8 = 892. The deduction stops at 99, hence 801 for both long
    // names.
    const Case cases[] = {
        {"notes", "Notes", 1000},
        {"  notes ", "Notes", 1000},
        {"notes", "Notes ", 894},
        {"cal", "Calendar", 892},
        {"cal", "Open Calendar Now", 783},
        {"sd", "Stage Manager Desktop", std::nullopt},
        {"smd", "Stage Manager Desktop", 679},
        {"vsc", "visual-studio.code", 682},
        {"ttl", "total", 295},
        {"ba", "b", std::nullopt},
        {"cal", QString(150, u'x').prepend(QStringLiteral("cal")), 801},
        {"cal", QString(96, u'x').prepend(QStringLiteral("cal")), 801},
        {"my-app", "My App", std::nullopt},
        {"   ", "anything", std::nullopt},
        {"\t", "anything", std::nullopt},
        {"end", "Calendar", 592},
        {"ÉCO", "école", 895},
        {"é", "café", 596},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunMatch::score(QString::fromUtf8(c.query), c.name), c.score)
            << c.query << " / " << c.name.toStdString();
}

TEST(RunMatch, shouldCountLengthInUserPerceivedCharacters)
{
    // "e" and a combining acute accent count as one character, as does an emoji with a skin tone.
    EXPECT_EQ(RunMatch::score(QStringLiteral("caf"), QString::fromUtf8("cafe\u0301")), 896);
    // Four perceived characters, so 900 - 4, although the string holds seven UTF-16 units.
    EXPECT_EQ(RunMatch::score(QStringLiteral("ok"), QString::fromUtf8("ok \U0001F44D\U0001F3FD")), 896);
}
} // namespace
