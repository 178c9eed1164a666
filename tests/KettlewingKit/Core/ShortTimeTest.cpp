/*
 * Checks how times and dates are shortened for a given locale: shortTime has to drop the seconds,
 * and abbreviatedDate has to drop the weekday while keeping the locale's own order. Time cases
 * that run over many locales look only for digits, since separators and markers differ; the date
 * cases compare the whole text. The locale is passed in explicitly, so the results do not follow
 * the machine's settings.
 */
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
    // Hour, minute and second are all different, so "04" can only come from the seconds and "01"
    // only from the minutes.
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
    // The 53 seconds are cut off, not rounded, so the result stays at 09:50 and does not become
    // 09:51.
    EXPECT_EQ(shortTime(QTime(9, 50, 53), QLocale::c()), QStringLiteral("09:50"));
    EXPECT_EQ(shortTime(QTime(22, 5, 0), QLocale::c()), QStringLiteral("22:05"));
}

TEST(ShortTime, aTwelveHourLocaleKeepsItsMarker)
{
    // 22 - 12 = 10, and the marker must survive when the seconds before it are removed. The space
    // in front of the marker is not checked.
    const QString text = shortTime(QTime(22, 5, 30), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(text.startsWith(QStringLiteral("10:05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PM"), Qt::CaseInsensitive)) << text.toStdString();
}
} // namespace

namespace {
struct AbbreviatedDateCase {
    const char* name;
    QLocale locale;
    const char* expected;
};

class AbbreviatedDate : public ::testing::TestWithParam<AbbreviatedDateCase> {};

TEST_P(AbbreviatedDate, isTheLocalesOwnOrderWithAShortMonthAndNoWeekday)
{
    const QLocale& locale = GetParam().locale;
    // A Friday with a one-digit day: the expected texts show 5 without a leading zero, and a
    // weekday left in would be visible.
    const QDate date(2024, 1, 5);
    const QString text = abbreviatedDate(date, locale);
    // The expected text is decoded as UTF-8 because some cases hold characters outside ASCII.
    EXPECT_EQ(text, QString::fromUtf8(GetParam().expected));
    // Uses the locale's own long weekday name, so the check works in each language.
    EXPECT_FALSE(text.contains(locale.dayName(date.dayOfWeek(), QLocale::LongFormat))) << text.toStdString();
}

// The Japanese text keeps the year, month and day signs after the numbers. Hungarian keeps the
// full stop after the day once the weekday that followed is gone. The Egyptian case expects
// Arabic-Indic digits and no comma left over from the removed weekday.
INSTANTIATE_TEST_SUITE_P(
    Locales, AbbreviatedDate,
    ::testing::Values(
        AbbreviatedDateCase{"c", QLocale::c(), "5 Jan 2024"},
        AbbreviatedDateCase{"unitedStates", QLocale(QLocale::English, QLocale::UnitedStates), "Jan 5, 2024"},
        AbbreviatedDateCase{"britain", QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Jan 2024"},
        AbbreviatedDateCase{"france", QLocale(QLocale::French, QLocale::France), "5 janv. 2024"},
        AbbreviatedDateCase{"japan", QLocale(QLocale::Japanese, QLocale::Japan), "2024\u5E741\u67085\u65E5"},
        AbbreviatedDateCase{"hungaryWeekdayLast", QLocale(QLocale::Hungarian, QLocale::Hungary),
                            "2024. jan. 5."},
        AbbreviatedDateCase{"egyptArabicComma", QLocale(QLocale::Arabic, QLocale::Egypt),
                            "\u0665 \u064A\u0646\u0627\u064A\u0631 \u0662\u0660\u0662\u0664"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
