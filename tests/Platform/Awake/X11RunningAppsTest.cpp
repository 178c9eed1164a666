// The running-applications backend against an Xvfb of its own with openbox and real xterm
// windows, one launched as from a desktop entry, one that only inherited such a launch, one
// known by its window class alone.
#include "Platform/Linux/X11RunningApps.h"

#include "Kettlewing/Reopen/ReopenWindows.h"
#include "tests/Platform/Registry/XServer.h"
#include "tests/support/ReopenServices.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

std::unique_ptr<XServer> server;

pid_t spawnXterm(const QByteArray& windowClass, const QByteArray& desktopFile, bool launchedItself)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", server->display().constData(), 1);
        if (!desktopFile.isEmpty()) {
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.constData(), 1);
            // exec keeps the pid: this is the pid the window will carry.
            const pid_t launched = launchedItself ? ::getpid() : ::getppid();
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", QByteArray::number(launched).constData(), 1);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("xterm", "xterm", "-class", windowClass.constData(), "-geometry", "20x4", "-e", "sleep",
                 "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t& pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

void writeEntry(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class X11RunningAppsTest : public ::testing::Test {
protected:
    static inline pid_t launched = -1, inherited = -1, plain = -1;
    static inline QString launchedEntry;
    static inline bool ready = false;
    static inline std::string why;

    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty() ||
            QStandardPaths::findExecutable("openbox").isEmpty()) {
            why = "needs xterm and openbox";
            return;
        }
        server = std::make_unique<XServer>();
        if (!server->start() || !server->startWindowManager()) {
            why = "couldn't start Xvfb with openbox: " + server->error().toStdString();
            return;
        }
        const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
        launchedEntry = apps + "/org.example.KwLaunched.desktop";
        writeEntry(launchedEntry, "[Desktop Entry]\nType=Application\nName=Launched Probe\nExec=xterm\n");
        writeEntry(apps + "/kw-plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain Probe\n"
                                               "StartupWMClass=KwPlain\nExec=xterm\n");
        launched = spawnXterm("KwLaunched", QFile::encodeName(launchedEntry), true);
        inherited = spawnXterm("KwInherited", QFile::encodeName(launchedEntry), false);
        plain = spawnXterm("KwPlain", {}, false);
        ready = true;
    }
    static void TearDownTestSuite()
    {
        stop(launched);
        stop(inherited);
        stop(plain);
        server.reset();
    }
    void SetUp() override
    {
        if (!ready) KW_UNAVAILABLE() << why;
    }

    // Windows appear when their clients get round to it; nothing tells us, so look again.
    static QList<RunningApp> appsOnceShown(X11RunningApps& backend, qsizetype count)
    {
        QDeadlineTimer deadline(20000);
        QList<RunningApp> apps;
        while (!deadline.hasExpired()) {
            apps = backend.runningApps();
            if (apps.size() >= count) break;
            QThread::msleep(20);
        }
        return apps;
    }
};

TEST_F(X11RunningAppsTest, shouldListEachAppByDesktopIdOrWindowClassWithItsName)
{
    X11RunningApps backend(server->display());
    auto apps = appsOnceShown(backend, 3);
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const QList<RunningApp> expected{{"KwInherited", "KwInherited", inherited},
                                     {"KwPlain", "Plain Probe", plain},
                                     {"org.example.KwLaunched", "Launched Probe", launched}};
    ASSERT_EQ(apps.size(), expected.size());
    for (int i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].id, expected[i].id);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].pid, expected[i].pid);
    }
    EXPECT_EQ(backend.runningIDs(), (QSet<QString>{"KwInherited", "KwPlain", "org.example.KwLaunched"}));
}

TEST_F(X11RunningAppsTest, shouldDropAnAppOnceItsWindowIsGone)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    pid_t extra = spawnXterm("KwShortLived", {}, false);
    ASSERT_EQ(appsOnceShown(backend, 4).size(), 4);
    EXPECT_TRUE(backend.runningIDs().contains("KwShortLived"));
    stop(extra);
    QDeadlineTimer deadline(20000);
    while (backend.runningIDs().contains("KwShortLived") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(backend.runningIDs().contains("KwShortLived"));
    EXPECT_EQ(backend.runningIDs().size(), 3);
}

