// The Stage on a real X server: a private Xvfb with openbox, the app's own Linux backends, and
// input sent through XTest as a user's. Xvfb offers Qt one monitor only (its RandR has a single
// output and refuses added monitors), so the per-monitor overlays are covered on the offscreen
// desktop of two monitors (AppStageSurfaceTests). The overlays' pixels are read off the screen
// twice, on plain openbox and with xcompmgr blending: the Stage's, the zones' and the spotlight's.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Journal/JournalView.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/MouseTools/MouseOverlays.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestPeer.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/RemoteTape.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Zones/ZoneOverlay.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingNet/StageServer.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"
#include "tests/Kettlewing/Journal/JournalFixture.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/ForeignWindow.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

DesktopBeforeMain& privateX()
{
    static DesktopBeforeMain x;
    return x;
}

const bool startedBeforeMain = (privateX(), true);

constexpr uint8_t controlKey = 37, altKey = 64, superKey = 133, dKey = 40, zKey = 52, escapeKey = 9;

// Input through XTest, flushed and waited for by the server.
class Input : public XTestHands {
public:
    Input() : XTestHands(privateX().server.display()) {}

    void key(uint8_t type, uint8_t code) { send(type, code, 0, 0); }
    void tap(std::initializer_list<uint8_t> codes)
    {
        for (uint8_t c : codes)
            key(XCB_KEY_PRESS, c);
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
            key(XCB_KEY_RELEASE, *it);
    }
    void click(QPoint at)
    {
        moveTo(at);
        button(true);
        button(false);
    }
    void drag(QPoint from, QPoint to, int steps = 12) { XTestHands::drag(from, to, steps); }
};

QColor screenPixel(QPoint at)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : QColor(shot.pixel(0, 0));
}

bool reddish(const QColor& c)
{
    return c.red() > 180 && c.green() < 120 && c.blue() < 120;
}

// Within a JPEG's error of `want` in every channel.
bool near(const QColor& c, const QColor& want, int tolerance = 24)
{
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
           std::abs(c.blue() - want.blue()) <= tolerance;
}

// A guest's connection that keeps the stills it is sent.
class StillGuest : public GuestPeer {
public:
    std::optional<qint64> number;
    QStringList stills;

    std::optional<qint64> guest() const override { return number; }
    void setGuest(qint64 n) override { number = n; }
    bool isRemote() const override { return false; }
    void setRemote(bool) override {}
    void send(const QByteArray& json) override
    {
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        if (o.value(QLatin1String("type")).toString() == QLatin1String("screen"))
            stills << o.value(QLatin1String("jpeg")).toString();
    }
    void sendAndClose(const HostMessage&) override {}
    void close() override {}
};

// A guest server on loopback, on ports the system picks.
StageServer* loopbackServer(QObject* parent)
{
    StageServer::Config config;
    config.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    config.pagePort = 0;
    config.livePort = 0;
    return new StageServer(config, parent);
}

class StageE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!privateX().why.empty()) return;
        Platform::installLinuxBackends();
        caddow = new Caddow(HotKeyCenter::shared(), ToolRegistry::shared());
        caddow->setOn(ToolID::stage, true);
    }
    void SetUp() override
    {
        if (!privateX().why.empty()) KW_UNAVAILABLE() << privateX().why;
        if (QStandardPaths::findExecutable("xterm").isEmpty() ||
            QStandardPaths::findExecutable("wmctrl").isEmpty())
            GTEST_FAIL() << "xterm and wmctrl are installed with the project's packages";
        StageController::shared().close();
        StageController::shared().setPin(false);
        StageController::shared().setTool(StageTool::pen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void TearDown() override
    {
        StageController::shared().close();
        if (xterm) {
            xterm->kill();
            xterm->waitForFinished(3000);
            delete xterm;
            xterm = nullptr;
        }
    }

    // An xterm at a known place; answers its window once the window manager lists it.
    std::optional<DesktopWindow> startXterm(QPoint at)
    {
        xterm = new QProcess;
        xterm->start(QStringLiteral("xterm"),
                     {QStringLiteral("-geometry"), QStringLiteral("60x20+%1+%2").arg(at.x()).arg(at.y()),
                      QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("60")});
        if (!xterm->waitForStarted(5000)) return std::nullopt;
        std::optional<DesktopWindow> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const DesktopWindow& w : Platform::get<RunningApps>().windows())
                    if (w.pid == xterm->processId()) found = w;
                return found.has_value();
            },
            10000);
        return found;
    }

    // A stroke drawn with pinning on over a new xterm (started at `at`, or `existing`) is pinned to
    // it, and follows it on the screen as the window manager moves it.
    void expectAPinToFollowItsWindow(QPoint at, const DesktopWindow* existing = nullptr)
    {
        const auto window = existing ? std::optional(*existing) : startXterm(at);
        ASSERT_TRUE(window.has_value()) << "xterm never showed";
        StageController& stage = StageController::shared();
        stage.open();
        stage.setPin(true);
        stage.setTool(StageTool::pen);
        stage.setDrawing(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
        QTest::qWait(100);
        const QPoint inside = window->frame.topLeft().toPoint() + QPoint(60, 60);
        const qsizetype marks = stage.board().marks.size();
        Input input;
        input.drag(inside, inside + QPoint(80, 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == marks + 1; }, 5000));
        ASSERT_EQ(stage.board().marks.last().anchor, StageAnchor::windowID(window->id));
        const QPointF drawn = stage.visibleMarks().last().ink()->points.first();
        // wmctrl returns before the window manager has moved the window.
        QPointF before = window->frame.topLeft();
        for (const QPoint to : {QPoint(500, 300), QPoint(300, 420)}) {
            QProcess::execute(QStringLiteral("wmctrl"),
                              {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window->id),
                               QStringLiteral("-e"),
                               QStringLiteral("0,%1,%2,-1,-1").arg(to.x()).arg(to.y())});
            // No mark is added meanwhile: only the window's move can move the pinned one.
            std::optional<QRectF> frame;
            const auto first = [&] { return stage.visibleMarks().last().ink()->points.first(); };
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    frame = Platform::get<RunningApps>().windowFrame(window->id);
                    return frame && frame->topLeft() != before &&
                           first() == drawn - window->frame.topLeft() + frame->topLeft();
                },
                5000))
                << "the pinned stroke stayed at " << first().x() << ", " << first().y();
            before = frame->topLeft();
            const QPoint drawnAt = (first() + QPointF(40, 10)).toPoint();
            EXPECT_TRUE(QTest::qWaitFor([&] { return reddish(screenPixel(drawnAt)); }, 5000))
                << "not drawn where its window is: " << qPrintable(screenPixel(drawnAt).name());
        }
    }

    static inline Caddow* caddow = nullptr;
    QProcess* xterm = nullptr;
};

