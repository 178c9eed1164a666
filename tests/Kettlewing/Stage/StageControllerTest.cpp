/*
 * Drives the Stage controller and the windows, palette, popovers and settings page that hang on
 * it, with fakes in place of the desktop's windows, pointer, compositor and stored settings. Each
 * case changes a fake or calls the controller, then reads the result from the controller, from a
 * widget or from the store. Geometry is checked in desktop coordinates against two offscreen
 * monitors, the left at 0,0 with 800×600 and the right at 800,0 with 600×400. Event listeners, the
 * installed platform, the recorder and the permission probe are shared by the process, so what a
 * case puts there has to be taken out again before the next one runs.
 */
#include "Kettlewing/Stage/StageController.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Look/SegmentedPicker.h"
#include "Kettlewing/Stage/StageKeys.h"
#include "Kettlewing/Stage/StageOptions.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StagePopovers.h"
#include "Kettlewing/Stage/StageSpace.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QString's own
// namespace, the global one. Moved into the unnamed namespace below, it would no longer be found
// and failed comparisons would not print the text in quotes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {
// Chosen before the test main makes the application: two monitors side by side.
const bool twoMonitorPlatform = [] {
    // Qt reads this variable when the application object is constructed, so setting it in SetUp
    // would be too late. The initializer of a namespace-scope constant is what gets it run early
    // enough.
    qputenv("QT_QPA_PLATFORM",
            ("offscreen:configfile=" + TestEnvironment::besideThisBinary("stage-two-monitors.json")).c_str());
    // The value carries no information, since it can only be true. It gives the constant something
    // to be initialized with, and SetUp reads it.
    return true;
}();

// Width and colour stay at the stroke's own defaults instead of the controller's current ones, so
// marks made here do not depend on the settings a case has changed. The host is the author unless
// a guest is passed.
StageMark pen(QList<QPointF> points, StageAuthor author = StageAuthor::host())
{
    InkStroke ink;
    ink.kind = InkStroke::Kind::pen;
    ink.points = std::move(points);
    StageMark m = StageMark::make(ink);
    m.author = author;
    return m;
}

// Comparing ids checks which marks are left and in which order, without comparing their points.
// Order matters because later marks lie on top of earlier ones.
QList<QUuid> ids(const QList<StageMark>& marks)
{
    QList<QUuid> out;
    for (const auto& m : marks)
        out << m.id;
    return out;
}

// Holds the fakes a controller is built from and lets a case change them before or after the
// controller exists. The fakes are shared pointers, so the case and the controller look at the
// same object.
class StageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(twoMonitorPlatform);
        ASSERT_TRUE(home.isValid());
        // Clears what an earlier case may have installed before this one's fakes go in.
        Platform::reset();
        // The real process id is used so that a window listed with this pid counts as one of our
        // own, which the pinning case relies on.
        apps->ownPid = QCoreApplication::applicationPid();
        Platform::install<RunningApps>(apps);
        // Trash and stamps both live inside the temporary directory, which goes away with the
        // fixture, so adding pictures leaves the user's own files alone.
        trash = std::make_shared<FakeTrash>(fs::path(home.path().toStdString()) / "Trash");
        library = std::make_unique<StampLibrary>(fs::path(home.path().toStdString()) / "Stamps",
                                                 std::make_shared<LinuxFileOperations>(), trash,
                                                 std::make_shared<QtImageDecoder>());
    }
    void TearDown() override
    {
        // The controller goes first, while the fakes, the library and the installed platform it
        // may still use on its way out are all there.
        stage.reset();
        // These lists outlive the fixture. A listener left in them would be called during the next
        // case with references to locals of a test body that has returned.
        StageEvents::shared().onMark.clear();
        StageEvents::shared().onBoard.clear();
        // Widgets dropped with deleteLater die only when their event is delivered, and no event
        // loop is running here. Delivering those events now keeps such widgets from living on into
        // the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }
    // Builds a controller from whatever the fixture's members hold at this moment, so stored
    // settings have to be in place before the call. The controller made before is destroyed by the
    // assignment, after the new one has been constructed, and references to it are dead from then
    // on.
    StageController& make()
    {
        stage = std::make_unique<StageController>(
            StageController::Services{prefs, apps, pointer, library.get(), compositor});
        return *stage;
    }
    // Cases that need exact monitor geometry skip themselves when the offscreen configuration did
    // not take effect, rather than fail on coordinates that do not exist.
    bool twoScreens() const { return QGuiApplication::screens().size() == 2; }

    QTemporaryDir home;
    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakePointerEvents> pointer = std::make_shared<FakePointerEvents>();
    // No compositor unless a case starts one.
    std::shared_ptr<FakeCompositing> compositor = [] {
        auto c = std::make_shared<FakeCompositing>();
        c->blending = false;
        return c;
    }();
    std::shared_ptr<FakeTrash> trash;
    // The controller gets this as a plain pointer, so the library has to outlive it.
    std::unique_ptr<StampLibrary> library;
    // Declared last, hence destroyed first, before the library and the fakes above it.
    std::unique_ptr<StageController> stage;
};

using StageControllerTest = StageFixture;

TEST_F(StageControllerTest, LoadingTakesWhatReadsAndClampsNumbers)
{
    struct Case {
        QJsonObject stored;
        double width, stampSize;
        StageTool tool;
        QString color;
    };
    // Width is kept within 1 to 24 and stamp size within 24 to 240. A missing key gives the
    // defaults 4 and 64, but text that is no number ends at the lower limit: "thick" becomes 1,
    // not 4. The text "7" is read as 7. An unknown tool, or one stored as a number, gives the pen.
    // A colour may lack its # and have blanks around it, so " 30a46c " becomes #30A46C, while a
    // colour name falls back to the default.
    const Case cases[] = {
        {{}, 4, 64, StageTool::pen, "#E5484D"},
        {{{"stage.width", 0}, {"stage.stampSize", 10}}, 1, 24, StageTool::pen, "#E5484D"},
        {{{"stage.width", 30}, {"stage.stampSize", 500}}, 24, 240, StageTool::pen, "#E5484D"},
        {{{"stage.width", "thick"}, {"stage.stampSize", "big"}}, 1, 24, StageTool::pen, "#E5484D"},
        {{{"stage.width", "7"}, {"stage.tool", "laser"}}, 7, 64, StageTool::pen, "#E5484D"},
        {{{"stage.tool", "eraser"}, {"stage.color", " 30a46c "}}, 4, 64, StageTool::eraser, "#30A46C"},
        {{{"stage.color", "green"}, {"stage.tool", 3}}, 4, 64, StageTool::pen, "#E5484D"},
    };
    for (const Case& c : cases) {
        // A fresh store for every row, so that the write count checked below starts at zero and no
        // key is carried over from the row before.
        prefs = std::make_shared<MemoryDefaults>(c.stored);
        StageController& s = make();
        EXPECT_EQ(s.width(), c.width) << QJsonDocument(c.stored).toJson().toStdString();
        EXPECT_EQ(s.stampSize(), c.stampSize) << QJsonDocument(c.stored).toJson().toStdString();
        EXPECT_EQ(s.tool(), c.tool) << QJsonDocument(c.stored).toJson().toStdString();
        EXPECT_EQ(s.color().hex, c.color) << QJsonDocument(c.stored).toJson().toStdString();
        // Nothing is written back while loading; the clamped value is stored at the next save.
        EXPECT_EQ(prefs->writes(), 0);
    }
}

TEST_F(StageControllerTest, DamagedArrangementAndPointerLoadAsDefaults)
{
    // Both values are objects, as expected, but hold something unusable: a number where the button
    // list belongs, and a shape that does not exist. Each setting then equals its complete
    // default.
    prefs->setValue("stage.palette", QJsonObject{{"buttons", 3}});
    prefs->setValue("stage.pointer", QJsonObject{{"shape", "star"}});
    StageController& s = make();
    EXPECT_EQ(s.layout(), PaletteLayout::standard());
    EXPECT_EQ(s.pointer(), PointerStyle());
    // Nothing was stored for the angle or the pin, so these are the values a new controller starts
    // with.
    EXPECT_EQ(s.stampAngle(), 0);
    EXPECT_FALSE(s.pin());
}

TEST_F(StageControllerTest, SettersSaveEveryKeyButTheSameToolSavesNothing)
{
    StageController& s = make();
    // The pen is already the tool of a new controller, so this changes nothing and must not write.
    s.setTool(StageTool::pen);
    EXPECT_EQ(prefs->writes(), 0);
    // One real change writes the whole set of settings. The width, palette and pointer checked
    // below were not touched, yet they are in the store afterwards with their current values.
    s.setTool(StageTool::arrow);
    EXPECT_EQ(prefs->object().value("stage.tool").toString(), "arrow");
    EXPECT_EQ(prefs->object().value("stage.width").toDouble(), 4);
    EXPECT_TRUE(prefs->object().value("stage.palette").isObject());
    EXPECT_TRUE(prefs->object().value("stage.pointer").isObject());
    s.setStampAngle(45);
    s.setPin(true);
    // Loads from the same store, so whatever differs from the old controller was not saved. The
    // tool comes back; angle and pin last only as long as their controller. The reference s must
    // not be used after this line.
    StageController& again = make();
    EXPECT_EQ(again.tool(), StageTool::arrow);
    EXPECT_EQ(again.stampAngle(), 0);
    EXPECT_FALSE(again.pin());
}