namespace {
bool xdotool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

template <class Predicate> bool eventually(Predicate ready)
{
    QDeadlineTimer deadline(20000);
    while (!ready()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}
} // namespace

TEST_F(X11RunningAppsTest, shouldListShowingWindowsFrontToBackAndFollowOne)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    QList<DesktopWindow> windows;
    ASSERT_TRUE(eventually([&] { return (windows = backend.windows()).size() == 3; }));
    for (const DesktopWindow& w : windows) {
        EXPECT_EQ(w.layer, 0);
        EXPECT_TRUE(w.pid == launched || w.pid == inherited || w.pid == plain);
        EXPECT_GT(w.frame.width(), 40);
        EXPECT_EQ(backend.windowFrame(w.id), w.frame);
    }

    // Raising the backmost window brings it to the front of the list.
    const DesktopWindow back = windows.last();
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(back.id)}));
    ASSERT_TRUE(eventually([&] { return backend.windows().value(0).id == back.id; }));

    // A moved window's frame follows it, decorations included.
    ASSERT_TRUE(xdotool({"windowmove", "--sync", QString::number(back.id), "300", "200"}));
    ASSERT_TRUE(eventually([&] {
        const auto f = backend.windowFrame(back.id);
        return f && f->topLeft() == QPointF(300, 200);
    })) << "frame at "
        << backend.windowFrame(back.id).value_or(QRectF()).x();

    // Minimised, it is no longer showing.
    ASSERT_TRUE(xdotool({"windowminimize", "--sync", QString::number(back.id)}));
    ASSERT_TRUE(eventually([&] { return !backend.windowFrame(back.id); }));
    EXPECT_EQ(backend.windows().size(), 2);
    EXPECT_EQ(backend.windowFrame(0xFFFFFF), std::nullopt);
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(back.id)}));
}

// The window manager's check window on the root: a new one once another manager took over.
xcb_window_t managerCheck(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t check = XCB_NONE;
    if (a) {
        if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1),
                                             nullptr)) {
            if (xcb_get_property_value_length(r) == 4)
                check = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
            free(r);
        }
        free(a);
    }
    xcb_disconnect(c);
    return check;
}

// The client window of the process `pid`, through the window manager's list.
xcb_window_t windowOf(const QByteArray& display, pid_t pid)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t found = XCB_NONE;
    auto* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    for (int i = 0; list && i < xcb_get_property_value_length(list) / 4 && !found; ++i) {
        const xcb_window_t w = static_cast<xcb_window_t*>(xcb_get_property_value(list))[i];
        auto* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (p && xcb_get_property_value_length(p) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid))
            found = w;
        free(p);
    }
    free(list);
    xcb_disconnect(c);
    return found;
}

TEST_F(X11RunningAppsTest, shouldActivateAWindowAndNameTheFrontApp)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    for (const auto& [pid, id] :
         {std::pair{plain, QString("KwPlain")}, std::pair{launched, QString("org.example.KwLaunched")}}) {
        const xcb_window_t w = windowOf(server->display(), pid);
        ASSERT_NE(w, xcb_window_t(XCB_NONE));
        ASSERT_TRUE(backend.activate(w, 0));
        QDeadlineTimer deadline(20000);
        while (backend.frontAppID() != id && !deadline.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(backend.frontAppID(), id);
    }
}

// A window of this test's own client, mapped: `type` a _NET_WM_WINDOW_TYPE_… name, the
// application id GTK would set, and a process id of another process.
xcb_atom_t internedAtom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

xcb_window_t mapProbe(xcb_connection_t* c, const QByteArray& windowClass, const char* type,
                      const QByteArray& applicationID, uint32_t pid)
{
    const auto atom = [c](const char* name) { return internedAtom(c, name); };
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 200, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray classes = windowClass.toLower() + '\0' + windowClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(classes.size()), classes.constData());
    const xcb_atom_t typeAtom = atom(type);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &typeAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!applicationID.isEmpty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                            uint32_t(applicationID.size()), applicationID.constData());
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