// A phone's connection to the remote.
class Phone : public GuestPeer {
public:
    std::optional<qint64> number;
    bool remote = false;
    std::optional<qint64> guest() const override { return number; }
    void setGuest(qint64 n) override { number = n; }
    bool isRemote() const override { return remote; }
    void setRemote(bool r) override { remote = r; }
    void send(const QByteArray&) override {}
    void sendAndClose(const HostMessage&) override {}
    void close() override {}
};

TEST_F(StageE2E, TheDrawKeyOpensTheStageAndADragLeavesAMark)
{
    StageController& stage = StageController::shared();
    Input input;
    input.tap({controlKey, altKey, superKey, dKey});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.isOpen() && stage.drawing(); }, 5000));
    ASSERT_FALSE(stage.overlays().isEmpty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);

    input.drag({600, 400}, {800, 460});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000));
    const StageMark mark = stage.board().marks.first();
    ASSERT_TRUE(mark.isInk());
    EXPECT_EQ(mark.ink()->points.first(), QPointF(600, 400));
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return reddish(screenPixel({700, 430}));
        },
        5000))
        << qPrintable(screenPixel({700, 430}).name());

    // Ctrl+Z takes back the last mark.
    input.drag({600, 550}, {800, 600});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 5000));
    input.tap({controlKey, zKey});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000))
        << "Ctrl+Z undid nothing";

    // The key again lets clicks through; the marks stay.
    input.tap({controlKey, altKey, superKey, dKey});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.drawing(); }, 5000));
    EXPECT_TRUE(stage.isOpen());
    EXPECT_EQ(stage.board().marks.size(), 1);
}

TEST_F(StageE2E, AMarkPinnedToAWindowMovesWithIt)
{
    const auto window = startXterm({100, 100});
    ASSERT_TRUE(window.has_value()) << "xterm never showed";
    StageController& stage = StageController::shared();
    stage.open();
    stage.setPin(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);
    const QPoint inside = window->frame.topLeft().toPoint() + QPoint(60, 60);
    Input input;
    input.drag(inside, inside + QPoint(80, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000));
    ASSERT_EQ(stage.board().marks.first().anchor, StageAnchor::windowID(window->id));
    // Without a compositor the overlay is shaped to its marks: the window shows around them.
    const QPoint blank = inside + QPoint(20, 80);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenPixel(blank).lightness() > 200; }, 5000))
        << qPrintable(screenPixel(blank).name());
    const QPointF before = stage.visibleMarks().first().ink()->points.first();

    QProcess::execute(QStringLiteral("wmctrl"),
                      {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window->id),
                       QStringLiteral("-e"), QStringLiteral("0,500,300,-1,-1")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto marks = stage.visibleMarks();
            return !marks.isEmpty() && marks.first().ink()->points.first() != before;
        },
        5000));
    const auto frame = Platform::get<RunningApps>().windowFrame(window->id);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(stage.visibleMarks().first().ink()->points.first(),
              before - window->frame.topLeft() + frame->topLeft());
    const QPoint drawnAt = (stage.visibleMarks().first().ink()->points.first() + QPointF(40, 10)).toPoint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reddish(screenPixel(drawnAt)); }, 5000))
        << qPrintable(screenPixel(drawnAt).name());
}

// A guest room on loopback over the Stage, and the phone remote beside it.
struct RemoteAndGuests {
    GuestRoom room;
    StageRemote remote;
    Phone phone;

    static GuestRoom::Services services(RemoteAndGuests* self)
    {
        GuestRoom::Services s;
        s.stage = &GuestStage::forController();
        s.defaults = std::make_shared<MemoryDefaults>();
        s.grab = std::make_shared<XcbScreenGrab>(privateX().server.display());
        s.server = loopbackServer;
        s.remoteIsOpen = [self] { return self->remote.isOpen(); };
        return s;
    }
    RemoteAndGuests() : room(services(this)), remote(room, GuestStage::forController(), RemoteTape::none())
    {
        remote.open();
        remote.receive(RemoteMessage{RemoteMessage::Hello{remote.token()}}, &phone);
    }
    ~RemoteAndGuests()
    {
        room.close();
        remote.close();
    }
    void press(RemoteCommand command) { remote.receive(RemoteMessage{command}, &phone); }
};