TEST_F(StageControllerTest, OpenAndCloseMakeAndDropOneOverlayPerMonitor)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    // Closing what was not open has to be harmless, since the call can come at any time.
    s.close();
    EXPECT_FALSE(s.isOpen());
    s.open();
    ASSERT_TRUE(s.isOpen());
    EXPECT_TRUE(s.drawing());
    ASSERT_EQ(s.overlays().size(), 2);
    // Overlay frames are in desktop coordinates, so the second one starts at x 800, where the left
    // monitor ends.
    EXPECT_EQ(s.overlays()[1]->screenFrame(), QRectF(800, 0, 600, 400));
    EXPECT_TRUE(s.overlays()[0]->takesInput());
    ASSERT_NE(s.palette(), nullptr);
    EXPECT_TRUE(s.palette()->isVisible());
    const auto overlay = s.overlays().first();
    // Opening again while open must leave the windows alone. The first overlay is compared by
    // address to show that it was not rebuilt.
    s.open();
    EXPECT_EQ(s.overlays().first(), overlay);

    // The mark puts something on the board and one step into the history, so that the checks after
    // closing show both being dropped. Opening again then starts with an empty board instead of
    // the old marks.
    s.add(pen({{10, 10}, {20, 20}}));
    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.drawing());
    EXPECT_TRUE(s.overlays().isEmpty());
    EXPECT_EQ(s.palette(), nullptr);
    EXPECT_TRUE(s.board().isEmpty());
    EXPECT_EQ(s.historySize(), 0);
    s.open();
    EXPECT_TRUE(s.visibleMarks().isEmpty());
}

TEST_F(StageControllerTest, PointerToolOpensInPassThroughAndTheDrawKeyOpensWithThePen)
{
    StageController& s = make();
    // The tool decides how the Stage opens: with the pointer, the overlays take no input and
    // clicks go to the windows beneath.
    s.setTool(StageTool::pointer);
    s.open();
    EXPECT_FALSE(s.drawing());
    for (auto* w : s.overlays())
        EXPECT_FALSE(w->takesInput());
    s.drawKey(); // with the pointer, stays passing through
    EXPECT_FALSE(s.drawing());
    s.close();

    // Pressed while closed, the key opens the Stage and swaps the pointer for the pen, because
    // opening with the pointer would not draw. Pressed while open, it keeps the tool, as the check
    // above shows.
    s.drawKey();
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.tool(), StageTool::pen);
    EXPECT_TRUE(s.drawing());
    // With a drawing tool, a further press only switches drawing off. The Stage and its marks stay
    // on screen.
    s.drawKey();
    EXPECT_FALSE(s.drawing());
    EXPECT_TRUE(s.isOpen());
}

TEST_F(StageControllerTest, DrawingNeverStartsWhileClosed)
{
    StageController& s = make();
    // Neither the direct request nor picking a drawing tool may start drawing without overlays to
    // draw on.
    s.setDrawing(true);
    EXPECT_FALSE(s.drawing());
    s.pick(StageTool::pen);
    EXPECT_FALSE(s.drawing());
}

TEST_F(StageControllerTest, FocusGoesBackToTheWindowThatHadItWhenDrawingEnds)
{
    // One window with id 77 that has the focus. Opening remembers it, because the Stage takes the
    // focus for its own keys while drawing.
    apps->desktopWindows = {{77, QRectF(0, 0, 300, 200), 0, 4242, "Editor", "editor"}};
    apps->focused = 77;
    StageController& s = make();
    s.open();
    EXPECT_EQ(s.previousWindow(), std::optional<quint32>(77));
    s.pick(StageTool::pointer);
    EXPECT_FALSE(s.drawing());
    ASSERT_FALSE(apps->raised.empty());
    EXPECT_EQ(apps->raised.back(), 77u);
    // Handing the focus back uses up the remembered window, so a later end of drawing cannot raise
    // a window from an earlier round.
    EXPECT_EQ(s.previousWindow(), std::nullopt);

    // A window that went away in the meantime is not asked for.
    s.pick(StageTool::pen);
    apps->windowClosed(77);
    // The list of raised windows keeps its entry from the first round, so the count is compared
    // before and after instead of expecting an empty list.
    const size_t asked = apps->raised.size();
    s.setDrawing(false);
    EXPECT_EQ(apps->raised.size(), asked);
}

