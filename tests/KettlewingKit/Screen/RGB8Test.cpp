/*
 * Checks the 8-bit colour value: distance between two colours, the choice of dark or light text on
 * it, and its JSON form. Encoding must round trip, and decoding must refuse channels that are
 * absent, out of range or not whole numbers.
 */
#include "KettlewingKit/Core/RGB8.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(RGB8Test, distanceIsTheLargestChannelDifference)
{
    // The channels differ by 10, 10 and 30, and the largest counts, whichever colour comes first.
    EXPECT_EQ(RGB8(10, 200, 30).distance(RGB8(20, 190, 60)), 30);
    EXPECT_EQ(RGB8(20, 190, 60).distance(RGB8(10, 200, 30)), 30);
    EXPECT_EQ(RGB8(0, 0, 0).distance(RGB8(255, 255, 255)), 255);
    EXPECT_EQ(RGB8(7, 7, 7).distance(RGB8(7, 7, 7)), 0);
}

TEST(RGB8Test, prefersDarkTextOnlyAboveTheThreshold)
{
    EXPECT_FALSE(RGB8(150, 150, 150).prefersDarkText()); // exactly 150 is not above
    EXPECT_TRUE(RGB8(151, 151, 151).prefersDarkText());
    // Pure red has a channel at 255 and still gets light text, so the brightest channel alone does
    // not decide.
    EXPECT_FALSE(RGB8(255, 0, 0).prefersDarkText());
    EXPECT_TRUE(RGB8(255, 255, 255).prefersDarkText());
}

TEST(RGB8Test, jsonRoundTripsAsIntegers)
{
    const RGB8 brass(217, 153, 43);
    const QJsonObject json = brass.toJson();
    // QJsonObject keeps its keys sorted, hence b, g, r.
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact), QByteArray(R"({"b":43,"g":153,"r":217})"));
    EXPECT_EQ(RGB8::fromJson(json), brass);
}

struct BadColorJson {
    const char* name;
    const char* json;
};

class RGB8BadJsonTest : public ::testing::TestWithParam<BadColorJson> {};

TEST_P(RGB8BadJsonTest, failsToDecode)
{
    // Rows must be well-formed JSON: malformed text would become an empty object and be refused
    // for its absent channels, not for the reason the row names.
    const QJsonObject object = QJsonDocument::fromJson(GetParam().json).object();
    EXPECT_EQ(RGB8::fromJson(object), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, RGB8BadJsonTest,
                         ::testing::Values(BadColorJson{"missingBlue", R"({"r":1,"g":2})"},
                                           BadColorJson{"above255", R"({"r":256,"g":2,"b":3})"},
                                           BadColorJson{"negative", R"({"r":-1,"g":2,"b":3})"},
                                           BadColorJson{"fraction", R"({"r":1.5,"g":2,"b":3})"},
                                           BadColorJson{"text", R"({"r":"1","g":2,"b":3})"},
                                           BadColorJson{"empty", R"({})"}),
                         [](const auto& info) { return std::string(info.param.name); });