// After the phone remote set pin, opening Stage for it, and closed Stage again.
TEST_F(StageE2E, APinFollowsANewWindowAfterTheRemoteSetPinAndClosedStage)
{
    StageController& stage = StageController::shared();
    RemoteAndGuests session;
    session.press(RemoteCommand::pin);
    ASSERT_TRUE(stage.isOpen()) << "a command opens Stage first";
    ASSERT_TRUE(stage.pin());
    session.press(RemoteCommand::open);
    ASSERT_FALSE(stage.isOpen()) << "the remote's Open closes the open Stage";
    expectAPinToFollowItsWindow({100, 100});
}

// After a guest's strokes were read by the handwriting check and the invite ended.
TEST_F(StageE2E, APinFollowsANewWindowAfterAGuestsStrokesWereRead)
{
    StageController& stage = StageController::shared();
    {
        RemoteAndGuests session;
        session.room.setPreview(false);
        session.room.open();
        ASSERT_TRUE(session.room.isOpen()) << qPrintable(session.room.problem().value_or(QString()));
        StillGuest guest;
        session.room.receive(GuestMessage{GuestMessage::Hello{QStringLiteral("Ada"), session.room.token()}},
                             &guest);
        ASSERT_TRUE(guest.number);
        session.room.approve(*guest.number);
        for (double y : {0.4, 0.5})
            session.room.receive(GuestMessage{GuestMessage::Stroke{InkStroke::Kind::pen,
                                                                   {{0.1, y}, {0.3, y}, {0.5, y + 0.05}}}},
                                 &guest);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.room.pendingChecks() == 0; }, 25000));
        EXPECT_EQ(stage.board().marks.size(), 2) << "read as nothing: on Stage";
        stage.close();
    }
    expectAPinToFollowItsWindow({100, 100});
}

// The X server gives a gone client's window numbers to the next client: a new xterm gets the number
// of one closed a moment before. Both happen before the app reads its window events (busy
// meanwhile); the stroke pinned on the new one follows it all the same.
TEST_F(StageE2E, APinFollowsANewWindowThatTookTheNumberOfOneClosedMeanwhile)
{
    StageController& stage = StageController::shared();
    // Another tool's watch (Reopen's) keeps the shared one going all along.
    const std::shared_ptr<void> otherTool = Platform::get<RunningApps>().watchWindows({});
    ASSERT_TRUE(otherTool);
    const auto first = startXterm({100, 100});
    ASSERT_TRUE(first.has_value()) << "xterm never showed";
    stage.open();
    stage.setPin(true);
    InkStroke ink;
    ink.color = StageColor::raw(QStringLiteral("#E01E1E"));
    ink.width = 6;
    ink.points = {first->frame.topLeft() + QPointF(60, 60), first->frame.topLeft() + QPointF(140, 80)};
    stage.add(StageMark::make(ink));
    ASSERT_EQ(stage.board().marks.first().anchor, StageAnchor::windowID(first->id))
        << "the pin's watch is on";
    QCoreApplication::processEvents();

    // From here no event is handled until the new xterm is listed.
    xterm->kill();
    xterm->waitForFinished(3000);
    delete xterm;
    xterm = new QProcess;
    xterm->start(QStringLiteral("xterm"),
                 {QStringLiteral("-geometry"), QStringLiteral("60x20+150+120"), QStringLiteral("-e"),
                  QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(xterm->waitForStarted(5000));
    std::optional<DesktopWindow> second;
    QDeadlineTimer deadline(10000);
    while (!second && !deadline.hasExpired()) {
        for (const DesktopWindow& w : Platform::get<RunningApps>().windows())
            if (w.pid == xterm->processId()) second = w;
        if (!second) QThread::msleep(20);
    }
    ASSERT_TRUE(second.has_value()) << "the new xterm never showed";
    ASSERT_EQ(second->id, first->id) << "the X server gave the new xterm other numbers";

    stage.clear();
    expectAPinToFollowItsWindow({}, &*second);
}

TEST_F(StageE2E, PassingThroughLetsClicksAndEscReachTheAppUnderneath)
{
    const auto window = startXterm({200, 150});
    ASSERT_TRUE(window.has_value()) << "xterm never showed";
    StageController& stage = StageController::shared();
    stage.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    stage.setDrawing(false);
    QTest::qWait(100);
    Input input;
    input.click(window->frame.center().toPoint());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto focused = Platform::get<RunningApps>().focusedWindow();
            return focused && focused->id == window->id;
        },
        5000));
    input.tap({escapeKey});
    QTest::qWait(200);
    EXPECT_TRUE(stage.isOpen());
    EXPECT_TRUE(stage.board().isEmpty());
    // Esc while drawing goes to the overlay: back to passing through.
    stage.setDrawing(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != nullptr; }, 5000));
    input.tap({escapeKey});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stage.drawing(); }, 5000));
}

