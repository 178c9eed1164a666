/*
 * Checks how the tape panel and the player's view show a store and answer the user. The first
 * cases call static functions for geometry and drawing, where a pointer's place in the picture
 * becomes a point on the recorded display and then part of a StageMark. The later ones build real
 * widgets over a store, find labels and buttons by their text, and send keys, clicks and help
 * events. Widgets whose visibility or focus counts must be shown first, and a player has to
 * outlive the view that draws it.
 */
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapePlayerWindow.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

TEST(TapePlayerView, TheMovieIsFittedAndCentredInThePicture)
{
    struct Case {
        QSizeF display;
        QSizeF area;
        QRectF video;
    };
    // The smaller of the two ratios sets the scale, and the space left over is split evenly. For
    // 1600 × 900 in 800 × 600 the ratios are 0.5 and 0.67, so the movie is 800 × 450 and starts
    // (600 − 450) / 2 = 75 down. The square takes 0.6, is 600 wide and starts at 100. A display
    // with a zero side gives no usable ratio.
    const Case cases[] = {
        {{1600, 900}, {800, 600}, {0, 75, 800, 450}},
        {{1000, 1000}, {800, 600}, {100, 0, 600, 600}},
        {{0, 900}, {800, 600}, {0, 0, 800, 600}}, // no width: the whole area
        {{1600, 0}, {800, 600}, {0, 0, 800, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapePlayerView::videoRect(c.display, c.area), c.video)
            << c.display.width() << "x" << c.display.height();
}

// Gives each case a StageController of its own, built on fakes, so a tool chosen in one case
// doesn't carry over to the next. The recorded display and the picture are set so that scale and
// both offsets count in the mapping.
class TapeDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<StageController>(
            StageController::Services{std::make_shared<MemoryDefaults>(), std::make_shared<FakeRunningApps>(),
                                      std::make_shared<FakePointerEvents>(), nullptr, nullptr});
        // The display begins at x = 100, not 0, so leaving out its origin would shift the expected
        // points.
        info = TapeInfo(QUuid::createUuid(), QStringLiteral("Tape"), QDateTime::currentDateTimeUtc(), 10,
                        QRectF(100, 0, 1600, 900));
    }
    // A drag from `from` through `through`, in picture coordinates, as the window sends it.
    std::optional<StageMark> drag(QPointF from, const QList<QPointF>& through)
    {
        std::optional<StageMark> current;
        // The press: start and current point are the same, and there is no mark yet. Each later
        // call is given the mark so far and returns the next one, so the drag keeps no state
        // outside `current`.
        current = TapePlayerView::draw(current, info, *stage, from, from, video);
        for (QPointF p : through)
            current = TapePlayerView::draw(current, info, *stage, from, p, video);
        return current;
    }
    std::unique_ptr<StageController> stage;
    TapeInfo info;
    // A 1600 × 900 display shown at half size, 20 points down.
    QRectF video{0, 20, 800, 450};
};

TEST_F(TapeDrawing, APenStrokeCollectsEveryPointOnTheRecordedDisplay)
{
    stage->setTool(StageTool::pen);
    const auto mark = drag({10, 30}, {{20, 40}, {30, 50}});
    ASSERT_TRUE(mark && mark->ink());
    EXPECT_EQ(mark->ink()->kind, InkStroke::Kind::pen);
    // Picture points to the display: minus the video's corner, times two, plus its origin.
    EXPECT_EQ(mark->ink()->points, (QList<QPointF>{{120, 20}, {120, 20}, {140, 40}, {160, 60}}));
    // A click alone is a dot of two equal points.
    const auto dot = drag({10, 30}, {});
    EXPECT_EQ(dot->ink()->points, (QList<QPointF>{{120, 20}, {120, 20}}));
}

