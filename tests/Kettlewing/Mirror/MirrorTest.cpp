/*
 * Tests mirrors of other apps' windows, from the chooser through the panel to the settings rows,
 * against a fake window capture and a fake list of running apps. A mirror is opened through
 * Mirrors; the test then plays the window system by changing, streaming or stopping the picture of
 * a window id in the fake, and reads the outcome from the panel. A panel either streams frames
 * through the app or has the window system draw into it, and the fake's presents flag, set before
 * opening, decides which. Closed panels and pictures taken on workers can outlast the call that
 * began them, so the tests run posted events and the teardown waits.
 */
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Mirror/MirrorOptions.h"
#include "Kettlewing/Mirror/MirrorPicker.h"
#include "Kettlewing/Mirror/MirrorTool.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeWindowCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// Keeps the event loop running in steps of 10 ms, because results from workers and timers arrive
// through it. The condition is asked once more at the end, so one that came true during the last
// step still counts.
template <typename F> bool waitFor(F done, int ms = 4000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

QImage filled(QSize size, QColor c)
{
    // A new QImage has undefined pixels; the fill gives each of them a known colour, which the
    // later colour checks rely on.
    QImage i(size, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

// The window is placed at 10, 10 on the desktop rather than at the origin. A crop counted from the
// desktop instead of from the window would therefore show up in the tests that expect a source
// starting at 0, 0.
MirrorSource source(quint32 id, QSizeF size, QString app = "Clock", QString title = "Alarms")
{
    return {{id, QRectF(QPointF(10, 10), size), 0, 42, app, title}, size, filled(size.toSize(), Qt::gray)};
}

class MirrorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two windows cover both ways of fitting a panel. The first is too wide and is scaled
        // by 0.32, from 2000 × 500 to 640 × 160; the second is small enough to keep its 300 × 200.
        capture.pictures[1] = filled({2000, 500}, Qt::red);
        capture.pictures[2] = filled({300, 200}, Qt::green);
    }
    void TearDown() override
    {
        // The chooser's pictures are taken on workers that read the fake.
        QThreadPool::globalInstance()->waitForDone();
        mirrors.closeAll();
        // The toast is reached through a static call and not through the fixture, so one left here
        // would still be found by the next test.
        if (HUDView* p = HUD::panel()) delete p;
        // Deferred deletions are asked for by type, because a plain sendPostedEvents outside a
        // running event loop leaves them waiting. Carried out here, they happen while the fakes
        // the panels use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    FakeWindowCapture capture;
    FakeRunningApps apps;
    // Declared after the two fakes it refers to: members are destroyed in reverse order, so it
    // goes before them.
    Mirrors mirrors{capture, apps};
};

TEST_F(MirrorFixture, APanelFitsTheWindowIntoTheBoxNeverLargerAndNamesIt)
{
    MirrorWindow* wide = mirrors.mirror(source(1, {2000, 500}), QRectF());
    EXPECT_EQ(wide->contentSize(), QSize(640, 160));
    EXPECT_EQ(wide->title(), QStringLiteral("Clock — Alarms"));
    EXPECT_EQ(wide->windowTitle(), QStringLiteral("Mirror: Clock — Alarms"));
    // Two fallbacks in one mirror: a crop that has a height but no width, and a window with
    // neither app name nor title, whose panel then reads "Window".
    MirrorWindow* small = mirrors.mirror(source(2, {300, 200}, QString(), QString()), QRectF(0, 0, 0, 50));
    EXPECT_EQ(small->contentSize(), QSize(300, 200));
    EXPECT_EQ(small->source(), QRectF(0, 0, 300, 200)) << "a crop without width mirrors the whole window";
    EXPECT_EQ(small->title(), QStringLiteral("Window"));
    EXPECT_EQ(mirrors.open(), (QList<MirrorWindow*>{wide, small}));
    EXPECT_EQ(apps.sticky.size(), 2u) << "a mirror belongs on every workspace";
}

TEST_F(MirrorFixture, APartIsStreamedAndEveryChangeShows)
{
    MirrorWindow* m = mirrors.mirror(source(1, {2000, 500}), QRectF(100, 50, 400, 200));
    ASSERT_EQ(capture.streaming(1), 1);
    EXPECT_EQ(capture.asked(1)->first, QRect(100, 50, 400, 200));
    EXPECT_EQ(capture.asked(1)->second, 30);
    EXPECT_EQ(m->contentSize(), QSize(400, 200));
    // The fake changes the whole window of 2000 × 500, yet the panel must receive just the 400 ×
    // 200 it asked for.
    capture.change(1, filled({2000, 500}, Qt::blue));
    EXPECT_EQ(m->frame().size(), QSize(400, 200));
    EXPECT_EQ(m->frame().pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(m->state(), MirrorWindow::State::live);
}

// A stream whose frames are pictures of their own is shown from the picture itself, every row of
// it, as it changes; a stream that writes its picture again in place is shown from a copy.
TEST_F(MirrorFixture, AFrameIsKeptWhereTheStreamNeverWritesItAgainAndCopiedWhereItDoes)
{
    for (const bool kept : {true, false}) {
        capture.keepsFrames = kept;
        MirrorWindow* m = mirrors.mirror(source(2, {300, 200}), QRectF());
        const QImage picture = filled({300, 200}, Qt::blue);
        capture.streamFrame(2, picture, picture.rect());
        // Compares the addresses of the pixels, not their colours. Copies of a QImage share one
        // buffer until somebody writes to it, so an equal address means the panel kept the picture
        // and a different one that it made its own. constBits doesn't itself cause a copy, as bits
        // could.
        EXPECT_EQ(m->frame().constBits() == picture.constBits(), kept) << kept;
        EXPECT_EQ(m->frame().pixelColor(150, 100), QColor(Qt::blue)) << kept;
        // The stream's next picture, whose top rows changed.
        QImage next = picture.copy();
        // copy() gave next a buffer of its own, so painting it leaves alone the earlier picture,
        // which the panel may still be sharing.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 300; ++x)
                next.setPixelColor(x, y, Qt::yellow);
        // Just the ten top rows are reported as changed. The point 5, 5 lies in them and must turn
        // yellow; 150, 100 lies below and must stay blue, also where the panel copies only what
        // changed into its own picture.
        capture.streamFrame(2, next, QRect(0, 0, 300, 10));
        EXPECT_EQ(m->frame().constBits() == next.constBits(), kept) << kept;
        EXPECT_EQ(m->frame().pixelColor(5, 5), QColor(Qt::yellow)) << kept;
        EXPECT_EQ(m->frame().pixelColor(150, 100), QColor(Qt::blue)) << kept;
        m->close();
        // Finishes deleting the closed panel before the next round opens another on the same
        // window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Where the window system draws the picture into the panel itself, nothing is streamed: it is
// drawn letterboxed into the panel's own window, moved there when the panel is resized, and a
// stop still says why. Where it can't, the panel streams as before.
TEST_F(MirrorFixture, WhereTheWindowSystemDrawsThePictureThePanelIsItsHost)
{
    // Set before the mirror is opened, since the panel is expected to be presented as soon as
    // mirror() returns.
    capture.presents = true;
    MirrorWindow* m = mirrors.mirror(source(1, {2000, 500}), QRectF());
    EXPECT_TRUE(m->presented());
    EXPECT_EQ(capture.streaming(1), 0);
    auto shown = capture.presented(1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->host, quint32(m->winId()));
    EXPECT_EQ(shown->source, QRect(0, 0, 2000, 500));
    EXPECT_EQ(shown->area, QRect(0, 0, 640, 160));
    EXPECT_EQ(shown->maxFps, 30);

    m->resize(320, 160);
    // The source is four times as wide as it is high, so a width of 320 gives a height of 80. The
    // 80 points left over of 160 are split evenly, which puts the picture at y 40.
    EXPECT_EQ(capture.presented(1)->area, QRect(0, 40, 320, 80)) << "not letterboxed in the new size";
    capture.change(1, filled({2000, 500}, Qt::blue));
    capture.change(1, filled({2000, 500}, Qt::red));
    // Both changes are counted although no picture reaches the app, so the count can't be derived
    // from the frame, which stays null.
    EXPECT_EQ(m->framesShown(), 2u);
    EXPECT_TRUE(m->frame().isNull()) << "a frame passed through the app";

    capture.stop(1, WindowCapture::Stop::windowClosed);
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Mirror stopped: the window closed"));
    EXPECT_EQ(m->problem(), QStringLiteral("The window closed."));
    // The presentation is expected to end with the panel, so the deletion is carried out before
    // the fake is asked about it.
    m->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(capture.presented(1)) << "a closed mirror kept its presentation";

    capture.presents = false;
    MirrorWindow* streamed = mirrors.mirror(source(2, {300, 200}), QRectF());
    EXPECT_FALSE(streamed->presented());
    EXPECT_EQ(capture.streaming(2), 1);
    capture.change(2, filled({300, 200}, Qt::blue));
    EXPECT_EQ(streamed->frame().pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(streamed->framesShown(), 1u);
}

TEST_F(MirrorFixture, APresentationThatStopsStopsTheMirrorWithoutAStreamOfItsOwn)
{
    capture.presents = true;
    // Before anything was drawn too: a stream of its own would be another screen cast, whose
    // chooser the desktop would ask again right after its answer.
    struct Case {
        int drawnBefore;
        WindowCapture::Stop why;
        QString problem;
    };
    // The last case is stopped with the same detail text as the others, yet expects the sentence
    // about the closed window: for that reason the detail is passed over.
    const Case cases[] = {{0, WindowCapture::Stop::failed, "The screen cast was refused."},
                          {1, WindowCapture::Stop::failed, "The screen cast was refused."},
                          {0, WindowCapture::Stop::windowClosed, "The window closed."}};
    for (const Case& c : cases) {
        // Put back in each round, so a round doesn't depend on what the stop before it left in the
        // fake.
        capture.pictures[1] = filled({300, 200}, Qt::red);
        MirrorWindow* m = mirrors.mirror(source(1, {300, 200}), QRectF());
        ASSERT_TRUE(m->presented());
        for (int i = 0; i < c.drawnBefore; ++i)
            capture.change(1, filled({300, 200}, Qt::red));
        capture.stop(1, c.why, QStringLiteral("The screen cast was refused."));
        // Runs what the stop may have queued, so that a stream opened by a later event would be
        // noticed as well as one opened at once.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(capture.streaming(1), 0) << c.drawnBefore;
        EXPECT_EQ(m->state(), MirrorWindow::State::stopped) << c.drawnBefore;
        EXPECT_EQ(m->problem(), c.problem) << c.drawnBefore;
        m->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MirrorFixture, AStoppedMirrorSaysWhyAndStaysListed)
{
    struct Case {
        WindowCapture::Stop why;
        QString detail;
        QString title;
        QString problem;
    };
    // A closed window brings its own sentence and needs no detail. For a failure the detail
    // becomes the problem text, while the window title keeps to a general wording.
    const Case cases[] = {
        {WindowCapture::Stop::windowClosed, {}, "Mirror stopped: the window closed", "The window closed."},
        {WindowCapture::Stop::failed, "The connection to the X display was lost.",
         "Mirror stopped: the picture couldn't be read", "The connection to the X display was lost."},
    };
    for (const Case& c : cases) {
        capture.pictures[1] = filled({2000, 500}, Qt::red);
        MirrorWindow* m = mirrors.mirror(source(1, {2000, 500}), QRectF());
        // One picture is shown before the stop, so the null frame below means that it was dropped
        // and not that none ever came.
        capture.change(1, filled({2000, 500}, Qt::red));
        capture.stop(1, c.why, c.detail);
        EXPECT_EQ(m->windowTitle(), c.title);
        EXPECT_EQ(m->problem(), c.problem);
        EXPECT_TRUE(m->frame().isNull()) << "a stopped mirror kept showing its last picture";
        EXPECT_TRUE(mirrors.open().contains(m));
        m->close();
    }
}

TEST_F(MirrorFixture, AMirrorThatCannotStartSaysWhatHappened)
{
    // The refusal meets the start itself, so the mirror ends up failed; stopped is for one that
    // was running before.
    capture.refusal = QStringLiteral("That window isn't on screen.");
    MirrorWindow* m = mirrors.mirror(source(1, {2000, 500}), QRectF());
    EXPECT_EQ(m->state(), MirrorWindow::State::failed);
    // The refusal is told in two places: the panel joins the headline and the reason into one
    // text, while the toast keeps them apart as title and detail. The failed mirror is still
    // listed until it is closed.
    EXPECT_EQ(m->problem(), QStringLiteral("Couldn't mirror that window. That window isn't on screen."));
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), QStringLiteral("Couldn't mirror that window"));
    EXPECT_EQ(HUD::panel()->detail(), QStringLiteral("That window isn't on screen."));
    EXPECT_TRUE(mirrors.open().contains(m));
}

TEST_F(MirrorFixture, ClosingOneOfTwoMirrorsOfAWindowClosesThatOne)
{
    // Both mirrors show the same window under the same title, so neither the window id nor the
    // name can tell them apart; the list has to go by the panel.
    MirrorWindow* first = mirrors.mirror(source(1, {2000, 500}), QRectF());
    MirrorWindow* second = mirrors.mirror(source(1, {2000, 500}), QRectF());
    ASSERT_EQ(capture.streaming(1), 2);
    second->close();
    // The list and the number of streams are read straight after close(), with no events run in
    // between. Closing must let go of both by itself and not leave it to the later deletion of the
    // panel.
    EXPECT_EQ(mirrors.open(), QList<MirrorWindow*>{first});
    EXPECT_EQ(capture.streaming(1), 1);
    mirrors.closeAll();
    EXPECT_TRUE(mirrors.open().isEmpty());
    EXPECT_EQ(capture.streaming(1), 0);
}

TEST_F(MirrorFixture, OpacityHasAFloorAndClickThroughIsKept)
{
    MirrorWindow* m = mirrors.mirror(source(2, {300, 200}), QRectF());
    // 0.1 lies under the floor and becomes 0.3. In steps of 1/255 that is 76.5, so it is kept as
    // 76 or 77, about 0.298 or 0.302, and both are within the 0.005 allowed below.
    m->setOpacity(0.1);
    // Window opacity is kept in 256 steps.
    EXPECT_NEAR(m->opacity(), 0.3, 0.005);
    m->setClickThrough(true);
    EXPECT_TRUE(m->clickThrough());
    // A widget has no window handle until its native window exists. The flag is read from that
    // handle rather than from the widget, as it is the native window that must let input through.
    ASSERT_NE(m->windowHandle(), nullptr);
    EXPECT_TRUE(m->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

TEST_F(MirrorFixture, TheChooserOffersOtherAppsWindowsWithTheirNames)
{
    const qint64 own = QCoreApplication::applicationPid();
    apps.apps = {{"org.example.Clock", "Clock", 50}};
    // Two of the four are offered. The second is only 100 wide and the third belongs to this
    // process, so both are left out. The fourth has process id 60, which matches no entry in
    // apps.apps, and so stands for a window whose app has no known name.
    apps.desktopWindows = {
        {1, QRectF(0, 0, 800, 600), 0, 50, "Alarms", "org.example.Clock"},
        {2, QRectF(0, 0, 100, 600), 0, 50, "Narrow", "org.example.Clock"},
        {3, QRectF(0, 0, 800, 600), 0, own, "Ours", "kettlewing"},
        {4, QRectF(0, 0, 800, 600), 0, 60, "Unknown app", "xterm"},
    };
    const auto offered = mirrors.candidates();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0].id, 1u);
    EXPECT_EQ(offered[0].appName, QStringLiteral("Clock"));
    EXPECT_EQ(offered[0].title, QStringLiteral("Alarms"));
    // Without a known name, the application's id stands in.
    EXPECT_EQ(offered[1].appName, QStringLiteral("xterm"));
}

TEST_F(MirrorFixture, ThePickerMirrorsTheDraggedPartThenCloses)
{
    int closed = 0;
    apps.apps = {{"org.example.Clock", "Clock", 50}};
    apps.desktopWindows = {
        {1, QRectF(0, 0, 2000, 500), 0, 50, "Alarms", "org.example.Clock"},
        {2, QRectF(0, 0, 300, 200), 0, 50, "Timer", "org.example.Clock"},
    };
    // The callback merely counts, so the click on the part button can be seen to close the picker
    // exactly once.
    MirrorPicker picker(mirrors, [&] { ++closed; });
    picker.resize(760, 520);
    picker.show();
    // The cells can't be filled at once, because their pictures come from workers; the wait below
    // lets those results in.
    EXPECT_TRUE(picker.loading());
    ASSERT_TRUE(waitFor([&] { return !picker.loading(); }));
    ASSERT_EQ(picker.cells().size(), 2);
    EXPECT_EQ(picker.windows()[0].thumbnail.width(), MirrorPicker::thumbnailWidth);
    EXPECT_EQ(picker.windows()[0].size, QSizeF(2000, 500));
    EXPECT_EQ(picker.heading(), QStringLiteral("Choose a window to mirror"));

    picker.choose(picker.windows()[0]);
    EXPECT_EQ(picker.heading(), QStringLiteral("Drag over the part to mirror, or mirror it all"));
    PartChooser* chooser = picker.chooser();
    EXPECT_FALSE(chooser->partButton()->isEnabled());
    // The 1200-pixel preview replaces the thumbnail.
    ASSERT_TRUE(waitFor([&] { return chooser->preview().width() == MirrorPicker::previewWidth; }));

    // A 3-point wiggle is no drag.
    QTest::mousePress(chooser, Qt::LeftButton, {}, QPoint(10, 10));
    // Two points across and two down make a distance of about 2.8 from the press, too short to
    // count as a drag.
    QTest::mouseMove(chooser, QPoint(12, 12));
    EXPECT_FALSE(chooser->partButton()->isEnabled());
    // Dragged from bottom right to top left (QTest reads the point 0,0 as "the middle").
    QTest::mouseMove(chooser, QPoint(5, 5));
    QTest::mouseMove(chooser, QPoint(1, 1));
    QTest::mouseRelease(chooser, Qt::LeftButton, {}, QPoint(1, 1));
    ASSERT_TRUE(chooser->drag().has_value());
    // The drag runs from the press at 10, 10 to 1, 1 and is turned the right way round: its corner
    // is 1, 1 and its size 9 × 9. It is measured from the press itself, not from the point where
    // the movement became long enough to count.
    EXPECT_EQ(*chooser->drag(), QRectF(1, 1, 9, 9));
    EXPECT_TRUE(chooser->partButton()->isEnabled());

    // Back forgets the drag; choosing again starts without one.
    picker.back();
    EXPECT_FALSE(chooser->drag().has_value());
    picker.choose(picker.windows()[0]);
    QTest::mousePress(chooser, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(chooser, QPoint(chooser->width() / 2, 50));
    QTest::mouseRelease(chooser, Qt::LeftButton, {}, QPoint(chooser->width() / 2, 50));
    // Taken before the click, because the click closes the picker. The mirror's source must later
    // equal this very rectangle, so the button has to use the same conversion.
    const QRectF crop = chooser->crop(QSizeF(chooser->size()), {2000, 500});
    // The exact width depends on how the picker lays out the chooser, so the test asks only for a
    // real part: more than nothing and less than the window's 2000.
    EXPECT_GT(crop.width(), 0);
    EXPECT_LT(crop.width(), 2000);
    chooser->partButton()->click();
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(mirrors.open().size(), 1);
    EXPECT_EQ(mirrors.open().first()->source(), crop);
}

TEST(PartChooser, CropsFromTheShownPictureToTheWindow)
{
    PartChooser chooser;
    chooser.resize(600, 300);
    EXPECT_EQ(chooser.crop({600, 300}, {800, 600}), QRectF()) << "no drag, no crop";
    // A 400×300 preview shows at scale 1 in a 600×300 area; a quarter of it is a quarter of the
    // window.
    chooser.setPreview(filled({400, 300}, Qt::white));
    chooser.show();
    QTest::mousePress(&chooser, Qt::LeftButton, {}, QPoint(100, 75));
    QTest::mouseMove(&chooser, QPoint(200, 150));
    QTest::mouseMove(&chooser, QPoint(300, 225));
    QTest::mouseRelease(&chooser, Qt::LeftButton, {}, QPoint(300, 225));
    // The window is twice the preview, so the drag from 100, 75 to 300, 225 doubles to a corner at
    // 200, 150 and a size of 400 × 300. The preview leaves 200 points of the area's width free,
    // yet no margin is taken off x: the picture counts from the left edge.
    EXPECT_EQ(chooser.crop({600, 300}, {800, 600}), QRectF(200, 150, 400, 300));
}

TEST_F(MirrorFixture, TheSettingsRowsFollowTheirOwnMirror)
{
    // Built while no mirror is open, so the rows checked further down must have been added by the
    // page as the mirrors opened.
    MirrorOptions options(mirrors);
    options.show();
    EXPECT_TRUE(options.rows().isEmpty());
    EXPECT_FALSE(options.openHeading()->isVisible());
    MirrorWindow* first = mirrors.mirror(source(1, {2000, 500}), QRectF());
    MirrorWindow* second = mirrors.mirror(source(1, {2000, 500}), QRectF());
    ASSERT_EQ(options.rows().size(), 2);
    EXPECT_TRUE(options.openHeading()->isVisible());

    // The slider counts in hundredths: its lowest value is the opacity floor of 0.3. The first
    // mirror must keep its 1.0, though it shows the same window under the same name.
    options.rows()[1]->opacitySlider()->setValue(options.rows()[1]->opacitySlider()->minimum());
    EXPECT_NEAR(second->opacity(), 0.3, 0.005);
    EXPECT_DOUBLE_EQ(first->opacity(), 1.0);
    options.rows()[1]->throughBox()->click();
    EXPECT_TRUE(second->clickThrough());
    EXPECT_FALSE(first->clickThrough());

    // A page built again shows the mirrors as they are.
    MirrorOptions again(mirrors);
    again.show();
    // The window may have kept the opacity as 76/255, about 0.298. Rounding brings that back to
    // 30, where cutting off the decimals would give 29.
    EXPECT_EQ(again.rows()[1]->opacitySlider()->value(), 30);
    EXPECT_TRUE(again.rows()[1]->throughBox()->isChecked());
    EXPECT_EQ(again.rows()[0]->opacitySlider()->value(), 100);

    // Close on the second row closes the second mirror, though both have one name.
    again.rows()[1]->closeButton()->click();
    EXPECT_EQ(mirrors.open(), QList<MirrorWindow*>{first});
    ASSERT_EQ(again.rows().size(), 1);
    EXPECT_EQ(again.rows()[0]->mirror(), first);
    // This time the mirror is closed from its own panel and not through a row, and the page must
    // still notice that none is left.
    first->close();
    EXPECT_FALSE(again.openHeading()->isVisible());
}

TEST_F(MirrorFixture, TheCardLineCountsOpenMirrors)
{
    EXPECT_EQ(Mirrors::countText(1),
              QStringLiteral("1 mirror open; Settings has their opacity and click-through."));
    EXPECT_EQ(Mirrors::countText(3),
              QStringLiteral("3 mirrors open; Settings has their opacity and click-through."));
    QWidget card;
    auto& line = *new MirrorCountLine(mirrors, &card);
    // The card is shown first because a child widget counts as visible only while its parent is.
    // Without this the line would stay invisible however many mirrors were open.
    card.show();
    EXPECT_FALSE(line.isVisible());
    mirrors.mirror(source(2, {300, 200}), QRectF());
    mirrors.mirror(source(2, {300, 200}), QRectF());
    EXPECT_TRUE(line.isVisible());
    EXPECT_TRUE(line.text().startsWith(QStringLiteral("2 mirrors open")));
}

TEST(MirrorTool, RegistersItsRowAndItems)
{
    ToolRegistry table;
    registerWindowMirror(table);
    const ToolRegistration& r = table[ToolID::windowMirror];
    // Asks only whether these handlers are set and calls none of them. start is expected to be
    // empty here, unlike in the Mouse Tools registration, which sets it.
    EXPECT_TRUE(r.stop && r.run && r.pane && r.menuItem);
    EXPECT_FALSE(r.start);
    EXPECT_EQ(r.menuRow, QStringLiteral("Mirror a Window…"));
    EXPECT_EQ(r.shortcutHelp, QStringLiteral("Opens the window chooser."));
}

} // namespace
