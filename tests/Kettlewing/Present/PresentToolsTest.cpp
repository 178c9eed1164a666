/*
 * Checks how the presenter's start zoom and break length are stored, which keys it holds and what
 * those keys open. Settings go in through prefs, and a newly built PresentTools reading them back
 * plays the next launch. applyKeys turns a set of tools into registrations with center;
 * keys->press then fires one, and settle() has to run before its effect is looked at. The results
 * are read from BreakScreens::shared() and Overlay::current(), which outlive any one PresentTools.
 */
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "PresentFixture.h"

namespace {
// These must equal the combinations applyKeys registers as presentDraw and presentBreak, because
// keys->press goes by combination and not by name.
const Shortcut drawKeys{2, DefaultShortcuts::held};
const Shortcut breakKeys{11, DefaultShortcuts::held};

class PresentToolsTest : public PresentFixture {};

TEST_F(PresentToolsTest, theStoredStartZoomIsTakenAsStoredAndBreakMinutesClamped)
{
    // One stored value is written under both keys, so each row shows two readings of the same
    // JSON. Any number is kept as the zoom, while minutes are bounded to 1 to 240: -7 reads as
    // zoom -7 and 1 minute, 1e300 as 240 minutes. A value that is no number, the string "3"
    // included, gives the defaults 2 and 10.
    struct Case {
        QJsonValue stored;
        double zoom, minutes;
    };
    const Case cases[] = {
        {QJsonValue(QJsonValue::Undefined), 2, 10},
        {QJsonValue(3), 3, 3},
        {QJsonValue(4.0), 4, 4},
        {QJsonValue(QStringLiteral("3")), 2, 10},
        {QJsonValue(true), 2, 10},
        {QJsonValue(1e300), 1e300, 240},
        {QJsonValue(-7), -7, 1},
        {QJsonValue(0), 0, 1},
        {QJsonValue(1), 1, 1},
        {QJsonValue(1.2), 1.2, 1.2},
        {QJsonValue(15), 15, 15},
    };
    for (const Case& c : cases) {
        prefs->setValue(PresentTools::startZoomKey, c.stored);
        prefs->setValue(PresentTools::breakMinutesKey, c.stored);
        PresentTools loaded(center);
        EXPECT_DOUBLE_EQ(loaded.startZoom(), c.zoom) << c.stored.toVariant().toString().toStdString();
        EXPECT_DOUBLE_EQ(loaded.breakMinutes(), c.minutes) << c.stored.toVariant().toString().toStdString();
    }
}

TEST_F(PresentToolsTest, aChangeIsSavedAsADoubleAndReadByTheNextLaunch)
{
    double heard = 0;
    // heard starts at 0, so 15 shows both that the signal fired and that it carried the new
    // length.
    QObject::connect(&present(), &PresentTools::breakMinutesChanged, [&](double m) { heard = m; });
    present().setBreakMinutes(15);
    present().setStartZoom(8);
    EXPECT_EQ(heard, 15);
    EXPECT_EQ(prefs->value(PresentTools::breakMinutesKey), QJsonValue(15.0));
    EXPECT_EQ(prefs->value(PresentTools::startZoomKey), QJsonValue(8.0));
    PresentTools relaunched(center);
    EXPECT_EQ(relaunched.breakMinutes(), 15);
    EXPECT_EQ(relaunched.startZoom(), 8);
}

TEST_F(PresentToolsTest, keysFollowTheToolsThatAreOn)
{
    present().applyKeys({ToolID::zoomDraw});
    EXPECT_TRUE(center.isExtraRegistered("presentDraw"));
    EXPECT_TRUE(center.isExtraRegistered("presentBreak"));

    present().applyKeys({ToolID::zoomDraw, ToolID::stage});
    EXPECT_FALSE(center.isExtraRegistered("presentDraw")) << "Stage draws on these keys";
    EXPECT_TRUE(center.isExtraRegistered("presentBreak"));

    present().applyKeys({ToolID::stage});
    EXPECT_FALSE(center.isExtraRegistered("presentBreak"));
    EXPECT_TRUE(keys->held.empty());

    // The keys are taken again first, so that the empty set afterwards is the work of stop() and
    // not of the applyKeys call above.
    present().applyKeys({ToolID::zoomDraw});
    present().stop();
    EXPECT_TRUE(keys->held.empty());
}

TEST_F(PresentToolsTest, theBreakKeyReadsTheLengthWhenPressed)
{
    present().applyKeys({ToolID::zoomDraw});
    // The length changes after the keys were registered. A callback that had captured the default
    // 10 would end the break at now + 600 seconds instead of now + 1800.
    present().setBreakMinutes(30);
    ASSERT_TRUE(keys->press(breakKeys));
    settle();
    ASSERT_TRUE(BreakScreens::shared().timer());
    EXPECT_DOUBLE_EQ(BreakScreens::shared().timer()->ends, clock->now() + 30 * 60);
    EXPECT_EQ(BreakScreens::shared().windows().size(), QGuiApplication::screens().size());

    present().stop();
    EXPECT_FALSE(BreakScreens::shared().timer()) << "switching the tool off ends the break";
    EXPECT_TRUE(BreakScreens::shared().windows().isEmpty());
}

TEST_F(PresentToolsTest, theDrawKeyOpensTheOverlayFrozenAtOneTimes)
{
    present().applyKeys({ToolID::zoomDraw});
    Overlay* overlay = openWith([this] {
        // A failing ASSERT_TRUE leaves just this lambda, so the null check on the overlay is what
        // ends the test.
        ASSERT_TRUE(keys->press(drawKeys));
        settle();
    });
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->windows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        ZoomDrawView* view = viewOf(overlay, i);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->zoom(), 1);
        EXPECT_TRUE(view->isFrozen());
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    present().stop();
    EXPECT_EQ(Overlay::current(), nullptr);
}