// A shape keeps its first point and replaces its second with each move, unlike a pen stroke, which
// grows. The way through (50, 60) therefore leaves no trace, and (400, 245) ends up as (900, 450).
TEST_F(TapeDrawing, AShapeFollowsThePointerAsOneMarkAndOtherToolsDrawWithThePen)
{
    stage->setTool(StageTool::line);
    const auto line = drag({10, 30}, {{50, 60}, {400, 245}});
    ASSERT_TRUE(line && line->ink());
    EXPECT_EQ(line->ink()->kind, InkStroke::Kind::line);
    EXPECT_EQ(line->ink()->points, (QList<QPointF>{{120, 20}, {900, 450}}));

    // Neither tool makes a mark of its own, so a drag with one of them falls back to the pen
    // instead of giving nothing.
    for (StageTool tool : {StageTool::pointer, StageTool::eraser}) {
        stage->setTool(tool);
        const auto mark = drag({10, 30}, {{20, 40}});
        ASSERT_TRUE(mark && mark->ink());
        EXPECT_EQ(mark->ink()->kind, InkStroke::Kind::pen);
    }

    stage->setTool(StageTool::stamp);
    const auto stamp = drag({10, 30}, {{400, 245}});
    ASSERT_TRUE(stamp && stamp->stamp());
    EXPECT_EQ(stamp->stamp()->center, QPointF(900, 450)) << "the stamp stays where the button is released";
    EXPECT_EQ(stamp->stamp()->stampID, stage->stampID());
}

TEST(TapePanel, TheDetailLineCountsVersions)
{
    // 75.9 seconds must show as 1:15: the fraction is cut off, not rounded up to 1:16.
    TapeInfo one(QUuid::createUuid(), QStringLiteral("A"), QDateTime::currentDateTimeUtc(), 75.9, QRectF());
    EXPECT_TRUE(TapePanel::detail(one).startsWith(QStringLiteral("1:15 · ")));
    EXPECT_TRUE(TapePanel::detail(one).endsWith(QStringLiteral(" · 1 version")));
    // A copy, so that `one` keeps its single version. Two added to the first make three, and the
    // word changes to the plural.
    TapeInfo three = one;
    three.addVersion(QStringLiteral("Stepped in at 0:05"), one.made);
    three.addVersion(QStringLiteral("Stepped in at 0:09"), one.made);
    EXPECT_TRUE(TapePanel::detail(three).endsWith(QStringLiteral(" · 3 versions")));
}

// The date as the user's locale abbreviates it, in its own order, with the short time.
TEST(TapePanel, TheDetailLineDatesTheTapeInTheLocalesAbbreviatedStyle)
{
    // A default-made QLocale is the current default. It is kept because setDefault() acts on the
    // whole process and later cases would otherwise run in Japanese.
    const QLocale before;
    // Given in local time, so the day stays 5 January in whatever time zone the case runs.
    const QDateTime made(QDate(2024, 1, 5), QTime(15, 4), Qt::LocalTime);
    const TapeInfo info(QUuid::createUuid(), QStringLiteral("A"), made, 75.9, QRectF());
    struct Case {
        QLocale locale;
        const char* date;
    };
    const Case cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "Jan 5, 2024, "},
                          {QLocale(QLocale::Japanese, QLocale::Japan), "2024\u5E741\u67085\u65E5, "}};
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        const QString detail = TapePanel::detail(info);
        // The expected time comes from shortTime() with the case's locale, while detail() is told
        // no locale and has to find it through the default.
        EXPECT_TRUE(detail.contains(QStringLiteral(" · ") + QString::fromUtf8(c.date) +
                                    shortTime(made.time(), c.locale) + QStringLiteral(" · ")))
            << detail.toStdString();
    }
    QLocale::setDefault(before);
}

