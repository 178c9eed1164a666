// Zones and workspaces on a real desktop: an Xvfb of the test's own with openbox (IceWM and i3 for
// their bars and tiling), xterm windows,
// the X11 window system, hot keys pressed through XTest, and apps started from desktop entries.
// One case drags a Qt window with the pointer through the window manager, on a server of two
// RandR monitors side by side.

#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "Kettlewing/Zones/Zones.h"
#include "Kettlewing/Zones/ZonesOptions.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyDesktopEngine.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11RunningApps.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Registry/XServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
std::unique_ptr<XServer> server;
std::string skipReason;

// evdev key codes of the digit row
constexpr std::uint8_t key0 = 19, key2 = 11;

template <typename F> bool waitFor(F done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

pid_t spawnXterm(const QByteArray& windowClass)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", server->display().constData(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("xterm", "xterm", "-class", windowClass.constData(), "-geometry", "40x10+50+60", "-e",
                 "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

QRectF rootSize()
{
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    QRectF out;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        out = QRectF(0, 0, s->width_in_pixels, s->height_in_pixels);
    }
    xcb_disconnect(c);
    return out;
}

// Puts the pointer at a screen point, as a user's hand would.
void movePointer(QPointF to)
{
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, int16_t(to.x()), int16_t(to.y()),
                        0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// One step of a hand on `env`'s display through xdotool, and the pause after it that a hand
// takes: a window manager takes a motion that comes with a press for a click.
void handStep(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    waitFor([] { return false; }, 40);
}

QStringList pointerTo(QPointF p)
{
    return {QStringLiteral("mousemove"), QString::number(int(p.x())), QString::number(int(p.y()))};
}

class CountingOverlay : public ZoneOverlayPanel {
public:
    explicit CountingOverlay(int& shown) : m_shown(shown) {}
    void show(const std::vector<QRectF>&, std::optional<int>) override { ++m_shown; }

private:
    int& m_shown;
};

class WindowToolsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            skipReason = "xterm and openbox are packages the project installs: missing here";
            return;
        }
        server = std::make_unique<XServer>();
        if (!server->start() || !server->startWindowManager())
            skipReason = "couldn't start Xvfb with openbox: " + server->error().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!skipReason.empty()) KW_UNAVAILABLE() << skipReason;
        // What the launcher starts goes to this desktop.
        ::setenv("DISPLAY", server->display().constData(), 1);
        apps = std::make_shared<X11RunningApps>(server->display());
        screen = rootSize();
        ASSERT_FALSE(screen.isEmpty());
    }

    void TearDown() override
    {
        for (pid_t& pid : children)
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }

    std::optional<DesktopWindow> windowOf(const QString& appID)
    {
        for (const RunningApp& app : apps->runningApps())
            if (app.id == appID)
                if (auto ws = apps->appWindows(app.pid); !ws.isEmpty()) return ws.front();
        return std::nullopt;
    }

    DesktopWindow open(const QByteArray& windowClass)
    {
        const pid_t pid = spawnXterm(windowClass);
        children.push_back(pid);
        QList<DesktopWindow> ws;
        waitFor([&] { return !(ws = apps->appWindows(pid)).isEmpty(); });
        return ws.isEmpty() ? DesktopWindow{} : ws.front();
    }

    // xterm lists its window before it starts its command, and drops a close asked for before
    // that: the close waits for the command.
    bool closeXterm(const DesktopWindow& w)
    {
        return waitFor([&] { return hasChild(w.pid); }) && apps->closeWindow(w.id);
    }

    static bool hasChild(qint64 pid)
    {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly)) continue;
            // pid (name) state ppid ...: the name may hold spaces and brackets.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLongLong() == pid) return true;
        }
        return false;
    }

    QRectF frameOf(quint32 id) { return apps->window(id) ? apps->window(id)->frame : QRectF(); }

    // Raises the window and waits until it has the keyboard.
    bool focus(const DesktopWindow& w)
    {
        return w.id != 0 && apps->activateWindow(w.id) && waitFor([&] {
                   const auto f = apps->focusedWindow();
                   return f && f->id == w.id;
               });
    }

    std::shared_ptr<X11RunningApps> apps;
    QRectF screen;
    std::vector<pid_t> children;
};

