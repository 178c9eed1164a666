#include "KettlewingKit/Core/ShortTime.h"

#include <gtest/gtest.h>

namespace {
struct ShortTimeCase {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
};

class ShortTimeStyle : public ::testing::TestWithParam<ShortTimeCase> {};

TEST_P(ShortTimeStyle, showsHoursAndMinutesOnly)
{
    const QLocale locale(GetParam().language, GetParam().territory);
    const QString text = shortTime(QTime(10, 1, 4), locale);
    EXPECT_FALSE(text.contains(QStringLiteral("04"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("01"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, ShortTimeStyle,
                         ::testing::Values(ShortTimeCase{"c", QLocale::C, QLocale::AnyTerritory},
                                           ShortTimeCase{"unitedStates", QLocale::English,
                                                         QLocale::UnitedStates},
                                           ShortTimeCase{"britain", QLocale::English, QLocale::UnitedKingdom},
                                           ShortTimeCase{"germany", QLocale::German, QLocale::Germany},
                                           ShortTimeCase{"finland", QLocale::Finnish, QLocale::Finland},
                                           ShortTimeCase{"japan", QLocale::Japanese, QLocale::Japan}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShortTime, theCLocaleGivesTwentyFourHourMinutes)
{
    EXPECT_EQ(shortTime(QTime(9, 50, 53), QLocale::c()), QStringLiteral("09:50"));
    EXPECT_EQ(shortTime(QTime(22, 5, 0), QLocale::c()), QStringLiteral("22:05"));
}

TEST(ShortTime, aTwelveHourLocaleKeepsItsMarker)
{
    const QString text = shortTime(QTime(22, 5, 30), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(text.startsWith(QStringLiteral("10:05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PM"), Qt::CaseInsensitive)) << text.toStdString();
}
} // namespace
