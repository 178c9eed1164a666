/*
 * Checks the memory of which tips a user has seen. Showing a tip takes two steps, asking
 * shouldShow and then calling record, and only the second changes the counts. Whether a tip is
 * learned isn't stored but worked out from its count and the limit passed in. Quiet apps and muted
 * tips are refused apart from any count.
 */
#include "KettlewingKit/Guide/CoachMemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

const QString mail = u"org.gnome.Evolution"_qs;

TEST(CoachMemory, LimitStopsATipAndCountsItLearned)
{
    CoachMemory m;
    // Asking doesn't count as showing. Three records bring the count to 3, which the limit of 3
    // then refuses.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m.shouldShow(mail, u"Save"_qs, 3));
        m.record(mail, u"Save"_qs);
    }
    EXPECT_FALSE(m.shouldShow(mail, u"Save"_qs, 3));
    EXPECT_EQ(m.learned(3), 1);
    EXPECT_EQ(m.shown.value(u"org.gnome.Evolution|Save"_qs), 3);
    // No limit: always, and nothing is ever learned.
    EXPECT_TRUE(m.shouldShow(mail, u"Save"_qs, 0));
    EXPECT_EQ(m.learned(0), 0);
}

TEST(CoachMemory, ChangingTheLimitMovesLearnedTips)
{
    CoachMemory m;
    m.record(mail, u"Save"_qs);
    m.record(mail, u"Open…"_qs);
    // Both tips have a count of 1, which is below 5 but reaches 1, so the same memory has none or
    // two learned.
    EXPECT_EQ(m.learned(5), 0);
    EXPECT_EQ(m.learned(1), 2);
    EXPECT_FALSE(m.shouldShow(mail, u"Save"_qs, 1));
    EXPECT_TRUE(m.shouldShow(mail, u"Save"_qs, 5));
}

TEST(CoachMemory, QuietAppsAndMutedTips)
{
    CoachMemory m;
    m.quietApps.insert(mail);
    EXPECT_FALSE(m.shouldShow(mail, u"Never shown"_qs, 0));
    m.quietApps.clear();
    EXPECT_TRUE(m.shouldShow(mail, u"Never shown"_qs, 0));

    m.muted.insert(CoachMemory::key(mail, u"Save"_qs));
    EXPECT_FALSE(m.shouldShow(mail, u"Save"_qs, 0));
    EXPECT_TRUE(m.shouldShow(u"org.gnome.TextEditor"_qs, u"Save"_qs, 0));
    // Muting goes by the exact key, so another case or an added ellipsis is a different tip.
    EXPECT_TRUE(m.shouldShow(mail, u"save"_qs, 0));
    EXPECT_TRUE(m.shouldShow(mail, u"Save…"_qs, 0));
}

// A refused read comes back as an empty memory, which lets the strict cases below simply ask
// isEmpty().
CoachMemory fromText(const char* json)
{
    return CoachMemory::fromJson(QJsonDocument::fromJson(json).object()).value_or(CoachMemory{});
}

TEST(CoachMemory, StoredFormRoundTripsAndIsStrict)
{
    CoachMemory m;
    m.record(mail, u"Save"_qs);
    m.record(mail, u"Save"_qs);
    m.muted.insert(u"a|b"_qs);
    m.quietApps.insert(u"xterm"_qs);
    EXPECT_EQ(CoachMemory::fromJson(m.toJson()), m);

    EXPECT_TRUE(fromText(R"({"shown":{"a|b":2},"muted":[]})").isEmpty());
    EXPECT_TRUE(fromText(R"({"shown":{"a|b":"2"},"muted":[],"quietApps":[]})").isEmpty());
    EXPECT_TRUE(fromText(R"({"shown":{"a|b":2.5},"muted":[],"quietApps":[]})").isEmpty());
    EXPECT_TRUE(fromText(R"({"shown":{},"muted":[1],"quietApps":[]})").isEmpty());
    EXPECT_TRUE(fromText(R"({"shown":[],"muted":[],"quietApps":[]})").isEmpty());
    EXPECT_FALSE(CoachMemory::fromJson(QJsonValue(u"{}"_qs)).has_value());

    const CoachMemory extra = fromText(R"({"shown":{"a|b":2},"muted":["x|y"],"quietApps":[],"more":1})");
    EXPECT_EQ(extra.shown.value(u"a|b"_qs), 2);
    EXPECT_FALSE(extra.toJson().contains(u"more"_qs));
    // A count below zero reads as never shown.
    EXPECT_EQ(fromText(R"({"shown":{"a|b":-4},"muted":[],"quietApps":[]})").shown.value(u"a|b"_qs), 0);
}

} // namespace