TEST_F(WindowToolsE2E, zoneKeysSnapTheFocusedWindowAndGiveItsFrameBack)
{
    const DesktopWindow term = open("KwZoned");
    ASSERT_NE(term.id, 0u);
    ASSERT_TRUE(focus(term));
    const QRectF before = frameOf(term.id);

    HotKeyCenter keys(std::make_shared<X11GlobalHotKeys>(server->display()));
    int beeps = 0;
    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.windows = apps;
    s.keys = &keys;
    s.displays = [this] { return QList<ZoneDisplay>{{QStringLiteral("screen"), screen}}; };
    s.beep = [&] { ++beeps; };
    Zones zones(s);
    zones.start();
    ASSERT_TRUE(keys.isExtraRegistered(QStringLiteral("zone1")));

    XTestClient keyboard(server->display().toStdString());
    ASSERT_TRUE(keyboard.isValid());
    const QRectF right =
        ZoneLayout::builtIn().front().zones(zones.area({QStringLiteral("screen"), screen}))[1];
    keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key2});
    // The outer frame takes the zone's corner exactly (no creep by the title bar); xterm sizes
    // itself in whole character cells, so its size may fall short of the zone's by less than one.
    const auto inZone = [&] {
        const QRectF f = frameOf(term.id);
        return f.topLeft() == right.topLeft() && f.width() <= right.width() && f.height() <= right.height() &&
               f.width() > right.width() - 20 && f.height() > right.height() - 20;
    };
    EXPECT_TRUE(waitFor(inZone)) << "frame " << frameOf(term.id).x() << "," << frameOf(term.id).y() << " "
                                 << frameOf(term.id).width() << "x" << frameOf(term.id).height();

    keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key0});
    EXPECT_TRUE(waitFor([&] { return frameOf(term.id) == before; }));
    keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key0});
    EXPECT_TRUE(waitFor([&] { return beeps == 1; }));
    zones.stop();
    EXPECT_FALSE(keys.isExtraRegistered(QStringLiteral("zone1")));
}

TEST_F(WindowToolsE2E, aWindowDraggedWithShiftHeldSnapsIntoTheZoneUnderThePointer)
{
    const DesktopWindow term = open("KwDragged");
    ASSERT_NE(term.id, 0u);
    const QRectF start = frameOf(term.id);

    auto clicks = std::make_shared<FakePointerEvents>();
    int overlayShows = 0;
    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.defaults->setValue(QStringLiteral("zones.byScreen"),
                         QJsonObject{{QStringLiteral("screen"), QStringLiteral("Grid")}});
    s.windows = apps;
    s.pointer = clicks;
    s.displays = [this] { return QList<ZoneDisplay>{{QStringLiteral("screen"), screen}}; };
    s.makeOverlay = [&](const QRectF&) { return std::make_unique<CountingOverlay>(overlayShows); };
    Zones zones(s);
    zones.start();
    const QRectF area = zones.area({QStringLiteral("screen"), screen});
    const QRectF topRight = ZoneLayout::builtIn()[2].zones(area)[1];

    XTestClient keyboard(server->display().toStdString());
    keyboard.press(XTestClient::shiftL);
    keyboard.sync();
    const QPointF grab = start.topLeft() + QPointF(start.width() / 2, 6);
    movePointer(grab);
    clicks->press(grab);
    // The window manager's move: the frame follows the pointer into the top right zone.
    const QPointF over = topRight.center();
    movePointer(over);
    ASSERT_TRUE(apps->setWindowFrame(term.id, start.translated(over.x() - grab.x(), over.y() - grab.y())));
    EXPECT_TRUE(waitFor([&] { return zones.overlayShown() && zones.target() == 1; }));
    clicks->release(over);
    keyboard.release(XTestClient::shiftL);
    keyboard.sync();
    EXPECT_FALSE(zones.overlayShown());
    EXPECT_GE(overlayShows, 1);
    EXPECT_TRUE(waitFor([&] { return frameOf(term.id).topLeft() == topRight.topLeft(); }));
    EXPECT_TRUE(zones.hasOriginal(term.id));
    zones.stop();
}

// Out of the box openbox moves a window dragged with Alt held, never with Shift: the settings
// page says so under the drag key.
TEST_F(WindowToolsE2E, theZonesPageNamesTheDragKeyOpenboxMovesWindowsWith)
{
    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.windows = apps;
    Zones zones(s);
    ZonesOptions page(zones);
    const auto note = [&] {
        for (const QLabel* label : page.findChildren<QLabel*>())
            if (label->text().contains(QLatin1String("Openbox"))) return label->text();
        return QString();
    };
    EXPECT_EQ(note(),
              QStringLiteral("Openbox doesn't move a window dragged with Shift held: hold Alt instead."))
        << "window manager " << apps->windowManager().name.toStdString() << ", settings "
        << apps->windowManager().configFile.toStdString();
    zones.setModifier(QStringLiteral("option"));
    EXPECT_EQ(note(), QString());
}

