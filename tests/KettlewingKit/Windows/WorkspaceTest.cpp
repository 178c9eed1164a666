/*
 * These tests cover saved window arrangements: pairing saved frames with the windows now open,
 * moving frames that ended up off the displays, and storing the list as JSON. Reading is all or
 * nothing, so one faulty entry makes the whole list absent. Most of the storage and equality tests
 * start from one sample workspace, whose numbers are exact in binary so that comparison needs no
 * tolerance.
 */
#include "KettlewingKit/Windows/Workspace.h"

#include "tests/KettlewingKit/Windows/RectExpect.h"

#include <gtest/gtest.h>

namespace {

// Covers the awkward values at once: a half-point width, a negative x, an app without windows and
// a fractional time. Tests that edit the result get their own copy on each call.
Workspace sample()
{
    return {QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")),
            QStringLiteral("Writing"),
            {{"org.gnome.TextEditor", "Text Editor", {{10, 20, 300.5, 200}, {-1280, 0, 640, 480}}},
             {"xterm", "xterm", {}}},
            787654321.125};
}

} // namespace

TEST(Workspace, matchShouldPairByPosition)
{
    // The number of pairs is the smaller of the saved frames and the current windows, and a
    // negative count is treated as none: three saved and two open give 2.
    const std::vector<QRectF> three{{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}};
    struct Case {
        std::vector<QRectF> saved;
        int current;
        size_t pairs;
    } cases[] = {{three, 5, 3}, {three, 2, 2}, {three, 0, 0}, {{}, 4, 0}, {three, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        const auto pairs = Workspace::match(c.saved, c.current);
        ASSERT_EQ(pairs.size(), c.pairs);
        for (size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].window, int(i));
            expectRect(pairs[i].frame, c.saved[i]);
        }
    }
}

TEST(Workspace, fitShouldKeepFramesOnADisplayAndCentreTheRest)
{
    // The display area ends at x 1440 and y 900. A frame at x 1300 shows 140 points and stays,
    // while one at 1380 shows 60 and is centred: (1440 - 800) / 2 = 320 across and 25 + (875 -
    // 600) / 2 = 162.5 down. An 80-point frame stays if its full width is inside. Any overlap in
    // height is enough. A frame too large is cut to the area first, lost frames go to the first
    // area, and without areas the frame is returned as it was.
    const std::vector<QRectF> one{{0, 25, 1440, 875}};
    const std::vector<QRectF> two{{0, 25, 1440, 875}, {1440, 0, 1920, 1080}};
    struct Case {
        QRectF frame;
        std::vector<QRectF> areas;
        QRectF want;
    } cases[] = {
        {{100, 100, 800, 600}, one, {100, 100, 800, 600}},
        {{1300, 100, 800, 600}, one, {1300, 100, 800, 600}},   // 140 points on it
        {{1380, 100, 800, 600}, one, {320, 162.5, 800, 600}},  // only 60
        {{1370, 100, 80, 60}, one, {680, 432.5, 80, 60}},      // narrow and only 70 inside
        {{1360, 100, 80, 60}, one, {1360, 100, 80, 60}},       // narrow and wholly inside
        {{3000, 100, 1600, 1000}, one, {0, 25, 1440, 875}},    // too big and nowhere
        {{1290, 2000, 800, 600}, two, {320, 162.5, 800, 600}}, // below every display
        {{1290, 100, 800, 600}, two, {1290, 100, 800, 600}},   // 150 on the first
        {{3210, 100, 800, 600}, two, {3210, 100, 800, 600}},   // 150 on the second only
        {{0, 899, 1440, 300}, one, {0, 899, 1440, 300}},       // 1 point of height
        {{0, 900, 1440, 300}, one, {0, 312.5, 1440, 300}},     // touching is no overlap
        {{5000, 5000, 10, 10}, {}, {5000, 5000, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.x());
        expectRect(Workspace::fit(c.frame, c.areas), c.want);
    }
}

TEST(Workspace, storedListShouldRoundTripExactly)
{
    // The second workspace adds an empty name, no apps and a negative time, so none of these may
    // be taken for a missing field.
    const std::vector<Workspace> list{sample(), {QUuid::createUuid(), QString(), {}, -1.5}};
    const QByteArray json = Workspace::listToJson(list);
    EXPECT_TRUE(json.contains("\"0F8FAD5B-D9CB-469F-A165-70867728950E\""));
    EXPECT_TRUE(json.contains("[[10,20],[300.5,200]]"));
    const auto back = Workspace::listFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // An empty array is a valid list with no entries, which differs from the absent result for
    // unreadable text.
    EXPECT_EQ(Workspace::listFromJson("[]"), std::vector<Workspace>{});
}

TEST(Workspace, equalityShouldBeExact)
{
    Workspace a = sample(), b = sample();
    EXPECT_EQ(a, b);
    // The order of apps is part of equality.
    std::swap(b.apps[0], b.apps[1]);
    EXPECT_NE(a, b);
    b = sample();
    b.apps[0].windows[0].setWidth(301);
    EXPECT_NE(a, b);
    b = sample();
    // moveLeft keeps the width, so x is the only difference here.
    b.apps[0].windows[0].moveLeft(10.5);
    EXPECT_NE(a, b);
}

TEST(Workspace, anyFaultShouldFailTheWholeList)
{
    const char* good = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","saved":1,)"
                       R"("apps":[{"bundleID":"b","name":"n","windows":[[[1,2],[3,4]]]}]})";
    // The good entry has to be readable by itself; otherwise the failures below would prove
    // nothing about the bad ones.
    ASSERT_TRUE(Workspace::listFromJson(QByteArray("[") + good + "]"));
    const char* bad[] = {
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","apps":[]})",             // no saved
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950","name":"w","saved":1,"apps":[]})",    // 35 chars
        R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","name":"w","saved":1,"apps":[]})", // braces
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","saved":"1","apps":[]})", // text date
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","saved":1,"apps":[{"name":"n","windows":[]}]})",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","saved":1,)"
        R"("apps":[{"bundleID":"b","name":"n","windows":[[[1,2],[3]]]}]})",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"w","saved":1,)"
        R"("apps":[{"bundleID":"b","name":"n","windows":[[["1",2],[3,4]]]}]})",
        "7",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        // The bad entry follows a good one, so a reader that skipped faults or returned what it
        // had so far would fail here.
        EXPECT_EQ(Workspace::listFromJson(QByteArray("[") + good + "," + b + "]"), std::nullopt);
    }
    EXPECT_EQ(Workspace::listFromJson("{}"), std::nullopt);
    EXPECT_EQ(Workspace::listFromJson(""), std::nullopt);
}