// The File Journal window opens with the keys in its search field; Ctrl+Z still reaches Undo Latest.
class JournalOnX : public JournalFixture {
protected:
    void SetUp() override
    {
        if (!privateX().why.empty()) KW_UNAVAILABLE() << privateX().why;
        JournalFixture::SetUp();
    }
};

TEST_F(JournalOnX, CtrlZUndoesTheNewestAsSoonAsTheWindowOpens)
{
    put(home / "Documents" / "a.txt", "mine");
    fs::rename(home / "Documents" / "a.txt", home / "Desktop" / "a.txt");
    const auto entry = JournalEntry::make(clock->now() - referenceDateOffset, JournalEntry::Kind::moved,
                                          (home / "Documents/a.txt").native(),
                                          (home / "Desktop/a.txt").native(), false, 0, 0);
    put(support / "file-journal.json", JournalFile::encode({entry}).toStdString());
    auto tool = make();
    JournalView view(*tool);
    view.resize(780, 560);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    Input input;
    input.tap({controlKey, zKey});
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool->entries()[0].undone; }, 5000))
        << "Ctrl+Z did not reach Undo Latest";
    EXPECT_EQ(read(home / "Documents" / "a.txt"), "mine");
}

// A guest's still is taken by the app's own capture of the display: the Stage overlay with its
// marks stays in it, and the Guests panel, the palette and the pointer never show, the window
// beneath them standing in the still where they are on the screen.
TEST_F(StageE2E, AGuestsStillKeepsTheOverlayButNeverThePanelOrThePointer)
{
    const QColor beneath(40, 150, 210);
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    GuestRoom::Services s;
    s.stage = &GuestStage::forController();
    s.defaults = std::make_shared<MemoryDefaults>();
    s.grab = std::make_shared<XcbScreenGrab>(privateX().server.display());
    s.server = loopbackServer;
    GuestRoom room(std::move(s));
    room.open();
    ASSERT_TRUE(room.isOpen()) << qPrintable(room.problem().value_or(QString()));
    ASSERT_TRUE(room.showsScreen());
    StageController& stage = StageController::shared();
    ASSERT_TRUE(stage.isOpen()) << "the invite opens Stage";
    stage.setDrawing(false);
    InkStroke ink;
    ink.color = StageColor::raw(QStringLiteral("#E01E1E"));
    ink.width = 24;
    ink.points = {{200, 600}, {500, 600}};
    stage.add(StageMark::make(ink));
    room.openPanel();
    QWidget* panel = room.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect panelFrame = panel->frameGeometry();
    ASSERT_FALSE(panelFrame.intersects(QRect(180, 570, 340, 60))) << "the panel must not hide the mark";
    const QPoint pointerAt(640, 300);
    ASSERT_FALSE(panelFrame.contains(pointerAt));
    Input input;
    input.moveTo(pointerAt);

    // On the screen: the mark and the panel.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return reddish(screenPixel({350, 600}));
        },
        5000))
        << qPrintable(screenPixel({350, 600}).name());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !near(screenPixel(panelFrame.center()), beneath, 0); }, 5000))
        << "the panel shows on the screen";

    StillGuest guest;
    room.receive(GuestMessage{GuestMessage::Hello{QStringLiteral("Ada"), room.token()}}, &guest);
    ASSERT_TRUE(guest.number);
    room.approve(*guest.number); // sends a still at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guest.stills.isEmpty(); }, 10000)) << "no still came";
    const QImage still = QImage::fromData(QByteArray::fromBase64(guest.stills.first().toLatin1()), "JPEG");
    ASSERT_EQ(still.size(), QSize(960, 600));
    const auto at = [&](QPoint p) { return still.pixelColor(p * 0.75); };

    EXPECT_TRUE(reddish(at({350, 600}))) << "the overlay's mark: " << qPrintable(at({350, 600}).name());
    EXPECT_TRUE(near(at({350, 650}), beneath)) << "around the mark: " << qPrintable(at({350, 650}).name());
    // Every pixel of the panel's frame, a little inside its edge, is the window beneath.
    for (int y = panelFrame.top() + 4; y < panelFrame.bottom() - 4; y += 4)
        for (int x = panelFrame.left() + 4; x < panelFrame.right() - 4; x += 4)
            ASSERT_TRUE(near(at({x, y}), beneath))
                << "the panel shows at " << x << ", " << y << ": " << qPrintable(at({x, y}).name());
    if (StagePalette* palette = stage.palette(); palette && palette->isVisible()) {
        const QPoint centre = palette->frameGeometry().center();
        EXPECT_TRUE(near(at(centre), beneath)) << "the palette shows: " << qPrintable(at(centre).name());
    }
    for (int y = pointerAt.y() - 4; y < pointerAt.y() + 28; y += 2)
        for (int x = pointerAt.x() - 4; x < pointerAt.x() + 28; x += 2)
            ASSERT_TRUE(near(at({x, y}), beneath))
                << "the pointer shows at " << x << ", " << y << ": " << qPrintable(at({x, y}).name());

    // The capture puts the panel back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !near(screenPixel(panelFrame.center()), beneath, 0); }, 5000));
    room.close();
}