// openbox moves a window dragged by its title bar without a key and ignores any size asked for
// during its move: the size from before the snap comes back once the move has ended.
TEST_F(WindowToolsE2E, aSnappedWindowDraggedOutWithoutTheKeyGetsItsSizeBackAtTheDrop)
{
    const DesktopWindow term = open("KwDraggedOut");
    ASSERT_NE(term.id, 0u);
    ASSERT_TRUE(focus(term));
    const QRectF before = frameOf(term.id);

    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.windows = apps;
    s.pointer = std::make_shared<X11PointerEvents>(server->display());
    s.displays = [this] { return QList<ZoneDisplay>{{QStringLiteral("screen"), screen}}; };
    s.makeOverlay = [](const QRectF&) { return std::unique_ptr<ZoneOverlayPanel>(); };
    Zones zones(s);
    zones.start();
    zones.moveFocused(1);
    const QRectF right =
        ZoneLayout::builtIn().front().zones(zones.area({QStringLiteral("screen"), screen}))[1];
    // xterm takes the new size in its own time, after the move.
    ASSERT_TRUE(waitFor([&] {
        const QRectF f = frameOf(term.id);
        return f.topLeft() == right.topLeft() && f.width() > before.width() + 20;
    }));
    const QRectF snapped = frameOf(term.id);

    // The title bar pressed and dragged by steps, as a hand does, then let go.
    const QPointF grab(snapped.center().x(), snapped.top() + 6);
    const QPointF drop = grab - QPointF(200, 0);
    const auto run = [](const QStringList& args) {
        handStep(QProcessEnvironment::systemEnvironment(), args);
    };
    const auto at = pointerTo;
    run(at(grab));
    run({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= 8; ++i)
        run(at(grab + (drop - grab) * i / 8.0));
    run({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(waitFor([&] { return frameOf(term.id).size() == before.size(); }))
        << "size " << frameOf(term.id).width() << "x" << frameOf(term.id).height() << ", before "
        << before.width() << "x" << before.height();
    EXPECT_LT(frameOf(term.id).left(), snapped.left() - 150) << "the window did not stay where it was let go";
    zones.stop();
}

// Two processes of one app save and come back as one app of two windows; an app started without
// its desktop entry is saved by the entry that claims its window class, started through it and
// placed by it.
TEST_F(WindowToolsE2E, aWorkspaceLaunchesWhatIsClosedAndPutsEveryWindowBack)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile entry(folder + QStringLiteral("/kw-fixture.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Fixture\nStartupWMClass=KwFixture\n"
                "Exec=xterm -class KwFixture -geometry 30x8+400+300 -e sleep 600\n");
    entry.close();

    const DesktopWindow one = open("KwStays");
    const DesktopWindow two = open("KwStays");
    const DesktopWindow fixture = open("KwFixture");
    ASSERT_TRUE(one.id && two.id && fixture.id);
    // Away from where they start, so putting them back is seen.
    const QRectF fixtureFrame(150, 120, fixture.frame.width(), fixture.frame.height());
    ASSERT_TRUE(apps->setWindowFrame(fixture.id, fixtureFrame));
    ASSERT_TRUE(apps->setWindowFrame(two.id, QRectF(300, 250, two.frame.width(), two.frame.height())));
    ASSERT_TRUE(waitFor([&] {
        return frameOf(fixture.id) == fixtureFrame && frameOf(two.id).topLeft() == QPointF(300, 250);
    }));
    auto launcher = std::make_shared<LazyAppLauncher>();
    ASSERT_TRUE(launcher->isInstalled(QStringLiteral("KwFixture")));

    Workspaces::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.apps = apps;
    s.launcher = launcher;
    s.areas = [this] { return QList<QRectF>{apps->workArea(screen)}; };
    s.ownPid = QCoreApplication::applicationPid();
    Workspaces spaces(s);
    spaces.capture(QStringLiteral("Desk"));
    ASSERT_EQ(spaces.all().size(), 1u);
    Workspace saved = spaces.all().front();
    QMap<QString, int> windows;
    for (const auto& app : saved.apps)
        windows[app.bundleID] = int(app.windows.size());
    EXPECT_EQ(windows.value(QStringLiteral("KwStays")), 2);
    EXPECT_EQ(windows.value(QStringLiteral("kw-fixture")), 1);
    EXPECT_EQ(spaces.note(), QStringLiteral("Saved Desk: 2 apps, 3 windows."));
    const QSet<QPair<qreal, qreal>> stays{{frameOf(one.id).x(), frameOf(one.id).y()},
                                          {frameOf(two.id).x(), frameOf(two.id).y()}};

    // Move the one app's windows, quit the other.
    ASSERT_TRUE(apps->setWindowFrame(one.id, QRectF(200, 150, one.frame.width(), one.frame.height())));
    ASSERT_TRUE(apps->setWindowFrame(two.id, QRectF(220, 170, two.frame.width(), two.frame.height())));
    ASSERT_TRUE(waitFor([&] { return frameOf(two.id).topLeft() == QPointF(220, 170); }));
    ASSERT_TRUE(closeXterm(fixture));
    ASSERT_TRUE(waitFor([&] { return !apps->window(fixture.id); }));

    saved.apps.push_back(
        {QStringLiteral("kw-not-installed"), QStringLiteral("Nowhere"), {QRectF(0, 0, 100, 100)}});
    spaces.open(saved);
    ASSERT_TRUE(waitFor([&] { return !spaces.opening(); }, 20000));
    EXPECT_EQ(spaces.note(), QStringLiteral("Desk: 3 windows in place. Not found: Nowhere."));
    // The window manager carries the requests out in its own time.
    EXPECT_TRUE(waitFor([&] {
        return QSet<QPair<qreal, qreal>>{{frameOf(one.id).x(), frameOf(one.id).y()},
                                         {frameOf(two.id).x(), frameOf(two.id).y()}} == stays;
    }));
    const auto back = windowOf(QStringLiteral("kw-fixture"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(waitFor([&] { return frameOf(back->id) == fixtureFrame; }));
    closeXterm(*back);
}

// A GTK app started from a terminal goes by its window class alone; its window carries the
// application id GTK gives it (set here on another process's Qt window, as GTK sets it). It is
// saved by the desktop entry that id names, and opening the workspace starts it through that
// entry and puts its window back.
TEST_F(WindowToolsE2E, anAppStartedFromATerminalIsSavedByTheEntryItsApplicationIdNamesAndComesBack)
{
    const QString program = QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingTextWindow"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile entry(folder + QStringLiteral("/org.kettlewing.TestWriter.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test Writer\nExec=" + QFile::encodeName(program) +
                " Writer 60 60 360 240 Again\n");
    entry.close();

    // The app and what the launcher starts show their windows on this desktop.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    const auto restore = qScopeGuard([&] { qputenv("QT_QPA_PLATFORM", platform); });
    QProcess writer;
    writer.start(program, {QStringLiteral("Writer"), "60", "60", "360", "240", QStringLiteral("Draft")});
    quint32 id = 0;
    ASSERT_TRUE(waitFor([&] {
        if (writer.canReadLine())
            if (const QByteArray line = writer.readLine(); line.startsWith("shown "))
                id = quint32(line.mid(6).trimmed().toULongLong());
        return id != 0 && apps->window(id);
    })) << writer.readAllStandardError().constData();
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    const auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    const QByteArray applicationID = "org.kettlewing.TestWriter";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                        uint32_t(applicationID.size()), applicationID.constData());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    const QRectF placed(180, 140, apps->window(id)->frame.width(), apps->window(id)->frame.height());
    ASSERT_TRUE(apps->setWindowFrame(id, placed));
    ASSERT_TRUE(waitFor([&] { return frameOf(id) == placed; }));

    Workspaces::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.apps = apps;
    s.launcher = std::make_shared<LazyAppLauncher>();
    s.areas = [this] { return QList<QRectF>{apps->workArea(screen)}; };
    s.ownPid = QCoreApplication::applicationPid();
    Workspaces spaces(s);
    spaces.capture(QStringLiteral("Desk"));
    ASSERT_EQ(spaces.all().size(), 1u);
    QStringList saved;
    for (const auto& app : spaces.all().front().apps)
        saved << app.bundleID;
    EXPECT_TRUE(saved.contains(QString::fromLatin1(applicationID))) << saved.join(u' ').toStdString();

    writer.kill();
    writer.waitForFinished();
    ASSERT_TRUE(waitFor([&] { return !apps->window(id); }));
    spaces.open(spaces.all().front());
    ASSERT_TRUE(waitFor([&] { return !spaces.opening(); }, 20000));
    EXPECT_FALSE(spaces.note().value_or(QString()).contains(QStringLiteral("Not found")))
        << spaces.note().value_or(QString()).toStdString();
    const auto back = windowOf(QString::fromLatin1(applicationID));
    ASSERT_TRUE(back) << "started through its entry";
    EXPECT_TRUE(waitFor([&] { return frameOf(back->id) == placed; }))
        << frameOf(back->id).x() << "," << frameOf(back->id).y();
    ::kill(pid_t(back->pid), SIGTERM);
}

// fluxbox as it comes: a title-bar drag with Shift held moves no window, so the zones can't snap
// it; the page and a notice told once say so and name Alt, with which fluxbox moves a window,
// and with Alt as the drag key a window of another process dragged by XTest's pointer snaps.
TEST(FluxboxZonesE2E, theShiftDragFluxboxIgnoresIsToldAndTheAltDragItOffersSnaps)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fluxbox")).isEmpty())
        KW_UNAVAILABLE() << "fluxbox is a package the project installs: missing here";
    XSession::Options o;
    o.windowManager = true;
    o.manager = XSession::Manager::fluxbox;
    XSession session(o);
    if (!session.start()) KW_UNAVAILABLE() << session.error().toStdString();
    auto apps = std::make_shared<X11RunningApps>(session.display());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session.display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingTextWindow")),
                 {QStringLiteral("Dragged"), "120", "140", "360", "240", QStringLiteral("Drag me")});
    const auto end = qScopeGuard([&] {
        window.kill();
        window.waitForFinished();
    });
    quint32 id = 0;
    ASSERT_TRUE(waitFor([&] {
        if (window.canReadLine())
            if (const QByteArray line = window.readLine(); line.startsWith("shown "))
                id = quint32(line.mid(6).trimmed().toULongLong());
        return id != 0 && apps->window(id);
    }));

    const QRectF screen(0, 0, 1280, 800);
    int overlayShows = 0;
    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.windows = apps;
    s.pointer = std::make_shared<X11PointerEvents>(session.display());
    s.displays = [screen] { return QList<ZoneDisplay>{{QStringLiteral("screen"), screen}}; };
    s.makeOverlay = [&](const QRectF&) { return std::make_unique<CountingOverlay>(overlayShows); };
    Zones zones(s);
    const QString note =
        QStringLiteral("Fluxbox doesn't move a window dragged with Shift held: hold Alt instead.");
    EXPECT_EQ(zones.dragKeyNote(), note);
    {
        ZonesOptions page(zones);
        QStringList texts;
        for (const QLabel* label : page.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(note)) << texts.join(u'|').toStdString();
    }
    QStringList told;
    const auto tell = [&](const QString& title, const QString& detail) { told << title + u'|' + detail; };
    zones.start();
    zones.tellDragKey(tell);
    zones.tellDragKey(tell);
    EXPECT_EQ(told.size(), 1) << told.join(u'\n').toStdString();

    // Pressed on the title bar, dragged by steps, as a hand does, with `key` held.
    const auto run = [&](const QStringList& args) { handStep(env, args); };
    const auto at = pointerTo;
    const auto drag = [&](const QString& key, QPointF to) {
        const QRectF frame = apps->window(id)->frame;
        const QPointF grab(frame.center().x(), frame.top() + 6);
        run(at(grab));
        run({QStringLiteral("keydown"), key});
        run({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int i = 1; i <= 8; ++i)
            run(at(grab + (to - grab) * i / 8.0));
    };
    const auto release = [&](const QString& key) {
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
        run({QStringLiteral("keyup"), key});
    };
    const QRectF right =
        ZoneLayout::builtIn().front().zones(zones.area({QStringLiteral("screen"), screen}))[1];
    const QRectF before = apps->window(id)->frame;
    drag(QStringLiteral("shift"), right.center());
    waitFor([] { return false; }, 300);
    EXPECT_EQ(apps->window(id)->frame, before) << "fluxbox moved it after all";
    EXPECT_FALSE(zones.overlayShown());
    release(QStringLiteral("shift"));
    EXPECT_EQ(overlayShows, 0);

    zones.setModifier(QStringLiteral("option"));
    EXPECT_EQ(zones.dragKeyNote(), QString());
    drag(QStringLiteral("alt"), right.center());
    EXPECT_TRUE(waitFor([&] { return zones.overlayShown() && zones.target() == 1; }))
        << "frame " << apps->window(id)->frame.x() << "," << apps->window(id)->frame.y();
    release(QStringLiteral("alt"));
    EXPECT_TRUE(waitFor([&] { return apps->window(id)->frame.topLeft() == right.topLeft(); }))
        << "frame " << apps->window(id)->frame.x() << "," << apps->window(id)->frame.y();
    zones.tellDragKey(tell);
    EXPECT_EQ(told.size(), 1);
    zones.stop();
}

// A 2560 × 900 server split into the monitors LEFT and RIGHT, openbox moving a window on a
// Shift-drag of its title bar, and a Qt window of another process dragged by XTest's pointer:
// press, motion, release, as a hand would, with the clicks read by the XInput 2 backend.
class ZoneDragE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString rc = QString::fromStdString(TestEnvironment::freshFolder("zone-drag")) + "/rc.xml";
        QFile config(rc);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard/><mouse><dragThreshold>1</dragThreshold>
<context name="Titlebar">
  <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
  <mousebind button="S-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
  <mousebind button="S-Left" action="Drag"><action name="Move"/></mousebind>
</context></mouse></openbox_config>
)");
        config.close();
        XSession::Options o;
        o.screens = {QSize(2560, 900)};
        o.monitors = {"LEFT 1280/338x900/270+0+0 screen", "RIGHT 1280/338x900/270+1280+0 none"};
        o.windowManager = true;
        o.windowManagerConfig = rc.toStdString();
        session = std::make_unique<XSession>(o);
        if (!session->start()) KW_UNAVAILABLE() << session->error().toStdString();
        apps = std::make_shared<X11RunningApps>(session->display());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session->display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    void TearDown() override
    {
        fixture.kill();
        fixture.waitForFinished();
    }

    QByteArray run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }

    std::unique_ptr<XSession> session;
    std::shared_ptr<X11RunningApps> apps;
    QProcessEnvironment env;
    QProcess fixture;
};