TEST_F(PresentToolsTest, zoomStartsAtTheSettingReadWhenTheViewIsBuilt)
{
    present().setStartZoom(3);
    // The grab is held back so that the setting can change between the request and the building of
    // the view. Read at the request, the zoom would be 3.
    grab->hold(true);
    present().zoom();
    present().setStartZoom(4);
    grab->release();
    QPointer<Overlay> overlay = Overlay::current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay && !overlay->windows().isEmpty(); }, 5000));
    EXPECT_EQ(viewOf(overlay, 0)->zoom(), 4);
    EXPECT_FALSE(viewOf(overlay, 0)->isFrozen());
}

TEST_F(PresentToolsTest, aStoredStartZoomOfOneOrBelowStartsFrozenAndAnyStartZoomDraws)
{
    // 1, 0 and -7 start frozen; 1.2 and 1e300 do not. The grab() below makes the view paint, even
    // at a magnification as absurd as 1e300.
    for (const double stored : {1.0, 0.0, -7.0, 1.2, 1e300}) {
        prefs->setValue(PresentTools::startZoomKey, stored);
        PresentTools loaded(center);
        loaded.zoom();
        QPointer<Overlay> overlay = Overlay::current();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay && !overlay->windows().isEmpty(); }, 5000))
            << stored;
        ZoomDrawView* view = viewOf(overlay, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->zoom(), stored);
        EXPECT_EQ(view->isFrozen(), stored <= 1) << stored;
        EXPECT_FALSE(view->grab().isNull()) << stored;
        loaded.stop();
        // Without this wait the next row could pick up the overlay that is still closing and
        // compare its zoom with the wrong stored value.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Overlay::current() == nullptr; }, 5000)) << stored;
    }
}

// Stage's key set-up registers its own name on the draw keys and then has the presenter apply
// its keys again: the combination must stay alive for Stage.
TEST_F(PresentToolsTest, theDrawCombinationStaysAliveForStage)
{
    present().applyKeys({ToolID::zoomDraw});
    int stageDrew = 0;
    // presentDraw still holds the same combination here, so two names share it until the next
    // applyKeys drops one. Dropping that name must not release the combination itself, or the
    // press below would find nothing.
    ASSERT_TRUE(center.registerExtra(drawKeys, "stageDraw", [&] { ++stageDrew; }));
    present().applyKeys({ToolID::zoomDraw, ToolID::stage});
    ASSERT_TRUE(keys->press(drawKeys));
    settle();
    EXPECT_EQ(stageDrew, 1);
    EXPECT_EQ(Overlay::current(), nullptr);

    // Stage off again: its name goes, and the keys draw with zoom and draw.
    center.unregisterExtras("stage");
    present().applyKeys({ToolID::zoomDraw});
    ASSERT_TRUE(keys->press(drawKeys));
    settle();
    EXPECT_NE(Overlay::current(), nullptr);
}

} // namespace