TEST_F(StageControllerTest, KeyTable)
{
    StageController& s = make();
    s.open();
    // Three marks, so that the two undo keys below each have one to take and one is left for
    // Delete.
    s.add(pen({{1, 1}}));
    s.add(pen({{2, 2}}));
    s.add(pen({{3, 3}}));

    // The return value says whether the key was taken. Z undoes with Ctrl, with Shift, with both
    // and with neither, whereas other letters held with Ctrl are refused so that the caller can
    // pass them on.
    EXPECT_TRUE(s.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)); // undo
    EXPECT_EQ(s.board().marks.size(), 2);
    EXPECT_TRUE(s.key(Qt::Key_Z, Qt::ShiftModifier));
    EXPECT_EQ(s.board().marks.size(), 1);
    EXPECT_FALSE(s.key(Qt::Key_D, Qt::ControlModifier)); // handed on
    EXPECT_FALSE(s.key(Qt::Key_Backspace, Qt::AltModifier));
    EXPECT_EQ(s.board().marks.size(), 1);
    // Delete and Backspace clear the whole board, not only the last mark. With Alt held, Backspace
    // is refused, as shown just above.
    EXPECT_TRUE(s.key(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_TRUE(s.board().isEmpty());
    s.add(pen({{3, 3}}));
    EXPECT_TRUE(s.key(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_TRUE(s.board().isEmpty());

    EXPECT_TRUE(s.key(Qt::Key_R, Qt::ShiftModifier));
    EXPECT_EQ(s.color().hex, "#E5484D");
    // A colour key works like the other setters: the new colour is in the store as soon as the
    // call returns.
    EXPECT_TRUE(s.key(Qt::Key_B, Qt::NoModifier));
    EXPECT_EQ(s.color().hex, "#0090FF");
    EXPECT_EQ(prefs->object().value("stage.color").toString(), "#0090FF");
    EXPECT_TRUE(s.key(Qt::Key_X, Qt::NoModifier));
    EXPECT_EQ(s.tool(), StageTool::box);
    EXPECT_TRUE(s.drawing());
    // Keys without a command are refused and change nothing.
    EXPECT_FALSE(s.key(Qt::Key_Q, Qt::NoModifier));
    EXPECT_FALSE(s.key(Qt::Key_F5, Qt::NoModifier));

    // One press changes both sizes at once, the width by 1 and the stamp by 8. Eight presses from
    // the defaults give 4 + 8 = 12 and 64 + 8 × 8 = 128.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(s.key(Qt::Key_BracketRight, Qt::NoModifier));
    EXPECT_EQ(s.width(), 12);
    EXPECT_EQ(s.stampSize(), 128);
    // Both sizes are put on their lower limits. The key still counts as taken there, it just
    // cannot go lower, so it is not handed on to someone else.
    s.setWidth(1);
    s.setStampSize(24);
    EXPECT_TRUE(s.key(Qt::Key_BracketLeft, Qt::NoModifier));
    EXPECT_EQ(s.width(), 1);
    EXPECT_EQ(s.stampSize(), 24);

    // Choosing the pointer by key ends drawing, just as picking it from the palette does.
    EXPECT_TRUE(s.key(Qt::Key_L, Qt::NoModifier));
    EXPECT_EQ(s.tool(), StageTool::pointer);
    EXPECT_FALSE(s.drawing());
    s.pick(StageTool::pen);
    // Escape is taken whatever modifiers are held. It ends drawing only; the Stage stays open with
    // its marks.
    EXPECT_TRUE(s.key(Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(s.drawing());
    EXPECT_TRUE(s.isOpen());
}

TEST_F(StageControllerTest, UndoKeepsTheNewestHundredSteps)
{
    StageController& s = make();
    s.open();
    QList<StageMark> marks;
    // One mark more than the history holds. Adding the 101st drops the oldest step, the one that
    // would have taken the first mark away.
    for (int i = 0; i < 101; ++i) {
        marks << pen({{double(i), 0}});
        s.add(marks.last());
    }
    EXPECT_EQ(s.historySize(), 100);
    // A hundred undos use up the history and leave the first mark, whose step is gone. One more
    // undo finds nothing to do and leaves the board as it is.
    for (int i = 0; i < 100; ++i)
        s.undo();
    EXPECT_EQ(ids(s.board().marks), QList<QUuid>{marks.first().id});
    s.undo();
    EXPECT_EQ(s.board().marks.size(), 1);
}

TEST_F(StageControllerTest, ClearAndUndoKeepNewerGuestMarks)
{
    StageController& s = make();
    s.open();
    QList<StageBoard> told;
    StageEvents::shared().onBoard << [&](const StageBoard& b) { told << b; };
    // Clearing an empty board makes no history step and tells no listener. Otherwise the next undo
    // would appear to do nothing.
    s.clear();
    EXPECT_EQ(s.historySize(), 0);
    EXPECT_TRUE(told.isEmpty());

    const StageMark a = pen({{1, 1}});
    const StageMark g1 = pen({{2, 2}}, StageAuthor::guestNumber(1));
    const StageMark g2 = pen({{3, 3}}, StageAuthor::guestNumber(2));
    s.add(a);
    // A guest's mark makes no step in the host's history. The history holds two steps after the
    // clear: the host's mark and the clear itself.
    s.addGuest(g1);
    s.clear();
    s.addGuest(g2);
    // Undo does not simply put the old board back. It returns the marks the clear took, a and g1,
    // and keeps g2, which came later, on top of them. Listeners are told the merged board.
    s.undo();
    EXPECT_EQ(ids(s.board().marks), (QList<QUuid>{a.id, g1.id, g2.id}));
    EXPECT_EQ(told.last(), s.board());
    // Undo of the clear, then of the presenter's own mark.
    s.undo();
    EXPECT_EQ(ids(s.board().marks), (QList<QUuid>{g1.id, g2.id}));
}

TEST_F(StageControllerTest, UndoDoesNotBringBackGuestMarksTakenAwaySince)
{
    StageController& s = make();
    s.open();
    const StageMark a = pen({{100, 100}, {110, 110}});
    const StageMark g1 = pen({{300, 300}}, StageAuthor::guestNumber(1));
    const StageMark g2 = pen({{320, 320}}, StageAuthor::guestNumber(2));
    s.add(a);
    s.addGuest(g1);
    s.addGuest(g2);
    // The point lies on the stroke from 100,100 to 110,110 and far from the guests' marks, so only
    // the host's mark goes. The step made here remembers a board that still had both guest marks.
    s.erase({105, 105});
    EXPECT_EQ(ids(s.board().marks), (QList<QUuid>{g1.id, g2.id}));
    // Two ways for a guest mark to go: the guest's own undo and removal by id. Neither may be
    // reversed by the host's undo, so only the erased mark comes back, although the remembered
    // board held all three.
    s.undoGuest(1);
    s.removeGuestMark(g2.id);
    s.undo();
    EXPECT_EQ(ids(s.board().marks), QList<QUuid>{a.id});
}

TEST_F(StageControllerTest, GuestOperations)
{
    StageController& s = make();
    s.open();
    int boards = 0;
    StageEvents::shared().onBoard << [&](const StageBoard&) { ++boards; };
    // A guest without marks has nothing to undo, so listeners hear nothing. Removing an unknown id
    // is different: the board is announced even though it did not change.
    s.undoGuest(3);
    EXPECT_EQ(boards, 0);
    s.removeGuestMark(QUuid::createUuid());
    EXPECT_EQ(boards, 1);

    const StageMark g2 = pen({{1, 1}}, StageAuthor::guestNumber(2));
    const StageMark g3 = pen({{2, 2}}, StageAuthor::guestNumber(3));
    s.addGuest(g2);
    s.addGuest(g3);
    // A guest mark out of bounds is refused whoever passes it on.
    s.addGuest(pen({{1e9, 0}}, StageAuthor::guestNumber(2)));
    // Neither this mark nor the one before it gets in, which leaves the two valid guest marks on
    // the board.
    s.addGuest(pen({{5, 5}})); // the host is no guest
    EXPECT_EQ(s.board().marks.size(), 2);
    // Clearing a guest is a step of the host's, unlike the guest's own undo. The host can take it
    // back, and the mark returns to its old place before g3, not at the end.
    s.clearGuest(2);
    EXPECT_EQ(ids(s.board().marks), QList<QUuid>{g3.id});
    s.undo();
    EXPECT_EQ(ids(s.board().marks), (QList<QUuid>{g2.id, g3.id}));
}

TEST_F(StageControllerTest, ClosingTellsListenersTheBoardIsEmpty)
{
    StageController& s = make();
    s.open();
    s.add(pen({{1, 1}}));
    QList<StageBoard> told;
    StageEvents::shared().onBoard << [&](const StageBoard& b) { told << b; };
    s.close();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().isEmpty());
}

TEST_F(StageControllerTest, PinnedMarksFollowTheirWindowThroughItsEvents)
{
    const qint64 other = 4242;
    // Each entry lists the id, the frame, the stacking layer, the owner's pid and two names. A
    // mark is pinned only to a window in the ordinary layer 0 that is wide enough and belongs to
    // another process; the first three entries each fail one of these tests.
    apps->desktopWindows = {
        {1, QRectF(0, 0, 800, 30), 5, other, "Panel", "panel"},        // kept above
        {2, QRectF(500, 500, 40, 200), 0, other, "Narrow", "narrow"},  // too narrow
        {3, QRectF(0, 0, 300, 300), 0, apps->ownPid, "Ours", "ours"},  // our own
        {9, QRectF(100, 100, 400, 300), 0, other, "Editor", "editor"}, // pinned to this
    };
    StageController& s = make();
    s.open();
    s.setPin(true);
    s.add(pen({{10, 10}}));   // over the panel and our own window
    s.add(pen({{510, 550}})); // over the narrow window
    // Both marks stay fixed to the screen, and without a pin there is no reason to watch the
    // windows.
    EXPECT_TRUE(s.board().pinnedWindows().isEmpty());
    EXPECT_FALSE(s.watchingPins());

    const StageMark m = pen({{350, 150}, {360, 160}});
    s.add(m);
    // Points of a pinned mark are stored relative to the window's top left corner. With the window
    // at 100,100 the point 350,150 is kept as 250,50, and drawing adds the corner again.
    ASSERT_EQ(s.board().marks.last().anchor, StageAnchor::windowID(9));
    EXPECT_EQ(s.board().marks.last().ink()->points.first(), QPointF(250, 50));
    EXPECT_TRUE(s.watchingPins());
    EXPECT_EQ(apps->watching(), 1);
    EXPECT_EQ(s.visibleMarks().last().ink()->points.first(), QPointF(350, 150));

    // The window moves by 100,20 and the stored points stay as they are. Only the sum changes:
    // 250,50 plus the new corner 200,120 gives 450,170.
    apps->windowMoved(9, QRectF(200, 120, 400, 300));
    EXPECT_EQ(s.visibleMarks().last().ink()->points.first(), QPointF(450, 170));
    // Gone from the screen: the mark is neither drawn nor erased.
    apps->windowClosed(9);
    EXPECT_EQ(s.visibleMarks().size(), 2);
    // The board still has three marks, two of them visible. Erasing goes by what is shown, so a
    // click where the hidden mark last stood must not remove it.
    s.erase({450, 170});
    EXPECT_EQ(s.board().marks.size(), 3);

    // Clear, one report that finds no pin (the watch ends), undo: followed again.
    apps->windowOpened({9, QRectF(0, 200, 400, 300), 0, other, "Editor", "editor"});
    s.clear();
    apps->windowMoved(9, QRectF(10, 200, 400, 300));
    EXPECT_FALSE(s.watchingPins());
    EXPECT_EQ(apps->watching(), 0);
    s.undo();
    EXPECT_TRUE(s.watchingPins());
    // The undo brings the pin back and has to start the watch again and use the window's latest
    // place. The corner is now 10,200, so 250,50 shows at 260,250.
    EXPECT_EQ(s.visibleMarks().last().ink()->points.first(), QPointF(260, 250));
    s.close();
    EXPECT_EQ(apps->watching(), 0);
}

TEST_F(StageControllerTest, EraseTakesOneMarkPerStep)
{
    StageController& s = make();
    s.open();
    s.add(pen({{100, 100}}));
    s.add(pen({{102, 100}}));
    // A miss makes no history step, which keeps the count at the two added marks.
    s.erase({500, 500});
    EXPECT_EQ(s.historySize(), 2);
    // Both dots are one unit away from this point, yet each call takes only one of them and makes
    // a step of its own. It therefore takes two undos to get both back.
    s.erase({101, 100});
    s.erase({101, 100});
    EXPECT_TRUE(s.board().isEmpty());
    s.undo();
    s.undo();
    EXPECT_EQ(s.board().marks.size(), 2);
}

TEST_F(StageControllerTest, PickedColoursAreRoundedAndClamped)
{
    // Channels are scaled to 0 to 255 and rounded: 0.5 gives 127.5 and so 80 in hex, 0.25 gives
    // 63.75 and so 40. Values outside 0 to 1, which a picker with a wide colour range can return,
    // are cut to the ends, and opacity is dropped. An invalid colour gives the default red.
    EXPECT_EQ(StageController::pickedColor(QColor(255, 0, 0)).hex, "#FF0000");
    EXPECT_EQ(StageController::pickedColor(QColor::fromRgbF(0.5f, 0.25f, 1.0f)).hex, "#8040FF");
    EXPECT_EQ(StageController::pickedColor(QColor::fromRgbF(1.2f, -0.3f, 0.5f, 0.2f)).hex, "#FF0080");
    EXPECT_EQ(StageController::pickedColor(QColor()).hex, "#E5484D");
}

TEST_F(StageControllerTest, LaserPointerIsFollowedOnlyWhilePointing)
{
    StageController& s = make();
    s.open();
    EXPECT_FALSE(s.watchingPointer());
    // The fake counts who is listening. With the pen nobody is, so pointer movement costs nothing
    // while drawing.
    EXPECT_EQ(pointer->watching(), 0);
    s.pick(StageTool::pointer);
    EXPECT_TRUE(s.watchingPointer());
    pointer->move({700, 300});
    EXPECT_EQ(s.pointerAt(), QPointF(700, 300));
    pointer->move({900, 300});
    EXPECT_EQ(s.trail().points.size(), 3);
    // Leaving the pointer tool has to end the subscription itself, not just stop drawing the spot.
    s.pick(StageTool::pen);
    EXPECT_EQ(pointer->watching(), 0);
}

// The overlay's drag

TEST_F(StageControllerTest, DragsMakeMarksByTool)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    s.open();
    // Drag points are desktop coordinates even though they are given to one overlay, so on the
    // right monitor x starts at 800.
    StageOverlayWindow* right = s.overlays()[1];
    QList<StageMark> added;
    StageEvents::shared().onMark << [&](const StageMark& m) { added << m; };

    // The arguments are where the drag began, where it is now and whether Shift is held. A click
    // without movement still makes a mark, a stroke with the same point twice, which shows as a
    // dot.
    right->dragChanged({900, 100}, {900, 100}, false);
    right->dragEnded();
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].ink()->points, (QList<QPointF>{{900, 100}, {900, 100}}));
    EXPECT_FALSE(s.current());

    // Shift mid-stroke: a straight line from the start, then points go on from there.
    right->dragChanged({900, 100}, {910, 100}, false);
    right->dragChanged({900, 100}, {920, 130}, false);
    right->dragChanged({900, 100}, {930, 140}, true);
    right->dragChanged({900, 100}, {940, 150}, false);
    right->dragEnded();
    // Shift at 930,140 throws away the points collected on the way, 910,100 and 920,130, and
    // leaves the start and the current point. The points that follow are added behind these.
    EXPECT_EQ(added.last().ink()->points, (QList<QPointF>{{900, 100}, {930, 140}, {940, 150}}));

    s.pick(StageTool::stamp);
    right->dragChanged({1000, 200}, {1000, 200}, false);
    // A stamp can be moved until the button is let go. It lands at the last point of the drag, not
    // at the first.
    right->dragChanged({1000, 200}, {1010, 220}, false);
    right->dragEnded();
    EXPECT_EQ(added.last().stamp()->center, QPointF(1010, 220));
    EXPECT_EQ(added.last().stamp()->stampID, "tick");

    s.pick(StageTool::eraser);
    right->dragChanged({1010, 220}, {1010, 220}, false);
    right->dragEnded();
    // The eraser works during the drag and produces no mark, so listeners for new marks still
    // count three while the board is down to two.
    EXPECT_EQ(s.board().marks.size(), 2);
    EXPECT_EQ(added.size(), 3);
}

TEST_F(StageControllerTest, UndoAnswersTheKeysItsHelpShows)
{
    StageController& s = make();
    s.open();
    ASSERT_FALSE(s.overlays().isEmpty());
    StageOverlayWindow* overlay = s.overlays()[0];
    // A button made on its own, outside the palette, is enough to read the help text that the keys
    // below are checked against.
    StagePaletteButton undo(s, PaletteLayout::Button::undo);
    // In-window commands are Ctrl's, as in every app here; ⌘ is Super, kept for global shortcuts.
    ASSERT_EQ(undo.help(), QStringLiteral("Undo (Z or ⌃Z)."));
    auto mark = [&s] {
        InkStroke ink;
        ink.color = StageColor(QStringLiteral("#0000FF"));
        ink.width = 10;
        ink.points = {{50, 50}, {150, 50}};
        s.add(StageMark::make(ink));
    };
    // Two marks, one for each of the two keys the help names.
    mark();
    mark();
    ASSERT_EQ(s.board().marks.size(), 2);
    // The keys go to the overlay window and not straight to the controller, so the path from the
    // key event to the command is covered as well.
    QTest::keyClick(overlay, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.board().marks.size(), 1);
    QTest::keyClick(overlay, Qt::Key_Z);
    EXPECT_EQ(s.board().marks.size(), 0);
}

TEST_F(StageControllerTest, OverlaysTakeKeysAndPaintMarks)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    s.open();
    StageOverlayWindow* right = s.overlays()[1];
    QTest::keyClick(right, Qt::Key_G);
    EXPECT_EQ(s.color().hex, "#30A46C");
    InkStroke ink;
    ink.color = StageColor(QStringLiteral("#0000FF"));
    ink.width = 10;
    ink.points = {{850, 50}, {950, 50}};
    s.add(StageMark::make(ink));
    // The grabbed picture starts at the overlay's own corner, at desktop x 800. Pixel 100,50 is
    // desktop 900,50, the middle of the stroke, and pixel 300,300 is far from it and must stay
    // clear.
    const QImage shot = right->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(100, 50)).blue(), 255);
    EXPECT_EQ(qAlpha(shot.pixel(300, 300)), 0);
}