// An app started from a terminal goes by its class, and its desktop entry is found by the
// class an entry claims, by the application id GTK gives its window, or by the program its
// process runs; a dock or panel is no app the user works in.
TEST_F(X11RunningAppsTest, shouldNameTheEntryThatStartsAnAppAndTellPanelsApart)
{
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    writeEntry(apps + "/org.example.KwGtk.desktop",
               "[Desktop Entry]\nType=Application\nName=Gtk Probe\nExec=true\n");
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const uint32_t elsewhere = uint32_t(::getppid());
    const xcb_window_t gtk =
        mapProbe(c, "KwGtkProbe", "_NET_WM_WINDOW_TYPE_NORMAL", "org.example.KwGtk", elsewhere);
    const xcb_window_t dock = mapProbe(c, "KwDockProbe", "_NET_WM_WINDOW_TYPE_DOCK", {}, elsewhere);

    pid_t fromTerminal = spawnXterm("xterm", {}, false);
    const auto stopIt = qScopeGuard([&] { stop(fromTerminal); });

    X11RunningApps backend(server->display());
    QHash<QString, RunningApp> byID;
    ASSERT_TRUE(eventually([&] {
        byID.clear();
        for (const RunningApp& app : backend.runningApps())
            byID.insert(app.id, app);
        // The suite's xterms too: each maps its window when it gets round to it.
        return byID.contains("KwGtkProbe") && byID.contains("KwDockProbe") && byID.contains("xterm") &&
               byID.contains("KwPlain") && byID.contains("KwInherited") &&
               byID.contains("org.example.KwLaunched");
    })) << byID.keys().join(u' ').toStdString();
    EXPECT_EQ(byID["KwGtkProbe"].desktopID, "org.example.KwGtk");
    EXPECT_TRUE(byID["KwGtkProbe"].regular);
    EXPECT_FALSE(byID["KwDockProbe"].regular);
    EXPECT_EQ(byID["KwDockProbe"].desktopID, "");
    EXPECT_EQ(byID["KwPlain"].desktopID, "kw-plain") << "the entry that claims its class";
    EXPECT_EQ(byID["org.example.KwLaunched"].desktopID, "org.example.KwLaunched");
    // An xterm of a class of its own is no entry's; one of xterm's class is the entry's that
    // starts xterm (kw-plain's claims another class for its windows).
    EXPECT_EQ(byID["KwInherited"].desktopID, "");
    EXPECT_EQ(byID["xterm"].desktopID, "org.example.KwLaunched");
    EXPECT_TRUE(byID["KwPlain"].regular);

    QList<quint32> found;
    for (const DesktopWindow& w : backend.windowsOfApp("org.example.KwGtk"))
        found << w.id;
    EXPECT_EQ(found, QList<quint32>{gtk});
    QSet<qint64> pids;
    for (const DesktopWindow& w : backend.windowsOfApp("org.example.KwLaunched"))
        pids.insert(w.pid);
    EXPECT_EQ(pids, (QSet<qint64>{launched, fromTerminal}));

    xcb_destroy_window(c, gtk);
    xcb_destroy_window(c, dock);
    xcb_flush(c);
    stop(fromTerminal);
    EXPECT_TRUE(eventually([&] {
        const QSet<QString> ids = backend.runningIDs();
        return !ids.contains("KwGtkProbe") && !ids.contains("KwDockProbe") && !ids.contains("xterm");
    }));
    xcb_disconnect(c);
}

// An app that runs without a window is found in the process table: by the entry it was launched
// from, or by the program its entry runs; one launched from another entry is that entry's.
TEST_F(X11RunningAppsTest, shouldFindAnAppsProcessesAlsoWithoutAWindow)
{
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    const QString folder = QString::fromStdString(TestEnvironment::freshFolder("windowless"));
    const QString program = folder + "/kwwindowless";
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
    writeEntry(apps + "/kw-windowless.desktop", "[Desktop Entry]\nType=Application\nName=Windowless\nExec=" +
                                                    QFile::encodeName(program) + " 600\n");
    const auto spawn = [&](const QByteArray& desktopFile) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!desktopFile.isEmpty()) {
                ::setenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.constData(), 1);
                ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", QByteArray::number(::getpid()).constData(), 1);
            }
            const QByteArray path = QFile::encodeName(program);
            ::execl(path.constData(), path.constData(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    pid_t own = spawn({});
    pid_t other = spawn(QFile::encodeName(launchedEntry));
    const auto stopThem = qScopeGuard([&] {
        stop(own);
        stop(other);
    });

    X11RunningApps backend(server->display());
    ASSERT_TRUE(eventually([&] { return backend.processesOf("kw-windowless") == QList<qint64>{own}; }))
        << "found " << backend.processesOf("kw-windowless").size();
    EXPECT_TRUE(backend.processesOf("org.example.KwLaunched").contains(qint64(launched)));
    EXPECT_TRUE(backend.processesOf("org.example.KwLaunched").contains(qint64(other)));
    EXPECT_TRUE(backend.processesOf("org.example.NoSuchApp").isEmpty());
    stop(own);
    EXPECT_TRUE(backend.processesOf("kw-windowless").isEmpty());
}

TEST_F(X11RunningAppsTest, shouldListNothingWithoutAnXServer)
{
    X11RunningApps backend(":65000");
    EXPECT_TRUE(backend.runningApps().isEmpty());
    EXPECT_TRUE(backend.runningIDs().isEmpty());
    EXPECT_TRUE(backend.windows().isEmpty());
    EXPECT_EQ(backend.listWindows().error, QStringLiteral("the X display doesn't answer"));
    EXPECT_EQ(backend.windowFrame(1), std::nullopt);
    EXPECT_FALSE(backend.watchWindows({}));
    EXPECT_EQ(backend.focusedWindow(), std::nullopt);
    EXPECT_FALSE(backend.setWindowFrame(1, QRectF(0, 0, 10, 10)));
    EXPECT_EQ(backend.workArea(QRectF(0, 0, 10, 10)), QRectF(0, 0, 10, 10));
}

} // namespace

