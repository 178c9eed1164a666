// The app on sway, headless, as a user who is not root: the app runs through Xwayland with the
// whole of its Linux backends in this process, and a native Wayland window (foot) beside it.
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {
// A StatusNotifierItem watcher with a host, as Plasma's, swaybar's or waybar's, written from the
// published interface: it keeps the items that register.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Says that a tray host is present, so an app that asks has reason to register its icon
    // instead of falling back to a window.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
    QStringList senders;
public slots:
    // QtDBus fills in the trailing message parameter itself; callers on the bus see a method with
    // one string. The message supplies the caller's unique bus name, stored at the same index as
    // its item.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        m_items << service;
        senders << message.service();
    }
    // Accepted and ignored, since the property above reports a host in any case.
    void RegisterStatusNotifierHost(const QString&) {}
signals:
    void StatusNotifierItemRegistered(const QString&);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

WaylandBeforeMain& sway()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::sway;
        // The one option beyond the choice of compositor; it is fixed before the session starts
        // and holds for the tests in this file.
        o.portal = true;
        return o;
    }());
    return w;
}
// Evaluated for its side effect: the session is started during static initialization, ahead of
// main.
const bool startedBeforeMain = (sway(), true);

// Gives the tests the shared session and a way to look for windows by title. The app is mostly run
// as a child process, so its effects are read from sway's tree and from its files.
class OnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sway().session()) KW_UNAVAILABLE() << sway().why();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    WaylandSession& session() { return *sway().session(); }

    // Whether sway shows a window of that title.
    bool windowShown(const QString& title)
    {
        // Searches the tree depth first. It is a std::function because the lambda has to call
        // itself by name. The type must end in "con", which takes "con" and "floating_con" but not
        // a workspace or output that happens to have the title. An unreadable reply parses to an
        // empty object and gives false.
        const std::function<bool(const QJsonObject&)> has = [&](const QJsonObject& node) {
            if (node.value(QStringLiteral("name")).toString() == title &&
                node.value(QStringLiteral("type")).toString().endsWith(QLatin1String("con")))
                return true;
            // sway lists floating windows apart from tiled ones; a dialog would be missed if
            // "nodes" alone were followed.
            for (const char* list : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                    if (has(child.toObject())) return true;
            return false;
        };
        return has(QJsonDocument::fromJson(session().swaymsg({"-t", "get_tree"})).object());
    }
    // Joins the folder in an environment variable and a relative name, for example XDG_CONFIG_HOME
    // and "Kettlewing/preferences.json".
    static QString file(const char* variable, const char* name)
    {
        return qEnvironmentVariable(variable) + QLatin1Char('/') + QLatin1String(name);
    }
};
} // namespace

TEST_F(OnSway, theAppsWindowShowsThroughXwaylandBesideANativeWindow)
{
    ASSERT_GT(session().foot(QStringLiteral("kw-native")), 0) << session().error().toStdString();
    // A widget of this process, not of a spawned app: it goes through Qt's xcb platform and so
    // reaches sway by way of Xwayland.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kettlewing test window"));
    window.resize(300, 200);
    window.show();
    EXPECT_TRUE(WaylandSession::waitUntil([&] {
        return session().swaymsg({"-t", "get_tree"}).contains("Kettlewing test window");
    }));
}