// Nested (Xwayland), one managed window takes the Stage's keys: shown and given the focus on the
// monitor under the pointer as drawing starts, hidden as it ends.
TEST_F(StageControllerTest, NestedTheKeysGoToOneHolderOnTheMonitorUnderThePointer)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    // Has to be set before the Stage opens, since how keys are taken is settled as drawing starts.
    compositor->nesting = true;
    StageController& s = make();
    // The holder is recognized by its window title and counts only while visible, because ending
    // drawing hides it.
    const auto holders = [] {
        QList<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("Kettlewing Stage keys") && w->isVisible()) shown << w;
        return shown;
    };
    struct Case {
        const char* monitor;
        QPoint pointer;
        QRect frame;
    };
    for (const Case& c :
         {Case{"left", {100, 500}, {0, 0, 800, 600}}, Case{"right", {1300, 100}, {800, 0, 600, 400}}}) {
        SCOPED_TRACE(c.monitor);
        // The pointer is placed before opening because the monitor is chosen at that moment.
        QCursor::setPos(c.pointer);
        s.open();
        ASSERT_TRUE(s.drawing());
        const QList<QWidget*> shown = holders();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(c.frame.contains(shown.front()->geometry()))
            << shown.front()->x() << ',' << shown.front()->y();
        // Focus arrives through the event loop, some time after the window is shown, so it is
        // waited for, up to two seconds. On failure the message names the window that has the
        // focus instead.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::focusWindow() == shown.front()->windowHandle(); }, 2000))
            << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString()
                                               : "none");
        QTest::keyClick(shown.front(), Qt::Key_G);
        EXPECT_EQ(s.color().hex, "#30A46C");
        // Escape ends drawing but leaves the Stage open, so it is closed explicitly before the
        // next monitor is tried.
        QTest::keyClick(shown.front(), Qt::Key_Escape);
        EXPECT_FALSE(s.drawing());
        EXPECT_TRUE(holders().isEmpty());
        s.close();
    }
}

// A label that counts the double clicks that reach it.
class StageDoubleClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

TEST_F(StageControllerTest, DoubleClicksOverAFloatingPanelReachThePanelNeverTheBoard)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    s.open();
    // The panel lies at 1000,200, on the right monitor, so this is the overlay that would get a
    // click meant for it.
    StageOverlayWindow* right = s.overlays()[1];
    QWidget panel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel.setGeometry(1000, 200, 200, 100);
    auto* name = new StageDoubleClickLabel(QStringLiteral("Tape"), &panel);
    name->setGeometry(0, 0, 200, 50);
    auto* button = new QPushButton(QStringLiteral("Rename"), &panel);
    button->setGeometry(0, 50, 200, 50);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Sends the double click to the overlay, as if the overlay lay above the panel and received it
    // first. The local position is worked out from the desktop position so that the two agree.
    auto doubleClick = [&](QPoint global) {
        QMouseEvent e(QEvent::MouseButtonDblClick, right->mapFromGlobal(QPointF(global)), QPointF(global),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(right, &e);
    };
    // The upper half of the panel is the label, rows 0 to 49, and the lower half the button.
    // Offset 20 therefore hits the label and offset 70 the button.
    doubleClick(panel.frameGeometry().topLeft() + QPoint(40, 20));
    EXPECT_EQ(name->doubleClicks, 1);
    // A button takes the second click as a press, as it does without the overlay.
    doubleClick(panel.frameGeometry().topLeft() + QPoint(40, 70));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(name->doubleClicks, 1);
    EXPECT_TRUE(s.board().marks.isEmpty());
    EXPECT_FALSE(s.current());
}

TEST_F(StageControllerTest, WithoutACompositorOverlaysAreShapedToWhatTheyDraw)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    s.open();
    StageOverlayWindow* left = s.overlays()[0];
    // Without a compositor there is no see-through window, so the overlay's shape is cut to its
    // marks. With no marks the shape is empty and the overlay covers nothing.
    ASSERT_TRUE(left->isShaped());
    EXPECT_TRUE(left->shape().isEmpty());
    s.add(pen({{100, 100}, {300, 100}}));
    // Pending events are run before the shape is read, so that work the overlay leaves to the
    // event loop has been done.
    QCoreApplication::processEvents();
    // The left overlay starts at 0,0, so its own and desktop coordinates agree. A point on the
    // stroke is in the shape, one 40 below it is not, and the other monitor's overlay stays empty.
    EXPECT_TRUE(left->shape().contains(QPoint(200, 100)));
    EXPECT_FALSE(left->shape().contains(QPoint(200, 140)));
    EXPECT_TRUE(s.overlays()[1]->shape().isEmpty());
    // The mark in progress shows in a window of its own, then joins the shape.
    left->dragChanged({400, 300}, {400, 300}, false);
    left->dragChanged({400, 300}, {500, 300}, false);
    QCoreApplication::processEvents();
    ASSERT_NE(left->inkWindow(), nullptr);
    EXPECT_TRUE(left->inkWindow()->isVisible());
    EXPECT_TRUE(left->inkWindow()->geometry().contains(QPoint(450, 300)));
    EXPECT_FALSE(left->shape().contains(QPoint(450, 300)));
    left->dragEnded();
    QCoreApplication::processEvents();
    // The window of the mark in progress is hidden after the drag, not destroyed, which is why it
    // can still be asked here.
    EXPECT_FALSE(left->inkWindow()->isVisible());
    EXPECT_TRUE(left->shape().contains(QPoint(450, 300)));
    s.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(left->shape().isEmpty());
    s.close();
}

