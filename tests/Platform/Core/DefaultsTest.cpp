/*
 * Checks the typed getters of the in-memory store: a value of the wrong JSON type or range reads
 * as absent instead of being converted, and a removed or null key is gone.
 */
#include "Platform/Fake/MemoryDefaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(Defaults, shouldReadValuesOfTheWrongTypeAsAbsent)
{
    MemoryDefaults d(QJsonObject{{"b", "yes"}, {"i", 1.5}, {"t", 3}, {"l", QJsonArray{"a", 2}}, {"n", true}});
    EXPECT_FALSE(d.boolValue("b"));
    EXPECT_FALSE(d.integer("i"));
    EXPECT_FALSE(d.text("t"));
    EXPECT_FALSE(d.textList("l"));
    EXPECT_FALSE(d.number("n"));
    EXPECT_FALSE(d.boolValue("missing"));
}

TEST(Defaults, shouldReadValuesOfTheRightType)
{
    MemoryDefaults d(QJsonObject{{"b", true}, {"i", 42}, {"x", 2.5}, {"t", "hi"}, {"l", QJsonArray{"a", "b"}}});
    EXPECT_EQ(d.boolValue("b"), true);
    EXPECT_EQ(d.integer("i"), 42);
    EXPECT_EQ(d.number("x"), 2.5);
    // A whole number reads through both getters, while the 1.5 in the test above is no integer.
    EXPECT_EQ(d.number("i"), 42.0);
    EXPECT_EQ(d.text("t"), QString("hi"));
    EXPECT_EQ(d.textList("l"), (QStringList{"a", "b"}));
    EXPECT_EQ(d.textList("none"), std::nullopt);
}

TEST(Defaults, shouldRejectIntegersThatDoNotFit)
{
    // 9223372036854775808.0 is 2^63, one past the largest signed 64-bit integer; both values are
    // valid doubles, so it's the integer getter that must refuse them.
    MemoryDefaults d(QJsonObject{{"huge", 1e300}, {"edge", 9223372036854775808.0}});
    EXPECT_FALSE(d.integer("huge"));
    EXPECT_FALSE(d.integer("edge"));
    EXPECT_EQ(d.number("huge"), 1e300);
}

TEST(Defaults, shouldRemoveOnNullOrRemove)
{
    MemoryDefaults d;
    d.setText("a", "x");
    EXPECT_TRUE(d.contains("a"));
    d.remove("a");
    EXPECT_FALSE(d.contains("a"));
    d.setValue("b", 1);
    d.setValue("b", QJsonValue::Null);
    EXPECT_FALSE(d.contains("b"));
}