TEST_F(StageE2E, ThePalettesButtonsChangeTheTool)
{
    StageController& stage = StageController::shared();
    stage.open();
    StagePalette* palette = stage.palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    QTest::qWait(100);
    Input input;
    const auto centre = [&](PaletteLayout::Button b) {
        const QWidget* w = palette->buttonFor(b);
        return w->mapToGlobal(w->rect().center());
    };
    input.click(centre(PaletteLayout::Button::eraser));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.tool() == StageTool::eraser; }, 5000));
    input.click(centre(PaletteLayout::Button::highlighter));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.tool() == StageTool::highlighter; }, 5000));
    input.click(centre(PaletteLayout::Button::pointer));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return stage.tool() == StageTool::pointer && !stage.drawing(); }, 5000));
    input.click(centre(PaletteLayout::Button::close));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stage.isOpen(); }, 5000));
}

// The average colour of a patch of the screen: a stipple and a blend of the same opacity come out
// alike.
QColor screenPatch(const QRect& area)
{
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    if (shot.isNull()) return {};
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    const double n = double(shot.width()) * shot.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Each case once on plain openbox and once with xcompmgr blending the windows.
class OverlaysOnScreen : public StageE2E, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StageE2E::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!GetParam()) return;
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            GTEST_FAIL() << "xcompmgr is installed with the project's packages";
        compositor = privateX().server.spawn({"xcompmgr"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return compositorRuns(); }, 10000)) << "xcompmgr never took over";
    }
    void TearDown() override
    {
        StageE2E::TearDown();
        if (compositor > 0) {
            ::kill(compositor, SIGTERM);
            ::waitpid(compositor, nullptr, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !compositorRuns(); }, 5000));
        }
    }
    static bool compositorRuns() { return X11Compositing(privateX().server.display()).active(); }

    pid_t compositor = -1;
    const QColor beneath{40, 150, 210};
};

INSTANTIATE_TEST_SUITE_P(Desktops, OverlaysOnScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "xcompmgr" : "plainOpenbox");
                         });

TEST_P(OverlaysOnScreen, AHighlighterStrokeTintsWhatItCrosses)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    StageController& stage = StageController::shared();
    stage.open();
    stage.setTool(StageTool::highlighter);
    stage.setColor(StageColor(QStringLiteral("#FFD60A")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    ASSERT_EQ(stage.overlays().first()->isShaped(), !GetParam());
    QTest::qWait(100);
    Input input;
    input.drag({300, 500}, {900, 500});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000));
    // Over the blue: yellow at 0.35, the blue still showing through.
    const QRect band(560, 496, 16, 8);
    const auto tinted = [&] {
        const QColor c = screenPatch(band);
        return c.red() > beneath.red() + 40 && c.blue() < beneath.blue() - 40 && c.blue() > 80;
    };
    EXPECT_TRUE(QTest::qWaitFor(tinted, 5000)) << qPrintable(screenPatch(band).name());
    EXPECT_TRUE(near(screenPatch({560, 540, 16, 8}), beneath, 2)) << "beside the stroke";
    // Cleared, the desktop shows bare; the clear undone, the stroke shows as it did.
    stage.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPatch(band), beneath, 2); }, 5000))
        << qPrintable(screenPatch(band).name());
    stage.undo();
    EXPECT_TRUE(QTest::qWaitFor(tinted, 5000)) << qPrintable(screenPatch(band).name());
    EXPECT_TRUE(near(screenPatch({560, 540, 16, 8}), beneath, 2)) << "beside the stroke";
}

// The eraser on the screen: a mark apart from the others, and one at the edge of a crowd of
// marks, taken away leave the desktop bare where they were (a shaped board must let go of their
// pixels, a blended one clear them).
TEST_P(OverlaysOnScreen, ErasingALoneMarkBaresTheDesktop)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    StageController& stage = StageController::shared();
    stage.open();
    stage.setTool(StageTool::pen);
    stage.setColor(StageColor(QStringLiteral("#FF3B30")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);
    Input input;
    for (int i = 0; i < 40; ++i) {
        const QPoint at(200 + (i % 8) * 9, 300 + (i / 8) * 7);
        input.drag(at, at + QPoint(12, 2), 3);
    }
    const QPoint lone(700, 500);
    input.drag(lone - QPoint(6, 0), lone + QPoint(6, 2), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 41; }, 5000))
        << stage.board().marks.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reddish(screenPixel(lone)); }, 5000))
        << qPrintable(screenPixel(lone).name());
    stage.setTool(StageTool::eraser);
    QTest::qWait(100);
    input.click(lone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 40; }, 5000))
        << stage.board().marks.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(lone), beneath, 2); }, 5000))
        << qPrintable(screenPixel(lone).name());
    // The crowd's last mark, whose right end nothing else covers.
    const QPoint last(200 + 7 * 9 + 6, 300 + 4 * 7 + 1), end = last + QPoint(6, 0);
    ASSERT_TRUE(reddish(screenPixel(end))) << qPrintable(screenPixel(end).name());
    input.click(last);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 39; }, 5000))
        << stage.board().marks.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(end), beneath, 2); }, 5000))
        << qPrintable(screenPixel(end).name());
    // A mark under a newer one, clicked just left of it where no newer mark reaches: its own
    // part bares, the newer mark over its end stays whole.
    const QPoint under(200, 328), own = under + QPoint(4, 1), covered = under + QPoint(11, 1);
    ASSERT_TRUE(reddish(screenPixel(own)) && reddish(screenPixel(covered)));
    auto startsThere = [&] {
        return std::count_if(
            stage.board().marks.cbegin(), stage.board().marks.cend(),
            [&](const StageMark& m) { return m.ink() && m.ink()->points.first() == QPointF(under); });
    };
    ASSERT_EQ(startsThere(), 1);
    input.click(under - QPoint(4, -1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 38; }, 5000))
        << stage.board().marks.size();
    EXPECT_EQ(startsThere(), 0) << "another mark was erased";
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(own), beneath, 2); }, 5000))
        << qPrintable(screenPixel(own).name());
    EXPECT_TRUE(reddish(screenPixel(covered))) << qPrintable(screenPixel(covered).name());
}