// Without a compositor a translucent highlighter shows as a stipple a third as dense as its
// band, so the windows beneath stay readable through it.
TEST_F(StageControllerTest, WithoutACompositorAHighlighterShowsAsAStippleOfItsBand)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    StageController& s = make();
    s.open();
    StageOverlayWindow* left = s.overlays()[0];
    ASSERT_TRUE(left->isShaped());
    InkStroke band;
    band.kind = InkStroke::Kind::highlighter;
    band.color = StageColor(QStringLiteral("#FFD60A"));
    band.width = 6;
    band.points = {{100, 300}, {400, 300}};
    s.add(StageMark::make(band));
    QCoreApplication::processEvents();
    // A probe of 200 × 16 = 3200 pixels around the band's centre line, well away from its ends so
    // that only the regular pattern is counted.
    const QRect middle(150, 292, 200, 16);
    qsizetype kept = 0;
    // The rectangles of a region do not overlap, so adding their areas counts each pixel once.
    // Between 960 and 1440 of the 3200 must be kept; a solid band would keep them all.
    for (const QRect& r : left->shape().intersected(middle))
        kept += qsizetype(r.width()) * r.height();
    const double share = double(kept) / (middle.width() * middle.height());
    // Fatal, because further down the first rectangle of this region is used, and an empty region
    // has none.
    ASSERT_GT(share, 0.3);
    EXPECT_LT(share, 0.45);
    EXPECT_FALSE(left->shape().intersects(QRect(150, 330, 200, 20)));
    // What the shape shows is the highlighter's own yellow, not darkened by its opacity.
    const QImage shown = left->grab(middle).toImage();
    // The grabbed picture starts at the probe's corner, so a kept pixel has to be moved from
    // overlay to picture coordinates before it can be looked up.
    const QPoint in = left->shape().intersected(middle).begin()->topLeft() - middle.topLeft();
    // The colour FFD60A has red 255 and green 214. The limits leave room for small deviations but
    // not for a colour mixed with a dark background.
    EXPECT_GT(shown.pixelColor(in).red(), 230);
    EXPECT_GT(shown.pixelColor(in).green(), 190);

    // Drawn by a drag, the band keeps its rows from the window of the mark in progress to the
    // overlay.
    s.setTool(StageTool::highlighter);
    left->dragChanged({100, 450}, {100, 450}, false);
    left->dragChanged({100, 450}, {400, 450}, false);
    QCoreApplication::processEvents();
    ASSERT_NE(left->inkWindow(), nullptr);
    // A mask is given in its own window's coordinates. Adding the distance between the two
    // windows' corners turns it into overlay coordinates, so the two patterns can be compared
    // pixel by pixel.
    const QPoint inkAt = left->inkWindow()->geometry().topLeft() - left->screenFrame().topLeft().toPoint();
    const QRect across(150, 430, 200, 40);
    const QRegion inProgress = left->inkWindow()->mask().translated(inkAt).intersected(across);
    // Two empty regions would also compare as equal, so the pattern must first be shown to exist.
    EXPECT_FALSE(inProgress.isEmpty());
    left->dragEnded();
    QCoreApplication::processEvents();
    // The exclusive-or holds every pixel that is in just one of the two. It is empty only if no
    // dot moved when the mark passed from one window to the other; a pattern shifted by one pixel
    // would be seen as a jump.
    EXPECT_TRUE(left->shape().intersected(across).xored(inProgress).isEmpty());
    s.close();
}

// The held pointer takes every press while drawing without a compositor: one on the palette's
// edge moves the palette and draws nothing.
TEST_F(StageControllerTest, WithoutACompositorThePaletteIsDraggedByItsEdgeWhileDrawing)
{
    StageController& s = make();
    s.open();
    ASSERT_TRUE(s.drawing());
    StagePalette* palette = s.palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(palette->isVisible());
    // Two pixels in from the left side at half height, where the palette's margin is. The check
    // that follows makes sure that no button is there, as a button would take the press itself.
    const QPoint edge = palette->frameGeometry().topLeft() + QPoint(2, palette->height() / 2);
    ASSERT_EQ(palette->childAt(palette->mapFromGlobal(edge)), nullptr) << "the edge holds no button";
    StageOverlayWindow* under = nullptr;
    // The palette may open on either monitor, so the overlay beneath the edge is looked up rather
    // than assumed.
    for (StageOverlayWindow* w : s.overlays())
        if (w->screenFrame().contains(edge)) under = w;
    ASSERT_NE(under, nullptr);
    ASSERT_TRUE(under->isShaped());
    const QPoint before = palette->pos();
    // Sends a mouse event to the overlay the way the held pointer delivers it, with the local
    // position measured from the overlay's corner. The held buttons are passed separately because
    // on release none is down any more.
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(global) - under->screenFrame().topLeft(), QPointF(global), Qt::LeftButton,
                      held, Qt::NoModifier);
        QCoreApplication::sendEvent(under, &e);
    };
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(60, 20), Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(120, 40), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(120, 40), Qt::NoButton);
    // The palette moves by the whole way from press to release, 120,40, without adding up the
    // steps in between a second time.
    EXPECT_EQ(palette->pos(), before + QPoint(120, 40));
    EXPECT_TRUE(s.board().marks.isEmpty());
    EXPECT_FALSE(s.current());
    // The next drag draws again.
    send(QEvent::MouseButtonPress, edge + QPoint(300, 300), Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(340, 300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(340, 300), Qt::NoButton);
    EXPECT_EQ(s.board().marks.size(), 1);
    // The release ended the palette's move. The second drag draws a mark and leaves the palette
    // where the first one put it.
    EXPECT_EQ(palette->pos(), before + QPoint(120, 40));
    s.close();
}