TEST(TapePanel, ShowsTheStoreAndRenamesInPlace)
{
    StageTape::Services services;
    services.folder = std::filesystem::path(TestEnvironment::freshFolder("tapes"));
    StageTape store(services);
    TapePanel panel(store);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Lesson Tape"));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    // Asks isHidden() and not isVisible(), because this panel is never shown: until then
    // isVisible() is false for every child, even those that would appear with it.
    auto labels = [&] {
        QStringList texts;
        for (QLabel* l : panel.findChildren<QLabel*>())
            if (!l->isHidden()) texts << l->text();
        return texts;
    };
    EXPECT_TRUE(labels().contains(QStringLiteral("No tapes yet.")));
    EXPECT_TRUE(labels().contains(TapePanel::idleCaption));
    QPushButton* record = nullptr;
    for (QPushButton* b : panel.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Record")) record = b;
    ASSERT_TRUE(record);

    TapeInfo a(QUuid::createUuid(), QStringLiteral("First"), QDateTime::currentDateTimeUtc(), 5,
               QRectF(0, 0, 10, 10));
    // A minute newer than the first, so the two have a definite order.
    TapeInfo b(QUuid::createUuid(), QStringLiteral("Second"), QDateTime::currentDateTimeUtc().addSecs(60), 5,
               QRectF(0, 0, 10, 10));
    for (const TapeInfo& t : {a, b}) {
        std::filesystem::create_directories(store.folder(t.id));
        // Saving a description makes the store list it at once, and the panel follows without
        // being built again.
        store.save(t);
    }
    ASSERT_EQ(store.tapes().size(), 2);
    EXPECT_FALSE(labels().contains(QStringLiteral("No tapes yet.")));
    EXPECT_TRUE(labels().contains(QStringLiteral("First")));

    // Renaming the second drops the first's edit unsaved; a blank name keeps the old one.
    panel.startRename(a);
    panel.startRename(b);
    EXPECT_EQ(panel.editing(), b.id);
    auto* field = panel.findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // findChild() returns the first field it meets, so the text also proves that the first tape's
    // field is gone.
    EXPECT_EQ(field->text(), QStringLiteral("Second"));
    // Emptied first, so that the blanks are the whole name and don't follow "Second".
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(panel.editing().isNull());
    EXPECT_TRUE(labels().contains(QStringLiteral("Second")));
    panel.startRename(a);
    // Looked up again, since the former field belonged to the edit that Return ended.
    field = panel.findChild<QLineEdit*>();
    field->clear();
    QTest::keyClicks(field, QStringLiteral(" Intro "));
    QTest::keyClick(field, Qt::Key_Return);
    // The spaces round the name are kept, as the store does when it renames.
    EXPECT_TRUE(labels().contains(QStringLiteral(" Intro ")));
}

// A damaged tape is listed after the tapes, with why in words and a way to its movie.
TEST(TapePanel, ADamagedTapeIsListedWithWhyAndItsMovieCanBeShown)
{
    tape::Rig rig;
    rig.put("Whole", tape::utc(2026, 1, 1));
    const QUuid id = QUuid::createUuid();
    tape::write(rig.folder(id) / "tape.json", "{\"cut");
    // The movie beside it makes this a damaged tape; without one, a folder with an unreadable
    // description is passed over.
    tape::write(rig.folder(id) / "movie.mov", "frames");
    StageTape store(rig.services());
    TapePanel panel(store);
    // Shown here, so that isVisible() can be used below to count just what the user would see.
    panel.show();
    QStringList texts;
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Whole")));
    EXPECT_TRUE(texts.contains(TapePanel::damagedTitle));
    // The reason and the note that the movie is kept form one label, joined by a space.
    EXPECT_TRUE(texts.contains(StageTape::descriptionUnreadable + QStringLiteral(" ") + TapePanel::movieKept))
        << texts.join(QStringLiteral(" | ")).toStdString();
    QPushButton* show = nullptr;
    for (QPushButton* b : panel.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Show in File Manager") && b->isVisible()) show = b;
    ASSERT_TRUE(show);
    show->click();
    ASSERT_EQ(rig.opener->revealed.size(), 1u);
    EXPECT_EQ(rig.opener->revealed[0], rig.folder(id) / "movie.mov");
    // Showing the movie must not remove anything.
    EXPECT_TRUE(rig.trash->trashed.empty());
}

TEST_F(TapeDrawing, TheLetterKeysWorkInTheWindowButNotInATextField)
{
    tape::Rig rig;
    StageTape store(rig.services());
    const TapeInfo tapeInfo = rig.put("Lesson", tape::utc(2026, 1, 1), 90);
    // Declared before the window on purpose of order: locals are destroyed in reverse, so the
    // window and the view inside it go before the player that the view uses.
    TapePlayer player(tapeInfo, TapePlayer::Services{&store, rig.reader, [] { return 100.0; }, {}});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TapePlayerView(player, *stage, StampLibrary::shared());
    auto* field = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(field);
    QWidget elsewhere;
    // A button, not a text field, so the other window is the one thing that can keep M from
    // working there.
    auto* otherField = new QPushButton(QStringLiteral("Other"), &elsewhere);
    window.show();
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPushButton* chapterButton = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Chapter Here")) chapterButton = b;
    ASSERT_TRUE(chapterButton);

    // Moves window activation and focus to the target before the key is sent, because the view
    // decides by where the keys are going.
    auto type = [](QWidget* target, Qt::Key key) {
        target->activateWindow();
        target->setFocus();
        QTest::keyClick(target, key);
    };
    type(field, Qt::Key_M);
    EXPECT_TRUE(player.track().chapters.isEmpty()) << "M typed in a text field";
    type(otherField, Qt::Key_M);
    EXPECT_TRUE(player.track().chapters.isEmpty()) << "M typed in another window";
    // The same key now reaches the player, with the focus on a button in the view's own window.
    type(chapterButton, Qt::Key_M);
    EXPECT_EQ(player.track().chapters.size(), 1);
    type(chapterButton, Qt::Key_R);
    EXPECT_FALSE(player.intervening());
    EXPECT_FALSE(player.isPlaying()) << "R while watching does nothing";
    type(chapterButton, Qt::Key_I);
    EXPECT_TRUE(player.intervening());
    type(chapterButton, Qt::Key_I);
    EXPECT_TRUE(player.intervening());
    type(chapterButton, Qt::Key_R);
    EXPECT_FALSE(player.intervening());
}

TEST_F(TapeDrawing, SpacePlaysAndPausesWhereverTheKeysAre)
{
    tape::Rig rig;
    StageTape store(rig.services());
    const TapeInfo tapeInfo = rig.put("Lesson", tape::utc(2026, 1, 1), 90);
    TapePlayer player(tapeInfo, TapePlayer::Services{&store, rig.reader, [] { return 100.0; }, {}});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TapePlayerView(player, *stage, StampLibrary::shared());
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A focused combo box opens its list on Space and a focused button is pressed by it. The view
    // has to take the key before either of them does.
    auto* speed = view->findChild<QComboBox*>();
    ASSERT_TRUE(speed);
    QPushButton* chapterButton = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Chapter Here")) chapterButton = b;
    ASSERT_TRUE(chapterButton);
    // The casts give both pointers one type, which a braced list in a range-for needs.
    for (QWidget* keys : {static_cast<QWidget*>(speed), static_cast<QWidget*>(chapterButton)}) {
        keys->activateWindow();
        keys->setFocus();
        const bool before = player.isPlaying();
        QTest::keyClick(keys, Qt::Key_Space);
        EXPECT_NE(player.isPlaying(), before) << keys->metaObject()->className();
        // The second press returns the player to where it was, so the next widget starts from the
        // same state.
        QTest::keyClick(keys, Qt::Key_Space);
        EXPECT_EQ(player.isPlaying(), before) << keys->metaObject()->className();
        EXPECT_FALSE(speed->view()->isVisible()) << "Space opened the speed list";
    }
    // A press of Chapter Here would have added a chapter.
    EXPECT_TRUE(player.track().chapters.isEmpty()) << "Space pressed the focused button";
}

TEST_F(TapeDrawing, AStepInTickSaysWhenItWasAdded)
{
    tape::Rig rig;
    StageTape store(rig.services());
    const TapeInfo tapeInfo = rig.put("Lesson", tape::utc(2026, 1, 1), 100);
    InkStroke ink;
    ink.points = {{10, 10}, {20, 20}};
    const StageMark mark = StageMark::make(ink);
    // One recorded mark and two added while stepped in, at 0:25 and 1:15.
    store.save(
        TapeTrack({TapeEvent::add(5, mark), TapeEvent::add(25.4, mark, true), TapeEvent::add(75, mark, true)},
                  {}),
        tapeInfo, tapeInfo.current);
    TapePlayer player(tapeInfo, TapePlayer::Services{&store, rig.reader, [] { return 100.0; }, {}});
    // The mark at 5 seconds lacks that flag and is left out.
    ASSERT_EQ(player.track().additions(), (QList<double>{25.4, 75}));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TapePlayerView(player, *stage, StampLibrary::shared());
    layout->addWidget(view);
    window.resize(800, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* timeline = view->findChild<QWidget*>(QStringLiteral("timeline"));
    ASSERT_TRUE(timeline);
    // Asks for the tool tip at time t, with dy counted down from the timeline's middle. The tape
    // lasts 100 seconds, so t / 100 of the width gives x: on a timeline 600 wide, 25.4 falls at
    // 152. An empty string means that no tip came up.
    auto helpAt = [&](double t, double dy = 0) {
        // Qt may hide a tip with a delay, so the old one must be gone first, or its text would
        // pass for the answer to this question.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QPoint at(int(std::lround(t / 100 * timeline->width())), int(timeline->height() / 2 + dy));
        QHelpEvent help(QEvent::ToolTip, at, timeline->mapToGlobal(at));
        QApplication::sendEvent(timeline, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(helpAt(25.4), QStringLiteral("Added at 0:25"));
    // Seven below the middle still meets the tick and twelve, further down, misses it, so the
    // tick's lower end lies between the two.
    EXPECT_EQ(helpAt(75, 7), QStringLiteral("Added at 1:15")) << "near the tick's lower end";
    EXPECT_EQ(helpAt(5), QString()) << "a recorded mark has no tick";
    EXPECT_EQ(helpAt(50), QString()) << "between the ticks";
    EXPECT_EQ(helpAt(75, 12), QString()) << "below the tick";
}

TEST_F(TapeDrawing, TheExportDialogOpensInFrontInTheVideosFolder)
{
    tape::Rig rig;
    const TapeInfo tapeInfo = rig.put("Lesson", tape::utc(2026, 1, 1), 90);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // A folder that doesn't exist couldn't be the one the dialog opens in. mkpath() also succeeds
    // where it already exists.
    ASSERT_TRUE(QDir().mkpath(videos));
    QString opened;
    bool onTop = false;
    QTimer poll;
    // askDestination() doesn't return until its dialog is closed, so the dialog is examined from a
    // timer that fires in the dialog's own event loop. The timer must be running before the call.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        // Not up yet: the next tick looks again.
        if (!dialog) return;
        opened = dialog->directory().absolutePath();
        onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Comes after both readings, since it ends the dialog and with it askDestination(), which
        // then returns no destination.
        dialog->reject();
    });
    poll.start(20);
    EXPECT_FALSE(StageTape::askDestination(tapeInfo, QStringLiteral("Lesson.mov")));
    EXPECT_EQ(opened, QDir(videos).absolutePath());
    EXPECT_TRUE(onTop) << "the dialog would open behind the Lesson Tape panel";
}

TEST(TapePanel, AnEmptyPanelStacksItsItemsAtTheTop)
{
    StageTape::Services services;
    services.folder = std::filesystem::path(TestEnvironment::freshFolder("empty-tapes"));
    StageTape store(services);
    TapePanel panel(store);
    // Far taller than the few items need, so a layout that shared out the spare height would push
    // them apart.
    panel.resize(420, 460);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QLabel* empty = nullptr;
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("No tapes yet.")) empty = l;
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->isVisible());
    // Takes the label's lower edge in the panel's coordinates. At a height of 460 it has to lie
    // above 460 / 3 = 153.
    EXPECT_LT(empty->mapTo(&panel, QPoint(0, empty->height())).y(), panel.height() / 3)
        << "the items spread down the panel";
}

} // namespace
