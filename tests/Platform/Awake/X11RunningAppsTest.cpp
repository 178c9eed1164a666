// The running-applications backend against an Xvfb of its own with openbox and real xterm
// windows, one launched as from a desktop entry, one that only inherited such a launch, one
// known by its window class alone.
#include "Platform/Linux/X11RunningApps.h"

#include "tests/Platform/Registry/XServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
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
        ::execlp("xterm", "xterm", "-class", windowClass.constData(), "-geometry", "20x4", "-e", "sleep", "600",
                 static_cast<char*>(nullptr));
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
        if (QStandardPaths::findExecutable("xterm").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty()) {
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
        if (!ready)
            KW_UNAVAILABLE() << why;
    }

    // Windows appear when their clients get round to it; nothing tells us, so look again.
    static QList<RunningApp> appsOnceShown(X11RunningApps& backend, qsizetype count)
    {
        QDeadlineTimer deadline(20000);
        QList<RunningApp> apps;
        while (!deadline.hasExpired()) {
            apps = backend.runningApps();
            if (apps.size() >= count)
                break;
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

TEST_F(X11RunningAppsTest, shouldListNothingWithoutAnXServer)
{
    X11RunningApps backend(":65000");
    EXPECT_TRUE(backend.runningApps().isEmpty());
    EXPECT_TRUE(backend.runningIDs().isEmpty());
    EXPECT_TRUE(backend.windows().isEmpty());
    EXPECT_EQ(backend.windowFrame(1), std::nullopt);
}

} // namespace