// A mark added on top is drawn alone onto the marks drawn before; every other change draws them
// all again. Either way the overlays show what drawing the whole board at once shows: the same
// pixels kept, on screen, and the same shape.
TEST_F(StageControllerTest, OverlaysDrawAddedMarksAloneAndShowWhatTheWholeBoardShows)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    // A wide, half see-through picture, five times as wide as high. It covers a stamp that is
    // neither square nor opaque, and it gets the id custom.Wide used in the list of marks below.
    QImage wide(300, 60, QImage::Format_ARGB32);
    wide.fill(QColor(20, 140, 160, 200));
    const fs::path widePath = fs::path(home.path().toStdString()) / "Wide.png";
    ASSERT_TRUE(wide.save(QString::fromStdString(widePath.string())));
    ASSERT_EQ(library->addPicture(widePath), std::nullopt);

    auto ink = [](InkStroke::Kind kind, QString hex, double width, QList<QPointF> points) {
        InkStroke i;
        i.kind = kind;
        i.color = StageColor(hex);
        i.width = width;
        i.points = std::move(points);
        return StageMark::make(i);
    };
    auto stamp = [](QString id, QPointF center, double size, double angle) {
        StampMark m;
        m.stampID = std::move(id);
        m.center = center;
        m.size = size;
        m.angle = angle;
        m.color = StageColor(QStringLiteral("#E5484D"));
        return StageMark::make(m);
    };
    using K = InkStroke::Kind;
    // Overlapping, translucent over opaque, across the monitors' edge, rotated stamps of each look.
    const QList<StageMark> marks = {
        ink(K::pen, "#0000FF", 12, {{600, 100}, {900, 150}, {700, 300}}),
        ink(K::highlighter, "#FFD60A", 6, {{650, 80}, {880, 260}}),
        ink(K::arrow, "#30A46C", 5, {{100, 500}, {790, 200}}),
        ink(K::box, "#000000", 3, {{120, 120}, {420, 380}}),
        ink(K::line, "#FFFFFF", 24, {{780, 50}, {1200, 350}}),
        stamp("tick", {300, 250}, 120, 30),
        stamp("well-done", {800, 330}, 200, 45),
        stamp("custom.Wide", {780, 120}, 160, 20),
        stamp("no-such-stamp", {1000, 200}, 80, 0),
        ink(K::pen, "#E5484D", 4, {{5000, 5000}, {5100, 5000}}), // on no monitor
    };
    for (const bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "blended" : "shaped");
        // Set before the controller opens, since the overlays are made either see-through or
        // shaped at that moment.
        compositor->blending = blended;
        StageController& s = make();
        s.open();
        s.setDrawing(false);
        // Takes the picture by having the widget paint itself, whereas the next helper reads what
        // has reached the screen. Both are converted to one format so that images can be compared
        // directly.
        auto kept = [](StageOverlayWindow* w) {
            return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        auto onScreen = [](StageOverlayWindow* w) {
            return w->screen()
                ->grabWindow(w->winId())
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // A shaped window shows only what its shape takes, opaque: only those pixels count.
        auto sameShown = [&](const QImage& a, const QImage& b, const QRegion& shape) {
            if (blended) return a == b;
            if (a.size() != b.size()) return false;
            // Pixels outside the shape are not shown, so differences there do not count. Alpha is
            // set to opaque on both sides, which leaves only the colour to compare.
            for (const QRect& r : shape)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if ((a.pixel(x, y) | 0xff000000) != (b.pixel(x, y) | 0xff000000)) return false;
            return true;
        };
        // What the overlays show against new overlays that draw the board whole.
        auto expectWhole = [&](const char* step) {
            SCOPED_TRACE(step);
            QCoreApplication::processEvents();
            // A shape set in one turn of the event loop paints what it shows in the next.
            QCoreApplication::sendPostedEvents();
            // Everything is copied before the rebuild below, because the overlays it is taken from
            // do not survive it.
            QList<QImage> keptImages, shownImages;
            QList<QRegion> shapes;
            for (StageOverlayWindow* w : s.overlays()) {
                shownImages << onScreen(w);
                keptImages << kept(w);
                shapes << w->shape();
            }
            // Makes the overlays again, and new ones have to draw the board from the beginning.
            // That turns them into the reference, and it is why the windows are fetched afresh in
            // the loop below. Counters of whole draws read before this call are void afterwards.
            s.screensChanged();
            QCoreApplication::processEvents();
            ASSERT_EQ(s.overlays().size(), keptImages.size());
            for (qsizetype i = 0; i < keptImages.size(); ++i) {
                StageOverlayWindow* w = s.overlays()[i];
                const QImage whole = kept(w);
                EXPECT_TRUE(whole == keptImages[i]) << "overlay " << i;
                EXPECT_TRUE(sameShown(onScreen(w), shownImages[i], w->shape())) << "overlay " << i;
                EXPECT_TRUE(w->shape().xored(shapes[i]).isEmpty()) << "overlay " << i;
                EXPECT_EQ(w->isShaped(), !blended);
            }
        };
        auto wholeDraws = [&] {
            QList<int> n;
            // One counter per overlay, so that a redraw on just one monitor is noticed too.
            for (StageOverlayWindow* w : s.overlays())
                n << w->wholeDraws();
            return n;
        };

        // Grabbing makes each overlay do its first whole draw now, so that it is not counted
        // against the marks added below.
        for (StageOverlayWindow* w : s.overlays())
            kept(w);
        const QList<int> before = wholeDraws();
        for (const StageMark& m : marks) {
            // Events are run after every single mark, so each is drawn by itself instead of all of
            // them together at the end.
            s.add(m);
            QCoreApplication::processEvents();
        }
        s.addGuest(ink(K::pen, "#8E4EC6", 8, {{750, 20}, {850, 380}}));
        QCoreApplication::processEvents();
        EXPECT_EQ(wholeDraws(), before);
        // The overlays keep no share of the board's list: its next mark would copy every other.
        EXPECT_TRUE(s.board().marks.isDetached());
        if (!blended) {
            // Point 50,100 of the right overlay is desktop 850,100. The white line goes from
            // 780,50 to 1200,350, so 70 to the right it is 70 × 300 / 420 = 50 lower, which is
            // exactly there.
            EXPECT_TRUE(s.overlays()[1]->shape().contains(QPoint(50, 100)));
        }
        expectWhole("added one by one");

        // Marks taken away are drawn again only where they were, not with the whole board.
        auto inPlace = [&](const std::function<void()>& change) {
            // Read anew for each change, as the comparison before it has replaced the overlays and
            // their counters.
            const QList<int> drawn = wholeDraws();
            change();
            QCoreApplication::processEvents();
            EXPECT_EQ(wholeDraws(), drawn);
        };
        inPlace([&] {
            s.undo(); // the mark on no monitor
            s.undo(); // the missing stamp
        });
        expectWhole("undone");
        inPlace([&] { s.erase({300, 250}); }); // the tick, under the box's edge and the arrow
        expectWhole("erased");
        // The guest's mark was added after the host's and is not touched by the host's undo, so it
        // is still the last one on the board.
        inPlace([&] { s.removeGuestMark(s.board().marks.last().id); });
        expectWhole("guest mark taken away");
        // The top marks undone one by one: what lay under each comes back.
        inPlace([&] {
            // The originals may still be on the board, and marks are told apart by id. Each copy
            // therefore needs a new id to count as a mark of its own.
            for (const qsizetype i : {1, 4, 0}) {
                StageMark again = marks[i];
                again.id = QUuid::createUuid();
                s.add(again);
                QCoreApplication::processEvents();
            }
            for (int i = 0; i < 3; ++i) {
                s.undo();
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(s.board().marks.isDetached());
        });
        expectWhole("added and undone");
        // Added on top again after a whole draw.
        const QList<int> redrawn = wholeDraws();
        // Both marks are added before events are run, so here two new marks reach the overlays in
        // the same turn.
        for (const qsizetype i : {1, 5}) {
            StageMark again = marks[i];
            again.id = QUuid::createUuid();
            s.add(again);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(wholeDraws(), redrawn);
        expectWhole("added after the whole draw");
        // A cleared board shows nothing, and a shaped overlay takes no pixel.
        auto expectCleared = [&] {
            // Pixel 50,100 lay on the white line on the right monitor. It must be fully clear
            // again, and without a compositor the shape must take no pixel at all.
            for (StageOverlayWindow* w : s.overlays()) {
                EXPECT_EQ(qAlpha(kept(w).pixel(50, 100)), 0);
                if (!blended) {
                    EXPECT_TRUE(w->shape().isEmpty());
                }
            }
        };
        // More marks than are drawn again one by one.
        for (int i = 0; i < 70; ++i) {
            StageMark more = marks[i % 2];
            more.id = QUuid::createUuid();
            s.add(more);
        }
        QCoreApplication::processEvents();
        // A clear and its undo draw nothing: the cleared picture comes back as it was.
        inPlace([&] {
            // Events are run between the clear and the undo, so that the empty board really is
            // shown before the marks return.
            s.clear();
            QCoreApplication::processEvents();
            expectCleared();
            s.undo();
        });
        expectWhole("clear undone");
        // Anything else after a clear draws the board again: nothing cleared shows.
        s.clear();
        QCoreApplication::processEvents();
        StageMark after = marks[1];
        after.id = QUuid::createUuid();
        s.add(after);
        expectWhole("added after a clear");
        s.clear();
        // The comparison rebuilds the overlays while the board is empty. The undo that follows can
        // therefore not fall back on a picture kept by the old ones and has to draw from the
        // board.
        expectWhole("cleared");
        expectCleared();
        s.undo();
        expectWhole("clear undone after the overlays were made again");
        // Closing and then delivering the deferred deletes removes this round's windows before the
        // next round opens its own.
        s.close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StageControllerTest, OverlaysAreMadeForTheCompositorThereIsAndFollowItWhileOpen)
{
    if (!twoScreens()) GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    compositor->blending = true;
    StageController& s = make();
    s.open();
    ASSERT_EQ(s.overlays().size(), 2);
    EXPECT_TRUE(s.blended());
    for (StageOverlayWindow* w : s.overlays())
        EXPECT_FALSE(w->isShaped());
    // There is one watch for the whole Stage, not one per overlay.
    EXPECT_EQ(compositor->watchers(), 1);
    s.add(pen({{100, 100}, {300, 100}}));

    // The compositor stops while the Stage is open: shaped overlays, marks and drawing kept.
    compositor->set(false);
    QCoreApplication::processEvents();
    // Changing the kind of window means making the overlays again. The board, the drawing state
    // and the taking of input belong to the controller and have to be carried over.
    ASSERT_EQ(s.overlays().size(), 2);
    EXPECT_FALSE(s.blended());
    EXPECT_TRUE(s.drawing());
    EXPECT_TRUE(s.overlays()[0]->takesInput());
    EXPECT_EQ(s.board().marks.size(), 1);
    for (StageOverlayWindow* w : s.overlays())
        EXPECT_TRUE(w->isShaped());
    EXPECT_TRUE(s.overlays()[0]->shape().contains(QPoint(200, 100)));

    // It starts again: clear overlays again. A word that changes nothing rebuilds nothing.
    compositor->set(true);
    ASSERT_EQ(s.overlays().size(), 2);
    EXPECT_FALSE(s.overlays()[0]->isShaped());
    // Kept to be compared by address: being told the state that already holds must not replace the
    // windows.
    const auto overlay = s.overlays()[0];
    compositor->set(true);
    EXPECT_EQ(s.overlays()[0], overlay);

    // Closed, nothing is watched; the next opening asks again.
    s.close();
    EXPECT_EQ(compositor->watchers(), 0);
    EXPECT_FALSE(s.watchingCompositor());
    // With the Stage closed, nobody is listening. The change must not create overlays, but the
    // next opening has to find it.
    compositor->set(false);
    EXPECT_TRUE(s.overlays().isEmpty());
    s.open();
    EXPECT_FALSE(s.blended());
    EXPECT_TRUE(s.overlays()[1]->isShaped());
    s.close();

    // Where nothing can be watched, the choice is made at each opening.
    stage.reset();
    // A controller without a compositing service, made after the fixture's own is gone so that
    // only one Stage exists. It takes blending as absent and shapes its overlays, and the
    // reference s is dead by now.
    StageController quiet(StageController::Services{prefs, apps, pointer, library.get(), nullptr});
    quiet.open();
    EXPECT_FALSE(quiet.watchingCompositor());
    EXPECT_FALSE(quiet.blended());
    EXPECT_TRUE(quiet.overlays()[0]->isShaped());
    quiet.close();
}

// The palette

TEST_F(StageControllerTest, PaletteButtonsPickToolsThenOpenPopovers)
{
    StageController& s = make();
    s.open();
    StagePalette* palette = s.palette();
    ASSERT_NE(palette, nullptr);
    // The first tap only picks the tool. A second tap on the button of the tool already in use
    // opens its popover.
    palette->tap(PaletteLayout::Button::line);
    EXPECT_EQ(s.tool(), StageTool::line);
    EXPECT_EQ(palette->popover(), nullptr);
    palette->tap(PaletteLayout::Button::line);
    auto* shapes = qobject_cast<ShapePopover*>(palette->popover());
    ASSERT_NE(shapes, nullptr);
    // Line, arrow and the other shapes share one palette button. Choosing the arrow changes the
    // tool, the mark in the popover and the symbol on that button, which stays lit.
    shapes->choices()[1]->click();
    EXPECT_EQ(s.tool(), StageTool::arrow);
    EXPECT_TRUE(shapes->choices()[1]->isChecked());
    EXPECT_EQ(palette->buttonFor(PaletteLayout::Button::line)->symbolName(), "arrow.up.right");
    EXPECT_TRUE(palette->buttonFor(PaletteLayout::Button::line)->isLit());

    palette->tap(PaletteLayout::Button::stamp);
    EXPECT_EQ(s.tool(), StageTool::stamp);
    palette->tap(PaletteLayout::Button::stamp);
    auto* stamps = qobject_cast<StampPopover*>(palette->popover());
    ASSERT_NE(stamps, nullptr);
    // Fatal, because the third cell is used below.
    ASSERT_GT(stamps->cells().size(), 3);
    // The tool is changed while the stamp popover stays open, to show that clicking a stamp there
    // also brings the stamp tool back.
    s.setTool(StageTool::pen);
    stamps->cells()[2]->click();
    EXPECT_EQ(s.tool(), StageTool::stamp);
    EXPECT_EQ(s.stampID(), library->all()[2].id);
    // The readout cuts the fraction instead of rounding it, so 63.5 reads 63.
    s.setStampSize(63.5);
    EXPECT_EQ(stamps->sizeLabel()->text(), "63");
    // The slider slides without steps: stopped between whole points, the stamp keeps the
    // fraction and the readout cuts it.
    QSlider* size = stamps->sizeSlider();
    // Stamp sizes run from 24 to 240, so 64.5 lies (64.5 − 24) / 216 = 0.1875 of the way along.
    // This share is turned into the slider's own whole-number range, whatever that range is.
    const double along = (64.5 - 24) / (240 - 24);
    size->setValue(int(std::lround(size->minimum() + along * (size->maximum() - size->minimum()))));
    EXPECT_DOUBLE_EQ(s.stampSize(), 64.5);
    EXPECT_EQ(stamps->sizeLabel()->text(), "64");
    s.setStampSize(63.5);
    s.setStampAngle(-45);
    EXPECT_EQ(stamps->angleLabel()->text(), "-45°");

    palette->tap(PaletteLayout::Button::colour);
    auto* colours = qobject_cast<ColourPopover*>(palette->popover());
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->isMarked(0));
    colours->swatches()[3]->click();
    EXPECT_EQ(s.color().hex, "#30A46C");
    EXPECT_TRUE(colours->isMarked(3));
    // A colour that is not among the eight swatches leaves all of them unmarked, rather than
    // marking the nearest one.
    s.setColor(StageColor(QStringLiteral("#123456")));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(colours->isMarked(i));
    colours->widthSlider()->setValue(9);
    EXPECT_EQ(s.width(), 9);

    EXPECT_TRUE(s.drawing());
    EXPECT_FALSE(palette->buttonFor(PaletteLayout::Button::passThrough)->isLit());
    // The button is lit while clicks pass through, so it shows the opposite of drawing, and its
    // help text changes with it.
    palette->tap(PaletteLayout::Button::passThrough);
    EXPECT_FALSE(s.drawing());
    EXPECT_TRUE(palette->buttonFor(PaletteLayout::Button::passThrough)->isLit());
    EXPECT_EQ(palette->buttonFor(PaletteLayout::Button::passThrough)->help(),
              "Passing through. Click to draw again (⌃⌥⌘D).");
    palette->tap(PaletteLayout::Button::pin);
    EXPECT_TRUE(s.pin());
    // Pending events are run before the check, so that a close left to the event loop has happened
    // by then.
    palette->tap(PaletteLayout::Button::close);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.isOpen());
}

// Counts the paint events a widget gets.
class Paints : public QObject {
public:
    // Filtering sees the events without needing a subclass of the widget. The filter ends with
    // this object, which Qt takes off the widget when it is destroyed.
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++count;
        // Returning true would swallow the event, and the button would no longer be drawn.
        return false;
    }
};