TEST_F(ZoneDragE2E, aQtWindowShiftDraggedOntoTheRightMonitorTakesZoneTwoAndComesBack)
{
    const QByteArray monitors = run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    ASSERT_TRUE(monitors.contains("LEFT") && monitors.contains("RIGHT")) << monitors.constData();

    fixture.setProcessEnvironment(env);
    fixture.start(QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingTextWindow")),
                  {QStringLiteral("Dragged"), "200", "200", "400", "300", QStringLiteral("Drag me")});
    quint32 id = 0;
    ASSERT_TRUE(waitFor([&] {
        if (fixture.canReadLine())
            if (const QByteArray line = fixture.readLine(); line.startsWith("shown "))
                id = quint32(line.mid(6).trimmed().toULongLong());
        return id != 0 && apps->window(id);
    }));
    const QRectF start = apps->window(id)->frame;
    ASSERT_LT(start.right(), 1280) << "the window must start on LEFT";

    HotKeyCenter keys(std::make_shared<X11GlobalHotKeys>(session->display()));
    int overlayShows = 0;
    Zones::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.defaults->setValue(QStringLiteral("zones.byScreen"),
                         QJsonObject{{QStringLiteral("RIGHT"), QStringLiteral("Grid")}});
    s.windows = apps;
    s.pointer = std::make_shared<X11PointerEvents>(session->display());
    s.keys = &keys;
    s.displays = [] {
        return QList<ZoneDisplay>{{QStringLiteral("LEFT"), QRectF(0, 0, 1280, 900)},
                                  {QStringLiteral("RIGHT"), QRectF(1280, 0, 1280, 900)}};
    };
    s.makeOverlay = [&](const QRectF&) { return std::make_unique<CountingOverlay>(overlayShows); };
    Zones zones(s);
    zones.start();
    const ZoneDisplay right{QStringLiteral("RIGHT"), QRectF(1280, 0, 1280, 900)};
    const QRectF zoneTwo = ZoneLayout::builtIn()[2].zones(zones.area(right))[1];
    ASSERT_GT(zoneTwo.left(), 1280);

    // Shift held, the title bar pressed and dragged by steps to zone 2's middle, then let go,
    // through XTest (xdotool), with a pause after each step as a hand takes: openbox takes a
    // motion that comes with the press for a click.
    const QPointF grab(start.center().x(), start.top() + 6);
    const QPointF to = zoneTwo.center();
    const auto step = [&](const QStringList& args) { handStep(env, args); };
    const auto at = pointerTo;
    step(at(grab));
    step({QStringLiteral("keydown"), QStringLiteral("shift")});
    step({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= 8; ++i)
        step(at(grab + (to - grab) * i / 8.0));
    EXPECT_TRUE(waitFor([&] { return zones.overlayShown() && zones.target() == 1; }))
        << "frame " << apps->window(id)->frame.x() << "," << apps->window(id)->frame.y();
    step({QStringLiteral("mouseup"), QStringLiteral("1")});
    step({QStringLiteral("keyup"), QStringLiteral("shift")});
    EXPECT_GE(overlayShows, 1);

    // The outer frame is the zone, by the backend and by wmctrl (which lists the client's
    // origin moved on by the left and top extents, and the client's size).
    EXPECT_TRUE(waitFor([&] { return apps->window(id)->frame == zoneTwo; }))
        << "frame " << apps->window(id)->frame.x() << "," << apps->window(id)->frame.y() << " "
        << apps->window(id)->frame.width() << "x" << apps->window(id)->frame.height();
    xcb_connection_t* c = xcb_connect(session->display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    auto* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    ASSERT_TRUE(origin && size);
    const int left = origin->dst_x - int(zoneTwo.x()), top = origin->dst_y - int(zoneTwo.y());
    const QString expected = QStringLiteral("%1 %2 %3 %4")
                                 .arg(origin->dst_x + left)
                                 .arg(origin->dst_y + top)
                                 .arg(size->width)
                                 .arg(size->height);
    free(origin);
    free(size);
    xcb_disconnect(c);
    QString listed;
    for (const QByteArray& line : run(QStringLiteral("wmctrl"), {QStringLiteral("-lG")}).split('\n')) {
        const QStringList f = QString::fromUtf8(line).simplified().split(u' ');
        if (f.size() >= 6 && f[0].toUInt(nullptr, 16) == id) listed = f.mid(2, 4).join(u' ');
    }
    EXPECT_EQ(listed, expected);

    // Ctrl+Alt+Super+0 gives the window its frame from before the drag.
    XTestClient keyboard(session->display().toStdString());
    keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key0});
    EXPECT_TRUE(waitFor([&] { return apps->window(id)->frame.size() == start.size(); }))
        << apps->window(id)->frame.width() << "x" << apps->window(id)->frame.height();
    zones.stop();
}
} // namespace