TEST_P(OverlaysOnScreen, AGuestsPointerIsASoftDotWithItsNameAboveRight)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    GuestRoom::Services s;
    s.stage = &GuestStage::forController();
    s.defaults = std::make_shared<MemoryDefaults>();
    s.server = loopbackServer;
    GuestRoom room(std::move(s));
    room.open();
    ASSERT_TRUE(room.isOpen()) << qPrintable(room.problem().value_or(QString()));
    StageController& stage = StageController::shared();
    ASSERT_TRUE(stage.isOpen());
    stage.setDrawing(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    StillGuest guest;
    room.receive(GuestMessage{GuestMessage::Hello{QStringLiteral("Ada"), room.token()}}, &guest);
    ASSERT_TRUE(guest.number);
    room.approve(*guest.number);
    const QColor dot = StageDraw::color(GuestRules::color(*guest.number));
    const QPoint at(640, 200);
    room.receive(GuestMessage{GuestMessage::Pointer{QPointF(0.5, 0.25)}}, &guest);
    ASSERT_EQ(room.livePointers().size(), 1);
    ASSERT_EQ(room.livePointers().first().at, QPointF(at));
    // The inner disc: white at 0.7 over the guest's colour; the ring around it the colour.
    const QColor disc(int(0.3 * dot.red() + 0.7 * 255), int(0.3 * dot.green() + 0.7 * 255),
                      int(0.3 * dot.blue() + 0.7 * 255));
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(at), disc, 30); }, 5000))
        << qPrintable(screenPixel(at).name()) << " for " << qPrintable(disc.name());
    EXPECT_TRUE(near(screenPixel(at + QPoint(5, 0)), dot, 30))
        << qPrintable(screenPixel(at + QPoint(5, 0)).name());
    // The glow tints the desktop around the dot: stippled rows on a shaped overlay, a blend on
    // a blended one.
    // Its share of the way from the desktop to the colour, in blue (where they differ most):
    // about a quarter there.
    const QColor glow = screenPatch({at.x() + 10, at.y(), 2, 8});
    const double share = double(glow.blue() - beneath.blue()) / (dot.blue() - beneath.blue());
    EXPECT_TRUE(share > 0.1 && share < 0.5) << share << " " << qPrintable(glow.name());
    // Past the glow, on the point's own row and below it, nothing: the name's plate ends above it
    // in any font.
    EXPECT_TRUE(near(screenPatch({at.x() + 26, at.y(), 2, 8}), beneath, 2)) << "past the glow";
    // The name's plate, left of the text, which starts 14 right of the point and 22 above it, or
    // higher where the font's line is taller; nothing below.
    EXPECT_TRUE(near(screenPixel(at + QPoint(11, -14)), dot, 30))
        << qPrintable(screenPixel(at + QPoint(11, -14)).name());
    EXPECT_TRUE(near(screenPatch({at.x() + 18, at.y() + 12, 20, 8}), beneath, 2)) << "below right";
    // Its lower edge just above the point's row, under a name without descenders.
    EXPECT_TRUE(near(screenPixel(at + QPoint(26, -3)), dot, 30))
        << qPrintable(screenPixel(at + QPoint(26, -3)).name());
    room.close();
}

// The laser's trail fades away all along the way the pointer went, not only near where it
// stopped.
TEST_P(OverlaysOnScreen, TheLasersTrailFadesAwayAllAlongItsWay)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    StageController& stage = StageController::shared();
    stage.open();
    stage.setTool(StageTool::pointer);
    PointerStyle style;
    style.color = StageColor(QStringLiteral("#E5484D"));
    style.trail = true;
    style.trailSeconds = 0.6;
    stage.setPointer(style);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    Input input;
    const QPoint from(200, 400), to(1000, 400);
    input.moveTo(from);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.pointerAt() == QPointF(from); }, 5000));
    for (int i = 1; i <= 20; ++i) {
        input.moveTo(from + (to - from) * i / 20);
        QTest::qWait(15);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.pointerAt() == QPointF(to); }, 5000));
    // The dot stays where the pointer is; the trail behind it is gone once it has faded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !near(screenPixel(to), beneath, 30); }, 5000))
        << qPrintable(screenPixel(to).name());
    for (const int x : {240, 400, 600, 800, 900}) {
        const QRect patch(x - 4, 396, 8, 8);
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPatch(patch), beneath, 2); }, 5000))
            << "at " << x << ": " << qPrintable(screenPatch(patch).name());
    }
}