// A recording that starts at once and ends with no tape.
class QuietRecording : public TapeRecording {
public:
    void start(std::function<void(std::optional<QString>)>) override {}
    double recordingTime() const override { return 0; }
    void samplePointer() override {}
    void addChapter() override {}
    // Answers within the call itself, so the recording has ended by the time stop returns and the
    // unlit button can be checked at once.
    void stop(std::function<void(std::optional<TapeInfo>)> done) override { done(std::nullopt); }
};

TEST_F(StageControllerTest, TheRecordButtonIsLitWhileALessonRecords)
{
    // Kept to be put back at the end, because the gate is shared by all cases in this process.
    const PermissionGate::Probe probe = PermissionGate::probe();
    // Both questions are answered with yes, so the start does not depend on what the machine
    // running the tests allows.
    PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
    StageTape& tape = StageTape::shared();
    tape.setRecorderMaker(
        [](const QUuid&, QScreen*, const fs::path&) { return std::make_shared<QuietRecording>(); });
    StageController& s = make();
    s.open();
    StagePalette* palette = s.palette();
    ASSERT_NE(palette, nullptr);
    StagePaletteButton* record = palette->buttonFor(PaletteLayout::Button::record);
    ASSERT_NE(record, nullptr);
    // A window that is not exposed gets no paint events, so the counting below would wait in vain.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    EXPECT_FALSE(record->isLit());
    Paints paints(record);
    tape.start();
    ASSERT_TRUE(tape.recording());
    EXPECT_TRUE(record->isLit());
    // Being lit is a state, being drawn lit is another matter. The wait shows that the change also
    // made the button repaint itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 5000)) << "not drawn lit";
    tape.stop();
    EXPECT_FALSE(record->isLit());
    // Paints so far, so that only a repaint after the stop satisfies the wait.
    const int lit = paints.count;
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > lit; }, 5000)) << "not drawn unlit";
    tape.setRecorderMaker({});
    PermissionGate::setProbe(probe);
}

TEST_F(StageControllerTest, PaletteFollowsTheArrangementAndKeepsItsTopEdge)
{
    StageController& s = make();
    s.open();
    StagePalette* palette = s.palette();
    const QPoint topLeft = palette->pos();
    const int tall = palette->height();
    // Arrangements are changed by copy: take the current one, alter it and hand it back whole.
    PaletteLayout layout = s.layout();
    layout.size = PaletteLayout::Size::small;
    s.setLayout(layout);
    EXPECT_EQ(palette->buttonFor(PaletteLayout::Button::pen)->width(), 34);
    EXPECT_LT(palette->height(), tall);
    // Thirteen small buttons of 34 are 442 high. The palette must still be higher than that, which
    // shows that it shrank to fit its buttons and not below them.
    EXPECT_GT(palette->height(), 13 * 34);
    // The window keeps its top left corner while its height changes, so the palette does not
    // wander when its size is switched.
    EXPECT_EQ(palette->pos(), topLeft);
    layout.setShown(PaletteLayout::Button::undo, false);
    s.setLayout(layout);
    // A hidden button is not made at all, so callers have to be ready for null.
    EXPECT_EQ(palette->buttonFor(PaletteLayout::Button::undo), nullptr);
    layout.vertical = false;
    s.setLayout(layout);
    EXPECT_GT(palette->width(), palette->height());
}

TEST_F(StageControllerTest, PaletteReturnsWhereItWasLeftWhileThatIsOnAMonitor)
{
    StageController& s = make();
    s.open();
    // Moving the window is enough to store its place, as text in the form {x, y}.
    s.palette()->move(300, 120);
    EXPECT_EQ(prefs->object().value("stage.paletteOrigin").toString(), "{300, 120}");
    s.close();
    // Makes sure that the old palette is gone, so the position found after reopening comes from
    // the store.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    s.open();
    EXPECT_EQ(s.palette()->pos(), QPoint(300, 120));
    s.close();

    // The place is on neither monitor, as the desktop ends at x 1400. The palette then goes 16 in
    // from the left of the main monitor's usable area.
    prefs->setValue("stage.paletteOrigin", "{5000, 120}");
    s.open();
    const QRect main = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(s.palette()->x(), main.left() + 16);
    // Its monitor went away: back on one that is there.
    s.palette()->move(-4000, -4000);
    // The same rule applies while the Stage is open: once the monitors have changed, a palette
    // that lies on none of them is brought back.
    s.screensChanged();
    EXPECT_EQ(s.palette()->x(), main.left() + 16);
}

// The draw key

TEST_F(StageControllerTest, DrawKeyIsHeldOnceWhileTheStageToolIsOn)
{
    auto hotKeys = std::make_shared<FakeGlobalHotKeys>();
    auto probe = std::make_shared<FakePermissionProbe>();
    // Installed before the objects below are made, so that they find the fakes and not the real
    // services.
    Platform::install<Defaults>(prefs);
    Platform::install<PermissionProbe>(probe);
    HotKeyCenter center(hotKeys);
    ToolRegistry table;
    Caddow caddow(center, table);
    // The expected keys come from the shared table of default shortcuts, where the entry is called
    // presentDraw, while the registration itself goes by stageDraw.
    const Shortcut draw{DefaultShortcuts::extras().at("presentDraw").keyCode, DefaultShortcuts::held};

    StageKeys::apply(caddow, center);
    EXPECT_FALSE(center.isExtraRegistered("stageDraw"));
    caddow.setOn(ToolID::stage, true);
    // Applied twice on purpose: the call can be repeated at any time and must not hold the same
    // shortcut a second time, which the count below checks.
    StageKeys::apply(caddow, center);
    StageKeys::apply(caddow, center);
    EXPECT_TRUE(center.isExtraRegistered("stageDraw"));
    const auto heldDraw = std::count_if(hotKeys->held.begin(), hotKeys->held.end(),
                                        [&](const auto& h) { return h.second == draw; });
    EXPECT_EQ(heldDraw, 1);
    caddow.setOn(ToolID::stage, false);
    // Switching the tool off does not release the key by itself here. The state is carried over by
    // applying again, and after that nothing is held.
    StageKeys::apply(caddow, center);
    EXPECT_FALSE(center.isExtraRegistered("stageDraw"));
    EXPECT_TRUE(hotKeys->held.empty());
}