namespace {
// Waits with the event loop running, so that window watches hear the server.
template <class Predicate> bool eventuallyWithEvents(Predicate ready)
{
    QDeadlineTimer deadline(20000);
    while (!ready()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

TEST_F(X11RunningAppsTest, shouldListAnAppsWindowsAndPlaceItsOuterFrame)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    const QList<DesktopWindow> own = backend.appWindows(plain);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].appID, "KwPlain");
    EXPECT_FALSE(own[0].title.isEmpty());
    EXPECT_EQ(own[0].id, windowOf(server->display(), plain));
    EXPECT_TRUE(backend.appWindows(::getpid()).isEmpty());
    EXPECT_TRUE(backend.appWindows(999999).isEmpty());

    // The outer frame lands where asked: decorations are not added on top of the request.
    // xterm sizes itself in whole character cells, so only the position is exact.
    const QRectF wanted(100, 120, 400, 240);
    ASSERT_TRUE(backend.setWindowFrame(own[0].id, wanted));
    ASSERT_TRUE(eventually([&] {
        const auto w = backend.window(own[0].id);
        return w && w->frame.topLeft() == wanted.topLeft() &&
               std::abs(w->frame.width() - wanted.width()) < 20 &&
               std::abs(w->frame.height() - wanted.height()) < 20;
    })) << "frame at "
        << backend.window(own[0].id).value_or(DesktopWindow{}).frame.x() << ","
        << backend.window(own[0].id).value_or(DesktopWindow{}).frame.y();
    // Snapping twice to the same place doesn't creep by the title bar's height.
    ASSERT_TRUE(backend.setWindowFrame(own[0].id, wanted));
    ASSERT_TRUE(eventually([&] { return backend.window(own[0].id)->frame.topLeft() == wanted.topLeft(); }));
    EXPECT_FALSE(backend.setWindowFrame(0xFFFFFF, wanted));
}

TEST_F(X11RunningAppsTest, shouldFindTheWindowUnderAPointAndTheFocusedOne)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    const xcb_window_t w = windowOf(server->display(), launched);
    ASSERT_TRUE(backend.activateWindow(w));
    // On a loaded server the window manager may still be giving the focus to the suite's last
    // xterm as it maps: asked again until the window is the focused one and the frontmost.
    DesktopWindow focused;
    int asked = 0;
    ASSERT_TRUE(eventually([&] {
        focused = backend.focusedWindow().value_or(DesktopWindow{});
        if (focused.id == w && backend.windows().value(0).id == w) return true;
        if (++asked % 25 == 0) backend.activateWindow(w);
        return false;
    })) << "focused "
        << focused.id << ", not " << w;
    EXPECT_EQ(focused.appID, "org.example.KwLaunched");
    EXPECT_EQ(backend.windowAt(focused.frame.center()).value_or(DesktopWindow{}).id, w);
    EXPECT_FALSE(backend.activateWindow(0xFFFFFF));
    EXPECT_FALSE(backend.closeWindow(0xFFFFFF));
}