TEST_P(OverlaysOnScreen, ThePaletteDraggedByItsEdgeMovesAndDrawsNothing)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    StageController& stage = StageController::shared();
    stage.open();
    ASSERT_TRUE(stage.drawing());
    StagePalette* palette = stage.palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);
    const QPoint before = palette->pos();
    const QPoint edge = palette->frameGeometry().topLeft() + QPoint(palette->width() / 2, 2);
    Input input;
    input.drag(edge, edge + QPoint(300, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->pos() == before + QPoint(300, 60); }, 5000))
        << palette->pos().x() << ", " << palette->pos().y();
    EXPECT_TRUE(stage.board().marks.isEmpty());
    // On the screen: the palette where it went, the desktop where it was.
    const QPoint middle = palette->frameGeometry().center();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !near(screenPixel(middle), beneath, 8); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return near(screenPixel(middle - QPoint(300, 60)), beneath, 2); }, 5000))
        << qPrintable(screenPixel(middle - QPoint(300, 60)).name());
}

TEST_P(OverlaysOnScreen, TheZonesOverlayLeavesTheWindowBeneathVisible)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    ZoneOverlay overlay(QRectF(0, 0, 1280, 800));
    const auto zones = ZoneLayout::builtIn()[2].zones(QRectF(0, 0, 1280, 800));
    static_cast<ZoneOverlayPanel&>(overlay).show(zones, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    // An unlit zone, away from its number: the blue, a little dimmed.
    const QRect inside = QRectF(zones[2].left() + 40, zones[2].top() + 40, 16, 16).toRect();
    const auto dimmed = [&] {
        const QColor c = screenPatch(inside);
        return c.blue() > beneath.blue() * 0.7 && c.blue() < beneath.blue() * 0.95 &&
               c.green() > beneath.green() * 0.7;
    };
    EXPECT_TRUE(QTest::qWaitFor(dimmed, 5000)) << qPrintable(screenPatch(inside).name());
    // Its outline shows.
    const QRect edge = QRectF(zones[2].left() + 200, zones[2].top() + 3, 16, 1).toRect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenPatch(edge).red() > beneath.red() + 60; }, 5000))
        << qPrintable(screenPatch(edge).name());
}

TEST_P(OverlaysOnScreen, TheSpotlightDimsTheDesktopAroundThePointer)
{
    ForeignWindow backdrop(privateX().server.display(), QRect(0, 0, 1280, 800), beneath);
    Input input;
    input.moveTo({640, 400});
    QTest::qWait(50);
    MouseTools::shared().findPointer();
    ASSERT_FALSE(MouseTools::shared().spotlights().isEmpty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MouseTools::shared().spotlights().first()));
    // The dimming at 0.6: four tenths of the blue, never black.
    const QRect around(640, 620, 16, 16);
    const auto dimmed = [&] {
        const QColor c = screenPatch(around);
        return std::abs(c.blue() - beneath.blue() * 4 / 10) <= 16 &&
               std::abs(c.green() - beneath.green() * 4 / 10) <= 16;
    };
    EXPECT_TRUE(QTest::qWaitFor(dimmed, 1500)) << qPrintable(screenPatch(around).name());
    EXPECT_TRUE(near(screenPixel({640, 400}), beneath, 4))
        << "in the light: " << qPrintable(screenPixel({640, 400}).name());
    EXPECT_TRUE(QTest::qWaitFor([] { return MouseTools::shared().spotlights().isEmpty(); }, 5000));
}

// A pointer put somewhere by a program (a keyboard pointer tool, xdotool) moves no device: the
// laser follows it all the same.
TEST_F(StageE2E, TheLaserFollowsAWarpedPointer)
{
    StageController& stage = StageController::shared();
    stage.open();
    stage.setTool(StageTool::pointer);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    Input input;
    input.moveTo({300, 300});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.pointerAt() == QPointF(300, 300); }, 5000));
    xcb_connection_t* c = xcb_connect(privateX().server.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 700, 450);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.pointerAt() == QPointF(700, 450); }, 5000))
        << stage.pointerAt().x() << "," << stage.pointerAt().y();
}

// A window mirror over the app's own capture, on the same desktop as the Stage: it lives on
// while its window is minimised, and a click on its panel leaves the focus where it was.
class WindowMirrorE2E : public StageE2E {
protected:
    void TearDown() override
    {
        Mirrors::shared().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StageE2E::TearDown();
    }
};

TEST_F(WindowMirrorE2E, AMirrorOutlivesItsWindowBeingMinimisedAndTakesNoFocus)
{
    const auto window = startXterm({100, 100});
    ASSERT_TRUE(window.has_value()) << "xterm never showed";
    RunningApps& apps = Platform::get<RunningApps>();
    // Listed by the window manager a moment before all its properties are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return apps.activateWindow(window->id); }, 5000));
    const auto xtermFocused = [&] {
        const auto focused = apps.focusedWindow();
        return focused && focused->id == window->id;
    };
    ASSERT_TRUE(QTest::qWaitFor(xtermFocused, 5000));

    MirrorSource source;
    source.window.id = window->id;
    source.window.title = QStringLiteral("xterm");
    source.window.frame = window->frame;
    MirrorWindow* mirror = Mirrors::shared().mirror(source, QRectF());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->framesShown() > 0; }, 5000))
        << mirror->problem().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mirror));
    // The xterm's white, not the black of an empty panel.
    const auto showsAPicture = [&] { return screenPixel(mirror->geometry().center()).lightness() > 128; };

    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowminimize"), QString::number(window->id)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !apps.windowFrame(window->id); }, 5000))
        << "xterm was not minimised";
    // Minimised for a while, as a user leaves it.
    QTest::qWait(500);
    EXPECT_EQ(mirror->state(), MirrorWindow::State::live) << mirror->windowTitle().toStdString();
    EXPECT_TRUE(showsAPicture()) << "the mirror dropped its last picture";

    const quint64 shown = mirror->framesShown();
    ASSERT_TRUE(apps.activateWindow(window->id));
    ASSERT_TRUE(QTest::qWaitFor(xtermFocused, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirror->framesShown() > shown; }, 5000))
        << "no picture came after the window showed again";
    EXPECT_TRUE(showsAPicture());
    EXPECT_EQ(mirror->state(), MirrorWindow::State::live);

    Input input;
    input.click(mirror->frameGeometry().center());
    EXPECT_FALSE(QTest::qWaitFor([&] { return !xtermFocused(); }, 1000))
        << "a click on the mirror took the focus";

    xterm->kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirror->state() == MirrorWindow::State::stopped; }, 5000));
    EXPECT_EQ(mirror->windowTitle(), QStringLiteral("Mirror stopped: the window closed"));
}