namespace {
// IceWM and i3 on a 1280 × 800 screen of their own: their bars (IceWM's taskbar at the bottom,
// i3bar at the bottom) reserve the edge from outside the client list, IceWM publishes its work
// area a little after it starts and i3 never does; i3 tiles the windows it is given.
class ManagersE2E : public ::testing::TestWithParam<XSession::Manager> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            KW_UNAVAILABLE() << "xterm is a package the project installs: missing here";
        XSession::Options o;
        o.windowManager = true;
        o.manager = GetParam();
        session = std::make_unique<XSession>(o);
        if (!session->start()) KW_UNAVAILABLE() << session->error().toStdString();
        apps = std::make_shared<X11RunningApps>(session->display());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session->display()));
    }

    void TearDown() override
    {
        for (pid_t pid : children) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    DesktopWindow open(const std::string& windowClass)
    {
        const pid_t pid = session->spawn(
            {"xterm", "-class", windowClass, "-geometry", "40x10+50+60", "-e", "sleep", "600"});
        children.push_back(pid);
        QList<DesktopWindow> ws;
        waitFor([&] { return !(ws = apps->appWindows(pid)).isEmpty(); });
        return ws.isEmpty() ? DesktopWindow{} : ws.front();
    }

    QRectF frameOf(quint32 id) { return apps->window(id) ? apps->window(id)->frame : QRectF(); }

    // The window the manager put the client in, just below the root, as the server has it.
    QRect outermost(quint32 id)
    {
        xcb_connection_t* c = xcb_connect(session->display().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_window_t w = id;
        for (int depth = 0; depth < 8; ++depth) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (!tree) break;
            const xcb_window_t parent = tree->parent;
            free(tree);
            if (parent == root || parent == XCB_NONE) break;
            w = parent;
        }
        QRect out;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* o = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        if (g && o) out = QRect(o->dst_x, o->dst_y, g->width, g->height);
        free(g);
        free(o);
        xcb_disconnect(c);
        return out;
    }

    Zones::Services zoneServices()
    {
        Zones::Services s;
        s.defaults = std::make_shared<MemoryDefaults>();
        s.windows = apps;
        s.displays = [] { return QList<ZoneDisplay>{{QStringLiteral("screen"), QRectF(0, 0, 1280, 800)}}; };
        s.makeOverlay = [](const QRectF&) { return std::unique_ptr<ZoneOverlayPanel>(); };
        s.toast = [this](const QString& title, const QString& detail) { toasts << title + u'|' + detail; };
        return s;
    }

    std::unique_ptr<XSession> session;
    std::shared_ptr<X11RunningApps> apps;
    QProcessEnvironment env;
    std::vector<pid_t> children;
    QStringList toasts;
};