TEST_F(OnSway, aToolsShortcutTypedOverANativeWindowOpensTheToolAndGoesWithTheApp)
{
    // The whole app, as the user starts it, with Run on under ⌥Space.
    const QString preferences = file("XDG_CONFIG_HOME", "Kettlewing/preferences.json");
    // The folder may not exist yet, and the settings must be in place before the app starts and
    // reads them.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    TestEnvironment::put(
        preferences.toStdString(),
        R"({"tools.enabled": ["run"], "tools.shortcuts": {"run": {"keyCode": 49, "modifiers": 2048}}})");
    const QString record = file("XDG_RUNTIME_DIR", "kettlewing/sway-bindings");
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    ASSERT_TRUE(WaylandSession::waitUntil(
        [&] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("Alt+space");
        },
        20000))
        << "the app made no binding";
    // A press may come at once: the token it is handed over with is there before the binding.
    QFile stored(preferences);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("finder.token")) << "bound before the request token was made";

    // With a native window in front, X11 clients don't see the key press, so the shortcut has to
    // work through sway's own binding.
    ASSERT_GT(session().foot(QStringLiteral("kw-native")), 0) << session().error().toStdString();
    // Checked before the key press, so that the window found afterwards is the result of it.
    ASSERT_FALSE(windowShown(QStringLiteral("Run")));
    ASSERT_TRUE(session().type({"-M", "alt", "-k", "space", "-m", "alt"}));
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return windowShown(QStringLiteral("Run")); }, 10000))
        << "the shortcut didn't open the tool";

    // The app quits: its binding goes with it.
    ::kill(app, SIGTERM);
    // Remembers that the child was reaped, because a second waitpid for the same pid would fail
    // and hide the success.
    bool ended = false;
    EXPECT_TRUE(WaylandSession::waitUntil(
        [&] { return ended = ended || ::waitpid(app, nullptr, WNOHANG) == app; }, 10000));
    int unbound = -1;
    // The command is one argument, and swaymsg's exit status lands in unbound. sway refuses to
    // remove a binding it doesn't have, so a status of 0 would mean that it was still there.
    session().swaymsg({"unbindsym Alt+space"}, &unbound);
    EXPECT_NE(unbound, 0) << "the binding stayed after the app quit";
    QFile left(record);
    // Either outcome counts as cleared: the record is gone, or it is there and empty.
    EXPECT_TRUE(!left.exists() || (left.open(QIODevice::ReadOnly) && left.readAll().isEmpty()));
}

TEST_F(OnSway, whereAStatusNotifierWatcherRunsTheAppsIconRegistersThereAndNoPanelWindowOpens)
{
    // A named connection of its own to the session's bus, so the watcher is a separate peer from
    // the app that registers with it.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLatin1(session().busAddress()), QStringLiteral("watcher"));
    ASSERT_TRUE(bus.isConnected());
    FakeWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllContents));
    // The object is registered before the name is claimed: whoever sees the name appear can call
    // it at once. Both come before the app starts, which then finds a tray from the beginning.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    const QString preferences = file("XDG_CONFIG_HOME", "Kettlewing/preferences.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    TestEnvironment::put(
        preferences.toStdString(),
        R"({"tools.enabled": ["run"], "tools.shortcuts": {"run": {"keyCode": 49, "modifiers": 2048}}})");
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return !watcher.items().isEmpty(); }, 20000))
        << "the icon didn't register";
    // A press is taken once start-up has finished, after the panel would have opened as a window.
    ASSERT_TRUE(WaylandSession::waitUntil(
        [&] {
            QFile f(file("XDG_RUNTIME_DIR", "kettlewing/sway-bindings"));
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("Alt+space");
        },
        20000));
    ASSERT_TRUE(session().type({"-M", "alt", "-k", "space", "-m", "alt"}));
    ASSERT_TRUE(WaylandSession::waitUntil([&] { return windowShown(QStringLiteral("Run")); }, 10000));
    // Meaningful only after the waits above, since a panel window that was merely late would also
    // be absent earlier.
    EXPECT_FALSE(windowShown(QStringLiteral("Kettlewing"))) << "the panel opened as a window beside the tray";
    ::kill(app, SIGTERM);
    bool ended = false;
    EXPECT_TRUE(WaylandSession::waitUntil(
        [&] { return ended = ended || ::waitpid(app, nullptr, WNOHANG) == app; }, 10000));
    // Gives the name up so that a later test on the same bus finds no tray.
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

TEST_F(OnSway, withNoTrayThePanelOpensAsAWindow)
{
    const QString preferences = file("XDG_CONFIG_HOME", "Kettlewing/preferences.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    // No watcher is registered in this test, so the app has nowhere to put its icon and must show
    // its panel as a window.
    TestEnvironment::put(preferences.toStdString(), R"({"tools.enabled": ["run"]})");
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return windowShown(QStringLiteral("Kettlewing")); }, 20000));
    ::kill(app, SIGTERM);
    bool ended = false;
    // Waits for the app to be gone before the test ends, so it isn't still running when another
    // test starts its own.
    EXPECT_TRUE(WaylandSession::waitUntil(
        [&] { return ended = ended || ::waitpid(app, nullptr, WNOHANG) == app; }, 10000));
}

#include "SwayE2ETest.moc"