// The settings page

TEST_F(StageControllerTest, SettingsPageFollowsTheController)
{
    StageController& s = make();
    // The page works on the controller by reference. Being a local of the case, it is gone before
    // the fixture destroys the controller.
    StageOptions page(s);
    // Keys are written with symbols: the page says which key ⌘ is here.
    auto* legend = page.findChild<QLabel*>(QStringLiteral("keyLegend"));
    ASSERT_TRUE(legend);
    EXPECT_TRUE(legend->text().contains(QStringLiteral("⌘ is the Super key")));
    EXPECT_TRUE(page.openButton()->isEnabled());
    page.openButton()->click();
    EXPECT_TRUE(s.isOpen());
    EXPECT_FALSE(page.openButton()->isEnabled());
    // Closed directly and not through the page, to show that the button follows changes made
    // elsewhere.
    s.close();
    EXPECT_TRUE(page.openButton()->isEnabled());

    // The reset button is enabled only while the arrangement differs from the standard one, so it
    // is disabled again right after it has been used.
    EXPECT_FALSE(page.resetButton()->isEnabled());
    PaletteLayout layout = s.layout();
    layout.tint = StageColor(QStringLiteral("#112233"));
    s.setLayout(layout);
    EXPECT_TRUE(page.resetButton()->isEnabled());
    page.resetButton()->click();
    EXPECT_EQ(s.layout(), PaletteLayout::standard());
    EXPECT_FALSE(page.resetButton()->isEnabled());
    layout = PaletteLayout::standard();
    layout.vertical = false;
    s.setLayout(layout);
    EXPECT_TRUE(page.resetButton()->isEnabled());
    EXPECT_FALSE(page.verticalToggle()->isChecked());

    const auto& rows = page.rows();
    // One row for each palette button. The ends of the list cannot be moved further, so up is
    // disabled in the first row and down in the last.
    ASSERT_EQ(rows.size(), 14);
    EXPECT_FALSE(rows.first().up->isEnabled());
    EXPECT_TRUE(rows.first().down->isEnabled());
    EXPECT_FALSE(rows.last().down->isEnabled());
    EXPECT_EQ(rows.last().button, PaletteLayout::Button::close);
    // The close button cannot be hidden, since that would leave the palette without its own way to
    // close the Stage.
    EXPECT_FALSE(rows.last().shown->isEnabled());
    EXPECT_EQ(rows[1].up->toolTip(), "Move Pen up");
    // Moves the pen from second to first place. The rows are asked for again after the events have
    // run, because the page follows the new arrangement and older rows may no longer match it.
    rows[1].up->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.layout().buttons.first(), PaletteLayout::Button::pen);
    EXPECT_FALSE(page.rows().first().up->isEnabled());
    page.rows()[2].shown->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.layout().hidden.contains(page.rows()[2].button));
}

TEST_F(StageControllerTest, PointerCardShowsAndWritesTheStyle)
{
    StageController& s = make();
    StageOptions page(s);
    // Widgets in a window that is not shown report themselves as not visible, so the checks on the
    // trail row need the page on screen.
    page.show();
    PointerStyle style = s.pointer();
    // The label cuts the fraction, so 18.9 reads 18 pt. The style itself keeps the exact value.
    style.size = 18.9;
    s.setPointer(style);
    EXPECT_EQ(page.pointerSizeLabel()->text(), "18 pt");
    EXPECT_EQ(page.trailLabel()->text(), "0.6 s");
    EXPECT_TRUE(page.trailRow()->isVisible());
    page.trailToggle()->click();
    EXPECT_FALSE(s.pointer().trail);
    EXPECT_FALSE(page.trailRow()->isVisible());
    // Switching the trail off hides its row but keeps the length, so switching it on again brings
    // back the old setting.
    EXPECT_EQ(s.pointer().trailSeconds, 0.6);
    // Changing the index from code does not emit the signal for a choice made by the user, so that
    // signal is sent by hand.
    page.shapePicker()->setCurrentIndex(2);
    emit page.shapePicker()->activated(2);
    EXPECT_EQ(s.pointer().shape, PointerStyle::Shape::arrow);
    page.edgePicker()->segment(1)->click();
    EXPECT_FALSE(s.pointer().soft);
    EXPECT_EQ(prefs->object().value("stage.pointer").toObject().value("shape").toString(), "arrow");
}

// The palette's size and the pointer's edge are segmented pickers: every choice shown at once,
// one button each, the chosen one pressed, following changes made elsewhere.
TEST_F(StageControllerTest, SizeAndEdgeShowEveryChoiceAtOnce)
{
    StageController& s = make();
    StageOptions page(s);
    page.show();
    // Finds a choice by its text among the visible buttons that can be checked. A choice tucked
    // away in a closed menu would not be found, and that is the point of the case.
    const auto segment = [&](const QString& title) -> QAbstractButton* {
        for (QAbstractButton* b : page.findChildren<QAbstractButton*>())
            if (b->text() == title && b->isVisible() && b->isCheckable()) return b;
        return nullptr;
    };
    QAbstractButton* small = segment(QStringLiteral("Small"));
    QAbstractButton* medium = segment(QStringLiteral("Medium"));
    QAbstractButton* large = segment(QStringLiteral("Large"));
    ASSERT_TRUE(small && medium && large);
    // A shared parent shows that the choices belong to one picker and are not separate buttons,
    // and its width is fixed at 260.
    EXPECT_EQ(small->parentWidget(), large->parentWidget()) << "one picker";
    EXPECT_EQ(small->parentWidget()->width(), 260);
    EXPECT_TRUE(medium->isChecked());
    large->click();
    EXPECT_EQ(s.layout().size, PaletteLayout::Size::large);
    EXPECT_TRUE(large->isChecked());
    EXPECT_FALSE(medium->isChecked());
    // The palette's context menu sets the size elsewhere.
    PaletteLayout layout = s.layout();
    layout.size = PaletteLayout::Size::small;
    s.setLayout(layout);
    EXPECT_TRUE(small->isChecked());
    EXPECT_FALSE(large->isChecked());

    QAbstractButton* soft = segment(QStringLiteral("Soft glow"));
    QAbstractButton* sharp = segment(QStringLiteral("Sharp"));
    ASSERT_TRUE(soft && sharp);
    EXPECT_EQ(soft->parentWidget()->width(), 260);
    EXPECT_TRUE(soft->isChecked());
    sharp->click();
    EXPECT_FALSE(s.pointer().soft);
    EXPECT_FALSE(soft->isChecked());
    PointerStyle style = s.pointer();
    style.soft = true;
    // The change is made on the controller, and the picker has to follow it without a click.
    s.setPointer(style);
    EXPECT_TRUE(soft->isChecked());
}

TEST_F(StageControllerTest, StampsCardAddsListsAndExplains)
{
    StageController& s = make();
    StageOptions page(s);
    page.show();
    // With no added stamps the list stays hidden, as does the format help until it is asked for.
    EXPECT_FALSE(page.addedList()->isVisible());
    EXPECT_FALSE(page.formatHelp()->isVisible());
    page.formatButton()->click();
    EXPECT_TRUE(page.formatHelp()->isVisible());
    EXPECT_EQ(page.formatButton()->text(), "Hide the Pack Format");
    EXPECT_TRUE(page.formatHelp()->text().startsWith(
        "A stamp pack is a folder named <Name>.stagestamps with stamps.json and the pictures:\n\n{\n"));
    EXPECT_TRUE(
        page.formatHelp()->text().endsWith("Other keys are ignored, so later versions can add to it."));

    const fs::path outside = fs::path(home.path().toStdString()) / "outside";
    fs::create_directories(outside);
    {
        // The block closes the file before the page reads it, so the text is on disk by then.
        QFile f(QString::fromStdString((outside / "photo.jpg").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    page.addChosen(outside / "photo.jpg", false);
    EXPECT_EQ(page.problem(), std::optional<QString>("Stamps can be PNG, SVG or PDF pictures."));
    EXPECT_TRUE(page.problemLabel()->isVisible());

    QImage image(12, 12, QImage::Format_ARGB32);
    // A real picture this time, drawn and saved as PNG, so it passes where the file before it was
    // refused.
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((outside / "Star.png").string())));
    const int before = int(library->all().size());
    page.addChosen(outside / "Star.png", false);
    // A successful addition also clears the message left by the failed one.
    EXPECT_EQ(page.problem(), std::nullopt);
    EXPECT_FALSE(page.problemLabel()->isVisible());
    // Compared with the count taken before, because the library already comes with stamps of its
    // own.
    EXPECT_EQ(int(library->all().size()), before + 1);
    EXPECT_TRUE(page.addedList()->isVisible());
    const auto labels = page.addedList()->findChildren<QLabel*>();
    const bool yours =
        std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "your picture"; });
    EXPECT_TRUE(yours);
}
} // namespace