// The bar's edge is left out however the manager tells of it, and a window snapped by the zone
// key lands with its whole frame, title bar and all, inside what is left.
TEST_P(ManagersE2E, theBarIsLeftOutAndASnappedFrameStaysAboveIt)
{
    const bool i3 = GetParam() == XSession::Manager::i3;
    const QRectF screen(0, 0, 1280, 800);
    const QRectF expected(0, 0, 1280, i3 ? 780 : 774);
    EXPECT_TRUE(waitFor([&] { return apps->workArea(screen) == expected; }))
        << "work area " << apps->workArea(screen).height();
    EXPECT_EQ(apps->windowManager().placesWindows, i3);

    const DesktopWindow term = open("KwBar");
    ASSERT_NE(term.id, 0u);
    if (i3) {
        // Tiled, i3 keeps it in its tile: the key says so instead of nothing.
        Zones zones(zoneServices());
        // Alone, its tile is the whole work area, title bar and borders included.
        EXPECT_TRUE(waitFor([&] { return frameOf(term.id) == expected; }));
        const QRectF tiled = frameOf(term.id);
        ASSERT_TRUE(waitFor([&] { return apps->focusedWindow().value_or(DesktopWindow{}).id == term.id; }));
        zones.moveFocused(0);
        // Nor does a workspace count it as in place (asked meanwhile: both wait for a move).
        Workspaces::Services ws;
        ws.defaults = std::make_shared<MemoryDefaults>();
        ws.apps = apps;
        ws.areas = [&] { return QList<QRectF>{apps->workArea(screen)}; };
        ws.ownPid = QCoreApplication::applicationPid();
        Workspaces spaces(ws);
        spaces.open({QUuid::createUuid(),
                     QStringLiteral("Tiled"),
                     {{QStringLiteral("KwBar"), QStringLiteral("Bar"), {QRectF(100, 100, 300, 200)}}},
                     0});
        EXPECT_TRUE(waitFor([&] { return !toasts.isEmpty() && !spaces.opening(); }));
        const QStringList told{QStringLiteral("Couldn't move that window|i3 places this window itself.")};
        EXPECT_EQ(toasts, told);
        EXPECT_EQ(spaces.note(), QStringLiteral("Tiled: 0 windows in place."));
        EXPECT_EQ(frameOf(term.id), tiled);

        // A drag of its title bar with Shift held moves nothing: said once for the drag.
        toasts.clear();
        Zones::Services dragging = zoneServices();
        dragging.pointer = std::make_shared<X11PointerEvents>(session->display());
        Zones dragged(dragging);
        dragged.start();
        const auto run = [&](const QStringList& args) { handStep(env, args); };
        const auto at = pointerTo;
        const QPointF grab(tiled.center().x(), tiled.top() + 8);
        run(at(grab));
        run({QStringLiteral("keydown"), QStringLiteral("shift")});
        run({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int i = 1; i <= 4; ++i)
            run(at(grab + QPointF(40.0 * i, 20.0 * i)));
        EXPECT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
        run({QStringLiteral("keyup"), QStringLiteral("shift")});
        EXPECT_FALSE(dragged.overlayShown());
        EXPECT_EQ(toasts, told);
        dragged.stop();
        // A floating window it moves.
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("DISPLAY=%1 i3-msg '[id=%2] floating enable' >/dev/null")
                                       .arg(QString::fromLatin1(session->display()))
                                       .arg(term.id)});
        ASSERT_TRUE(waitFor([&] { return frameOf(term.id) != tiled; }));
    }
    ASSERT_TRUE(apps->activateWindow(term.id));
    ASSERT_TRUE(waitFor([&] { return apps->focusedWindow().value_or(DesktopWindow{}).id == term.id; }));
    Zones zones(zoneServices());
    toasts.clear();
    zones.moveFocused(0);
    const QRectF zone = ZoneLayout::builtIn().front().zones(expected)[0];
    EXPECT_TRUE(waitFor([&] { return frameOf(term.id).topLeft() == zone.topLeft(); }))
        << "frame " << frameOf(term.id).x() << "," << frameOf(term.id).y() << " outer "
        << outermost(term.id).x() << "," << outermost(term.id).y() << " " << outermost(term.id).width() << "x"
        << outermost(term.id).height() << " frame size " << frameOf(term.id).width() << "x"
        << frameOf(term.id).height();
    const QRect outer = outermost(term.id);
    EXPECT_GE(outer.top(), 0) << "the title bar went above the screen";
    EXPECT_LE(outer.bottom(), int(expected.bottom())) << "the frame reaches into the bar";
    EXPECT_TRUE(toasts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, ManagersE2E, ::testing::Values(XSession::Manager::icewm, XSession::Manager::i3),
                         [](const auto& info) { return std::string(XSession::name(info.param)); });
} // namespace