TEST_F(X11RunningAppsTest, shouldReportWindowsOpeningMovingRetitledActivatedAndClosing)
{
    X11RunningApps backend(server->display());
    QList<quint32> opened, closed, moved, retitled, activated;
    std::shared_ptr<void> watch = backend.watchWindows({[&](quint32 w) { opened << w; },
                                                        [&](quint32 w) { closed << w; },
                                                        [&](quint32 w) { moved << w; },
                                                        [&](quint32 w) { retitled << w; },
                                                        [&](quint32 w) { activated << w; },
                                                        {}});
    ASSERT_TRUE(watch);

    pid_t extra = spawnXterm("KwWatched", {}, false);
    xcb_window_t w = XCB_NONE;
    ASSERT_TRUE(eventuallyWithEvents([&] {
        w = windowOf(server->display(), extra);
        return w != XCB_NONE && opened.contains(w);
    }));
    EXPECT_EQ(backend.window(w).value_or(DesktopWindow{}).appID, "KwWatched");

    ASSERT_TRUE(xdotool({"windowmove", "--sync", QString::number(w), "50", "60"}));
    EXPECT_TRUE(eventuallyWithEvents([&] { return moved.contains(w); }));
    ASSERT_TRUE(xdotool({"set_window", "--name", "Renamed", QString::number(w)}));
    EXPECT_TRUE(eventuallyWithEvents([&] { return retitled.contains(w); }));
    EXPECT_EQ(backend.window(w)->title, "Renamed");
    ASSERT_TRUE(backend.activateWindow(w));
    EXPECT_TRUE(eventuallyWithEvents([&] { return activated.contains(w); }));

    // Closed as its close button would: xterm ends, and the watch hears the window go.
    ASSERT_TRUE(backend.closeWindow(w));
    EXPECT_TRUE(eventuallyWithEvents([&] { return closed.contains(w); }));
    EXPECT_TRUE(eventually([&] { return ::waitpid(extra, nullptr, WNOHANG) == extra; }));
    extra = -1;

    // A dropped handle hears nothing more.
    watch.reset();
    const qsizetype before = opened.size();
    pid_t late = spawnXterm("KwLate", {}, false);
    ASSERT_TRUE(eventually([&] { return windowOf(server->display(), late) != XCB_NONE; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(opened.size(), before);
    stop(late);
}

// The X server hands a gone client's window numbers to the next client. A window that goes and
// a new one that gets its number before the watch has heard of either (the app busy meanwhile)
// is a new window all the same: told as opened, and its moves heard.
TEST_F(X11RunningAppsTest, aWindowNumberGivenAgainBeforeTheWatchHeardIsFollowedAsANewWindow)
{
    X11RunningApps backend(server->display());
    QList<quint32> opened, closed, moved;
    const std::shared_ptr<void> watch = backend.watchWindows({[&](quint32 w) { opened << w; },
                                                              [&](quint32 w) { closed << w; },
                                                              [&](quint32 w) { moved << w; },
                                                              {},
                                                              {},
                                                              {}});
    ASSERT_TRUE(watch);
    xcb_connection_t* first = xcb_connect(server->display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(first));
    const uint32_t base = xcb_get_setup(first)->resource_id_base;
    const uint32_t pid = uint32_t(::getpid());
    const xcb_window_t w = mapProbe(first, "KwFirstProbe", "_NET_WM_WINDOW_TYPE_NORMAL", {}, pid);
    ASSERT_TRUE(eventuallyWithEvents([&] { return opened.contains(w); }));

    // No event is read from here until the new window is listed.
    xcb_destroy_window(first, w);
    xcb_disconnect(first);
    std::vector<xcb_connection_t*> clients;
    const auto disconnect = qScopeGuard([&] {
        for (xcb_connection_t* c : clients)
            xcb_disconnect(c);
    });
    xcb_connection_t* second = nullptr;
    // Lower free client numbers are given first: held until the gone one's comes.
    for (int i = 0; i < 64 && !second; ++i) {
        xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        clients.push_back(c);
        if (xcb_get_setup(c)->resource_id_base == base)
            second = c;
        else if (i % 8 == 7)
            QThread::msleep(50); // the server may not have seen the first client go yet
    }
    ASSERT_TRUE(second) << "the X server gave the gone client's numbers to no new client";
    // The window manager has let the old window go before the new one asks to be shown.
    const auto listed = [&] {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(second)).data->root;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(second,
                                   xcb_get_property(second, 0, root, internedAtom(second, "_NET_CLIENT_LIST"),
                                                    XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr);
        const auto* ids = r ? static_cast<const xcb_window_t*>(xcb_get_property_value(r)) : nullptr;
        const bool found = ids && std::find(ids, ids + xcb_get_property_value_length(r) / 4, w) !=
                                      ids + xcb_get_property_value_length(r) / 4;
        free(r);
        return found;
    };
    ASSERT_TRUE(eventually([&] { return !listed(); })) << "the window manager kept the window listed";
    const xcb_window_t again = mapProbe(second, "KwSecondProbe", "_NET_WM_WINDOW_TYPE_NORMAL", {}, pid);
    ASSERT_EQ(again, w);
    ASSERT_TRUE(eventually(listed)) << "the window manager never took the new window";

    opened.clear();
    ASSERT_TRUE(eventuallyWithEvents([&] { return opened.contains(w); })) << "the new window was never told";
    EXPECT_TRUE(closed.contains(w)) << "nor the old one's going";
    moved.clear();
    ASSERT_TRUE(xdotool({"windowmove", "--sync", QString::number(w), "70", "80"}));
    EXPECT_TRUE(eventuallyWithEvents([&] { return moved.contains(w); }))
        << "the new window's moves go unheard";
}

TEST_F(X11RunningAppsTest, shouldTakeReservedEdgesOffTheMonitorTheyTouch)
{
    X11RunningApps backend(server->display());
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    const auto atom = [c](const char* name) { return internedAtom(c, name); };
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t panel = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0, 640, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // A panel along the top of the left half only.
    const uint32_t strut[12] = {0, 0, 30, 0, 0, 0, 0, 0, 0, 319, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                        12, strut);
    xcb_map_window(c, panel);
    xcb_flush(c);

    const QRectF left(0, 0, 320, 480), right(320, 0, 320, 480);
    EXPECT_TRUE(eventually([&] { return backend.workArea(left) == QRectF(0, 30, 320, 450); }))
        << backend.workArea(left).y();
    EXPECT_EQ(backend.workArea(right), right);
    xcb_destroy_window(c, panel);
    xcb_disconnect(c);
}

// The sum of struts and the manager's published work area, per monitor: a panel along part of an
// edge (which the published figure spreads over the whole root) takes from its own monitor
// only; what the manager reserves beyond every strut found still counts.
TEST(X11WorkAreaTest, strutsCountPerMonitorAndThePublishedAreaForWhatTheyLeaveUnexplained)
{
    using Strut = xcb_ewmh_wm_strut_partial_t;
    const QRectF left(0, 0, 640, 800), right(640, 0, 640, 800), whole(0, 0, 1280, 800);
    const Strut topOfLeft{0, 0, 30, 0, 0, 0, 0, 0, 0, 639, 0, 0};
    const Strut bar{0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1280};          // i3bar's, up to the edge itself
    const Strut plain{0, 0, 0, 26, 0, 800, 0, 800, 0, 1280, 0, 1280}; // _NET_WM_STRUT, whole edges
    struct Case {
        const char* what;
        QRectF monitor;
        std::vector<Strut> struts;
        std::optional<QRectF> published;
        QRectF expected;
    };
    const Case cases[] = {
        {"a panel on the left monitor, spread by the manager",
         left,
         {topOfLeft},
         QRectF(0, 30, 1280, 770),
         QRectF(0, 30, 640, 770)},
        {"the right monitor beside it", right, {topOfLeft}, QRectF(0, 30, 1280, 770), right},
        {"a bar outside the list, nothing published", whole, {bar}, std::nullopt, QRectF(0, 0, 1280, 780)},
        {"a taskbar's plain strut and the same published",
         whole,
         {plain},
         QRectF(0, 0, 1280, 774),
         QRectF(0, 0, 1280, 774)},
        {"room the manager keeps without any strut",
         whole,
         {},
         QRectF(0, 0, 1280, 774),
         QRectF(0, 0, 1280, 774)},
        {"an empty published area", whole, {bar}, QRectF(), QRectF(0, 0, 1280, 780)},
        {"struts that leave nothing",
         left,
         {Strut{700, 0, 0, 0, 0, 799, 0, 0, 0, 0, 0, 0}},
         std::nullopt,
         left},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11RunningApps::workAreaOf(c.monitor, QSizeF(1280, 800), c.struts, c.published), c.expected)
            << c.what;
}

TEST_F(X11RunningAppsTest, shouldReadThePointerAndHeldKeys)
{
    X11RunningApps backend(server->display());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "200", "150"}));
    ASSERT_TRUE(xdotool({"keydown", "shift"}));
    const PointerState state = backend.pointer();
    ASSERT_TRUE(xdotool({"keyup", "shift"}));
    EXPECT_EQ(state.position, QPointF(200, 150));
    EXPECT_TRUE(state.shift);
    EXPECT_FALSE(state.super);
    EXPECT_FALSE(backend.pointer().shift);
}