// "Mirror All of It" of a window larger than the panel: the window system draws the picture into
// the panel, scaled, and each change shows where it belongs, with the rest as it was; once on
// plain openbox, where nothing keeps the covered part of a window unless it is redirected, and
// once with xcompmgr.
class MirrorOnScreen : public OverlaysOnScreen {};

INSTANTIATE_TEST_SUITE_P(Desktops, MirrorOnScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "xcompmgr" : "plainOpenbox");
                         });

TEST_P(MirrorOnScreen, TheWindowSystemDrawsEachChangeScaledWhereItBelongs)
{
    const QColor red(200, 30, 30), green(30, 180, 60), blue(40, 60, 220), yellow(230, 210, 40);
    auto painted = std::make_unique<ForeignWindow>(privateX().server.display(), QRect(0, 0, 1000, 600), red);
    MirrorSource source;
    source.window.id = painted->id();
    source.window.title = QStringLiteral("Painted");
    source.window.frame = QRectF(0, 0, 1000, 600);
    source.size = QSizeF(1000, 600);
    // Over the backends this suite installed (the shared list keeps those of the first suite).
    Mirrors mirrors(Platform::get<WindowCapture>(), Platform::get<RunningApps>());
    MirrorWindow* mirror = mirrors.mirror(source, QRectF());
    ASSERT_TRUE(mirror->presented()) << "the window system did not draw the picture: "
                                     << mirror->problem().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mirror));
    EXPECT_EQ(mirror->contentSize(), QSize(640, 384));
    // Where a point of the window shows on the screen: the panel letterboxes the picture.
    const auto onScreen = [&](QPointF p) {
        const QSizeF shown = QSizeF(1000, 600).scaled(QSizeF(mirror->size()), Qt::KeepAspectRatio);
        const double scale = shown.width() / 1000;
        const QPointF origin((mirror->width() - shown.width()) / 2, (mirror->height() - shown.height()) / 2);
        return mirror->mapToGlobal((origin + p * scale).toPoint());
    };
    const auto shows = [&](QPointF p, const QColor& c) {
        return QTest::qWaitFor([&] { return near(screenPixel(onScreen(p)), c, 8); }, 5000);
    };
    ASSERT_TRUE(shows({500, 300}, red)) << qPrintable(screenPixel(onScreen({500, 300})).name());

    // A part: at its place scaled, not at the window's own pixels, and nothing else changed.
    painted->fill(QRect(100, 100, 200, 150), green);
    EXPECT_TRUE(shows({200, 175}, green)) << qPrintable(screenPixel(onScreen({200, 175})).name());
    EXPECT_TRUE(near(screenPixel(onScreen({312, 273})), red, 8)) << "the part was drawn unscaled";
    EXPECT_TRUE(near(screenPixel(onScreen({80, 175})), red, 8));
    // A part under the panel itself.
    painted->fill(QRect(600, 350, 150, 100), blue);
    EXPECT_TRUE(shows({675, 400}, blue)) << qPrintable(screenPixel(onScreen({675, 400})).name());
    EXPECT_TRUE(near(screenPixel(onScreen({200, 175})), green, 8));
    EXPECT_TRUE(near(screenPixel(onScreen({500, 300})), red, 8));

    // The whole window, to its edges.
    painted->fill(QRect(0, 0, 1000, 600), yellow);
    for (const QPointF p : {QPointF(3, 3), QPointF(996, 596), QPointF(675, 400), QPointF(200, 175)})
        EXPECT_TRUE(shows(p, yellow))
            << p.x() << "," << p.y() << ": " << qPrintable(screenPixel(onScreen(p)).name());

    // Made smaller, the panel shows the whole picture in its new size.
    mirror->resize(320, 192);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->size() == QSize(320, 192); }, 5000));
    painted->fill(QRect(500, 0, 500, 600), blue);
    EXPECT_TRUE(shows({750, 300}, blue)) << qPrintable(screenPixel(onScreen({750, 300})).name());
    EXPECT_TRUE(near(screenPixel(onScreen({250, 300})), yellow, 8));

    // Closed, the window leaves the panel black, its last picture gone.
    painted.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->state() == MirrorWindow::State::stopped; }, 5000));
    EXPECT_TRUE(shows({750, 100}, Qt::black)) << qPrintable(screenPixel(onScreen({750, 100})).name());
    EXPECT_TRUE(near(screenPixel(onScreen({100, 500})), Qt::black, 8));
}
} // namespace