namespace {
// Plain windows of this test's own connection, placed where it says (the window manager keeps
// a position the user gave), each naming the process `pid` as its owner.
class PlacedWindows {
public:
    explicit PlacedWindows(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr)) {}
    ~PlacedWindows() { xcb_disconnect(m_c); }

    xcb_window_t add(const QRect& r, uint32_t pid)
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, s->root, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, 0, nullptr);
        // USPosition | USSize | PPosition | PSize, then x, y, width, height.
        uint32_t hints[18] = {1 | 2 | 4 | 8, uint32_t(r.x()), uint32_t(r.y()), uint32_t(r.width()),
                              uint32_t(r.height())};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 16,
                            "kwplaced\0KwPlaced\0\0\0");
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    xcb_connection_t* m_c;
};
} // namespace

// The window at a point is the first window of the front-to-back list that holds the point;
// none where that window is ours or no window is. Checked at every point of a grid over the
// screen: without a watch, with one (whose kept frames are then used), and with it after a
// window moved and another went, which its events must have made it forget.
TEST_F(X11RunningAppsTest, theWindowAtAPointShouldBeTheTopmostOfTheListAtEveryPoint)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    PlacedWindows placed(server->display());
    xcb_window_t small = XCB_NONE;
    for (int i = 0; i < 28; ++i)
        small = placed.add(QRect(10 + (i % 14) * 44, 380 + (i / 14) * 48, 36, 30), 1);
    const xcb_window_t big = placed.add(QRect(300, 180, 200, 150), 1);
    const xcb_window_t ours = placed.add(QRect(480, 20, 120, 80), uint32_t(::getpid()));
    // Settled: the list no longer changes.
    const auto settled = [&](qsizetype count) {
        QList<DesktopWindow> list;
        const bool ok = eventually([&] {
            const QList<DesktopWindow> before = backend.windows();
            QThread::msleep(100);
            list = backend.windows();
            return list.size() == count && list == before;
        });
        return ok ? list : QList<DesktopWindow>{};
    };
    const auto agrees = [&](const QList<DesktopWindow>& list, const char* when) {
        int onWindows = 0, onOurs = 0, onNothing = 0;
        for (int y = 4; y < 480; y += 24)
            for (int x = 4; x < 640; x += 24) {
                const QPointF p(x, y);
                const auto top = std::find_if(list.begin(), list.end(),
                                              [&](const DesktopWindow& w) { return w.frame.contains(p); });
                std::optional<quint32> expected;
                if (top == list.end())
                    ++onNothing;
                else if (top->pid == ::getpid())
                    ++onOurs;
                else {
                    ++onWindows;
                    expected = top->id;
                }
                const auto found = backend.windowAt(p);
                EXPECT_EQ(found ? std::optional<quint32>(found->id) : std::nullopt, expected)
                    << when << ": " << x << "," << y;
                if (found) {
                    EXPECT_FALSE(found->appID.isEmpty()) << when << ": " << x << "," << y;
                }
            }
        // The grid reached windows, our own window and the bare desktop.
        EXPECT_GT(onWindows, 0) << when;
        EXPECT_GT(onOurs, 0) << when;
        EXPECT_GT(onNothing, 0) << when;
    };

    QList<DesktopWindow> list = settled(33);
    ASSERT_TRUE(std::any_of(list.begin(), list.end(), [&](const DesktopWindow& w) { return w.id == ours; }));
    agrees(list, "without a watch");
    const std::shared_ptr<void> watch = backend.watchWindows({});
    ASSERT_TRUE(watch);
    agrees(list, "with a watch");
    agrees(list, "with a watch, again");
    const QRectF bigFrame = backend.windowFrame(big).value_or(QRectF());
    ASSERT_TRUE(backend.setWindowFrame(big, bigFrame.translated(-250, -120)));
    ASSERT_TRUE(xdotool({"windowunmap", "--sync", QString::number(small)}));
    list = settled(32);
    ASSERT_EQ(backend.windowFrame(big), bigFrame.translated(-250, -120));
    agrees(list, "with a watch, after a move");
}

namespace {

// Windows go out of the window manager's list whenever it restarts, after a crash or when
// another replaces it: the watch tells that apart from a window being destroyed.
class X11WindowDestroyedTest : public ::testing::TestWithParam<XSession::Manager> {
protected:
    void SetUp() override
    {
        if (!session.start()) KW_UNAVAILABLE() << session.error().toStdString();
    }
    void TearDown() override
    {
        for (pid_t& pid : started)
            stop(pid);
    }
    pid_t xterm(const char* windowClass)
    {
        started.push_back(
            session.spawn({"xterm", "-class", windowClass, "-geometry", "20x4", "-e", "sleep", "600"}));
        return started.back();
    }
    static const char* program(XSession::Manager m)
    {
        return m == XSession::Manager::icewm ? "icewm" : "openbox";
    }

    XSession session{[] {
        XSession::Options o;
        o.screens = {QSize(640, 480)};
        o.windowManager = true;
        o.manager = GetParam();
        return o;
    }()};
    std::vector<pid_t> started;
};

TEST_P(X11WindowDestroyedTest, aManagerRestartUnlistsWindowsButDestroysNone)
{
    X11RunningApps backend(session.display());
    QList<quint32> opened, closed, destroyed;
    WindowEvents events;
    events.opened = [&](quint32 w) { opened << w; };
    events.closed = [&](quint32 w) { closed << w; };
    events.destroyed = [&](quint32 w) { destroyed << w; };
    const std::shared_ptr<void> watch = backend.watchWindows(events);
    ASSERT_TRUE(watch);
    const pid_t kept = xterm("KwKept"), ending = xterm("KwEnding");
    xcb_window_t keptWindow = XCB_NONE, endingWindow = XCB_NONE;
    ASSERT_TRUE(eventuallyWithEvents([&] {
        keptWindow = windowOf(session.display(), kept);
        endingWindow = windowOf(session.display(), ending);
        return keptWindow && endingWindow && opened.contains(keptWindow) && opened.contains(endingWindow);
    }));

    // The reopen tool on the same desktop, the xterms' menus unread; their apps "keep running"
    // when a window goes, so that only the window's own going decides.
    ReopenWindows reopen(reopenServicesOver(std::make_shared<X11RunningApps>(session.display())));
    reopen.start();
    ASSERT_TRUE(eventuallyWithEvents([&] { return reopen.trackedWindows() == 2; }));

    // Crashed and started again: the list may stay as it was, or be written anew.
    session.stopWindowManager();
    ASSERT_TRUE(session.startWindowManager()) << session.error().toStdString();
    EXPECT_TRUE(eventuallyWithEvents([&] { return backend.window(keptWindow).has_value(); }));

    // Replaced by a new one of its kind, which takes every window out of the list and back (a
    // loaded machine may only ever see the list whole again): wait until it manages both.
    const xcb_window_t before = managerCheck(session.display());
    started.push_back(session.spawn({program(GetParam()), "--replace"}));
    EXPECT_TRUE(eventuallyWithEvents([&] {
        const xcb_window_t now = managerCheck(session.display());
        return now != XCB_NONE && now != before && backend.window(keptWindow).has_value() &&
               backend.window(endingWindow).has_value();
    })) << closed.size()
        << " unlisted, " << opened.size() << " listed";
    EXPECT_TRUE(destroyed.isEmpty());

    // A window that really goes is told once, and it is the one recorded: the later record
    // waited as long as the earlier ones would have.
    stop(started[1]);
    ASSERT_TRUE(eventuallyWithEvents([&] { return destroyed.contains(endingWindow); }));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !reopen.closed().isEmpty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(destroyed, QList<quint32>{endingWindow});
    ASSERT_EQ(reopen.closed().size(), 1);
    EXPECT_EQ(reopen.closed().first().bundleID, u"KwEnding"_qs);
    EXPECT_EQ(reopen.trackedWindows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Managers, X11WindowDestroyedTest,
                         ::testing::Values(XSession::Manager::openbox, XSession::Manager::icewm),
                         [](const auto& info) { return std::string(XSession::name(info.param)); });

} // namespace
