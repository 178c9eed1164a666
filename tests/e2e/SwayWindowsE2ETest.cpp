// Other apps' windows on sway, headless, as a user who is not root: the window service over
// sway's IPC lists, places and closes native Wayland windows (foot), judged by what sway's own
// tree reports; the reopen tool sees a close; and the whole app's zone key puts foot in its zone.
#include "Kettlewing/Reopen/ReopenWindows.h"
#include "KettlewingKit/Windows/ZoneLayout.h"
#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Linux/SwayWindows.h"
#include "Platform/Platform.h"
#include "tests/support/ReopenServices.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {
// The session is a function-local static, built on the first call and shared by every test here.
// The immediately called lambda exists only to fill in the options, as the constructor takes them
// ready-made.
WaylandBeforeMain& sway()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::sway;
        o.sessionBus = true;
        return o;
    }());
    return w;
}
// The comma operator calls sway() for its side effect while the binary's globals are initialised,
// so the session object exists before main runs. The constant's own value is always true and tells
// nothing.
const bool startedBeforeMain = (sway(), true);

// A value that is missing or not an object reads as an empty object, and each absent number as 0,
// so the result is an empty rectangle at the origin. The zone test counts on that to notice that
// no workspace was visible.
QRectF rectOf(const QJsonValue& v)
{
    const QJsonObject r = v.toObject();
    return QRectF(r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
                  r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble());
}

// A window as `swaymsg -t get_tree` reports it.
struct Reported {
    // Sway's container id. The backend uses the same number as its window id, so the tests compare
    // the two directly, and sway commands can name the window by it as con_id.
    quint32 id = 0;
    qint64 pid = 0;
    QString name;
    // A tiled window is "con" and a floating one "floating_con"; the placing tests check this
    // before and after the move.
    QString type;
    // The container's rect less its title bar, and the bar.
    QRectF rect;
    QRectF deco;
    // The outer frame: the bar above the rect.
    QRectF frame() const
    {
        // Only the bar's height is used, not its position. With a 24 high bar, a rect at y 174 and
        // 376 high gives a frame at y 150 and 400 high. Without a bar the frame is the rect
        // itself.
        return QRectF(rect.x(), rect.y() - deco.height(), rect.width(), rect.height() + deco.height());
    }
};

class WindowsOnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sway().session()) KW_UNAVAILABLE() << sway().why();
    }
    void TearDown() override
    {
        // The session outlives each test, so a window left open would still be in the tree and
        // might hold the focus in the next one. Waiting after the signal reaps the child and makes
        // sure it has ended before another test starts.
        for (pid_t pid : m_started) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Dereferences without a check: SetUp has already tested the pointer for null, so call this
    // only after that test has passed.
    WaylandSession& session() { return *sway().session(); }

    pid_t foot(const QString& appId)
    {
        const pid_t pid = session().foot(appId);
        // Only real process ids may be stored, because TearDown passes them to kill, where 0 or a
        // negative number addresses whole groups of processes. The caller still gets the failed
        // value and asserts on it.
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }

    // Fetches a new tree on every call, so it can be polled inside waitUntil. Gives nothing when
    // no node has the app id; if several have it, the last one walked wins, which is why the tests
    // use a different app id for each window.
    std::optional<Reported> reported(const QString& appId)
    {
        std::optional<Reported> found;
        // A std::function and not auto, since the lambda has to call itself by name to go down the
        // tree.
        const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.value(QLatin1String("app_id")).toString() == appId) {
                Reported r;
                r.id = quint32(node.value(QLatin1String("id")).toDouble());
                r.pid = qint64(node.value(QLatin1String("pid")).toDouble());
                r.name = node.value(QLatin1String("name")).toString();
                r.type = node.value(QLatin1String("type")).toString();
                r.rect = rectOf(node.value(QLatin1String("rect")));
                r.deco = rectOf(node.value(QLatin1String("deco_rect")));
                found = r;
            }
            // Sway lists floating windows apart from tiled ones. Without the second list a window
            // would seem to vanish as soon as it is made floating.
            for (const char* list : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                    walk(child.toObject());
        };
        walk(QJsonDocument::fromJson(session().swaymsg({"-t", "get_tree"})).object());
        return found;
    }

    // An applications folder entry for the app id, as a desktop installs one.
    static void installEntry(const QString& appId, const QString& name)
    {
        const QString file = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/") +
                             appId + QStringLiteral(".desktop");
        // A failed assertion returns from this helper only, and the test that called it runs on
        // with the failure recorded.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        TestEnvironment::put(
            file.toStdString(),
            ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=foot\n").toStdString());
    }

    std::vector<pid_t> m_started;
};

TEST_F(WindowsOnSway, theWindowListShowsANativeWindowWithItsAppIdEntryAndFrame)
{
    installEntry(QStringLiteral("kw-listed"), QStringLiteral("Listed Terminal"));
    const pid_t pid = foot(QStringLiteral("kw-listed"));
    ASSERT_GT(pid, 0) << session().error().toStdString();
    const auto shown = reported(QStringLiteral("kw-listed"));
    ASSERT_TRUE(shown);
    SwayWindows backend(session().swaySocket(), nullptr);

    const WindowListing listing = backend.listWindows();
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    const auto listed = std::find_if(listing.windows.begin(), listing.windows.end(),
                                     [&](const DesktopWindow& w) { return w.id == shown->id; });
    ASSERT_NE(listed, listing.windows.end());
    EXPECT_EQ(listed->frame, shown->frame());
    EXPECT_EQ(listed->pid, qint64(pid));

    const auto one = backend.window(shown->id);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->appID, QStringLiteral("kw-listed"));
    EXPECT_EQ(one->title, shown->name);
    EXPECT_EQ(one->frame, shown->frame());
    // An empty answer becomes a default window, so a missing focus shows up as a failed comparison
    // and not as a read of an empty optional.
    EXPECT_EQ(backend.focusedWindow().value_or(DesktopWindow{}).id, shown->id);
    EXPECT_EQ(backend.windowAt(shown->frame().center()).value_or(DesktopWindow{}).id, shown->id);

    // Named by its app id, and by the entry its app id names, as on X11 by the application id.
    const QList<RunningApp> apps = backend.runningApps();
    const auto app =
        std::find_if(apps.begin(), apps.end(), [](const RunningApp& a) { return a.id == "kw-listed"; });
    ASSERT_NE(app, apps.end());
    EXPECT_EQ(app->desktopID, QStringLiteral("kw-listed"));
    EXPECT_EQ(app->name, QStringLiteral("Listed Terminal"));
    EXPECT_EQ(app->pid, qint64(pid));
    EXPECT_EQ(backend.windowsOfApp(QStringLiteral("kw-listed")).value(0).id, shown->id);
    EXPECT_EQ(backend.windowManager().name, QStringLiteral("sway"));
}

struct Placing {
    const char* name;
    bool floatingFirst;
    QRectF frame;
};

// The base fixture derives from plain Test, so the parameter support is mixed in here to reuse its
// helpers.
class PlacingOnSway : public WindowsOnSway, public ::testing::WithParamInterface<Placing> {};

TEST_P(PlacingOnSway, aWindowTakesExactlyTheAskedFrame)
{
    const QString appId = QStringLiteral("kw-") + QLatin1String(GetParam().name);
    ASSERT_GT(foot(appId), 0) << session().error().toStdString();
    // This has to come before the second window opens. Sway matches app_id as a regular
    // expression, so "kw-floating" would also match "kw-floating-other" and float both.
    if (GetParam().floatingFirst) session().swaymsg({"[app_id=" + appId.toStdString() + "] floating enable"});
    // Another window takes the focus: the placed one is named by its id, not by being focused.
    ASSERT_GT(foot(appId + QStringLiteral("-other")), 0) << session().error().toStdString();
    const auto before = reported(appId);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->type,
              GetParam().floatingFirst ? QStringLiteral("floating_con") : QStringLiteral("con"));

    SwayWindows backend(session().swaySocket(), nullptr);
    QList<quint32> moved;
    WindowEvents events;
    events.moved = [&](quint32 w) { moved << w; };
    // The watch is kept in a variable for the whole test, and starts before the move so that the
    // event can't be missed. It is declared after the list its handler writes to, so it is
    // destroyed first.
    const auto watch = backend.watchWindows(events);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(backend.setWindowFrame(before->id, GetParam().frame));
    std::optional<Reported> after;
    // The new size needs the client to redraw, so the tree is polled until it agrees. The last
    // report is kept outside the lambda for the failure message, where -1 stands for no window
    // found.
    EXPECT_TRUE(WaylandSession::waitUntil([&] {
        after = reported(appId);
        return after && after->frame() == GetParam().frame;
    })) << "sway shows it at "
        << (after ? after->frame().x() : -1) << "," << (after ? after->frame().y() : -1) << " "
        << (after ? after->frame().width() : -1) << "x" << (after ? after->frame().height() : -1);
    ASSERT_TRUE(after);
    // Holds for the tiled case too: it starts as "con", and being given a frame of its own makes
    // it float.
    EXPECT_EQ(after->type, QStringLiteral("floating_con"));
    EXPECT_EQ(backend.window(before->id).value_or(DesktopWindow{}).frame, GetParam().frame);
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return moved.contains(before->id); }));
}

// The frames include the title bar, so for "corner" the content starts below y 0 by the bar's
// height. "partlyOffTheLeft" spans x -100 to 540 and must not be pushed back onto the screen.
INSTANTIATE_TEST_SUITE_P(Frames, PlacingOnSway,
                         ::testing::Values(Placing{"floating", true, QRectF(200, 150, 640, 400)},
                                           Placing{"tiled", false, QRectF(964, 8, 948, 1064)},
                                           Placing{"corner", true, QRectF(0, 0, 300, 200)},
                                           Placing{"partlyOffTheLeft", true, QRectF(-100, 300, 640, 400)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsOnSway, closeClosesTheWindowAndTheWatchTellsItsEnd)
{
    const pid_t pid = foot(QStringLiteral("kw-closed"));
    ASSERT_GT(pid, 0) << session().error().toStdString();
    const auto shown = reported(QStringLiteral("kw-closed"));
    ASSERT_TRUE(shown);
    SwayWindows backend(session().swaySocket(), nullptr);
    QList<quint32> closed, destroyed;
    WindowEvents events;
    events.closed = [&](quint32 w) { closed << w; };
    events.destroyed = [&](quint32 w) { destroyed << w; };
    const auto watch = backend.watchWindows(events);
    ASSERT_TRUE(watch);

    ASSERT_TRUE(backend.closeWindow(shown->id));
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return !reported(QStringLiteral("kw-closed")); }));
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return destroyed.contains(shown->id); }));
    // Compares the whole list, so a second closed event or one for another window fails. By now
    // destroyed has been seen, so closed must have come no later than that.
    EXPECT_EQ(closed, QList<quint32>{shown->id});
    EXPECT_FALSE(backend.window(shown->id));
    EXPECT_FALSE(backend.closeWindow(shown->id));
}

TEST_F(WindowsOnSway, reopenRecordsANativeWindowClosedByItsEntryNameAndFrame)
{
    installEntry(QStringLiteral("kw-reopened"), QStringLiteral("Reopened Terminal"));
    ASSERT_GT(foot(QStringLiteral("kw-reopened")), 0) << session().error().toStdString();
    const auto shown = reported(QStringLiteral("kw-reopened"));
    ASSERT_TRUE(shown);

    // foot is one window per process: its app is taken to keep running as the window goes.
    ReopenWindows reopen(reopenServicesOver(std::make_shared<SwayWindows>(session().swaySocket(), nullptr)));
    reopen.start();
    // The tool must know the window before it goes, since its title and frame can't be asked for
    // afterwards.
    ASSERT_TRUE(WaylandSession::waitUntil([&] { return reopen.trackedWindows() >= 1; }));

    // Sway is told to close it directly, not through the tool or its backend, so the tool has to
    // notice the close from outside.
    session().swaymsg({"[con_id=" + std::to_string(shown->id) + "] kill"});
    ASSERT_TRUE(WaylandSession::waitUntil([&] { return !reopen.closed().isEmpty(); }));
    const ClosedWindow& entry = reopen.closed().first();
    EXPECT_EQ(entry.bundleID, QStringLiteral("kw-reopened"));
    EXPECT_EQ(entry.appName, QStringLiteral("Reopened Terminal"));
    EXPECT_EQ(entry.title, shown->name);
    EXPECT_EQ(entry.frame, std::optional<QRectF>(shown->frame()));
}

// The window tools' permission on sway: granted while sway answers, never refused for the
// session; on GNOME refused in one sentence that names it.
TEST_F(WindowsOnSway, theWindowToolsAreGrantedWhileSwayAnswersAndRefusedOnGnome)
{
    // Refused and granted are separate answers: a silent socket is neither. The GNOME case gets
    // the working socket, which shows that the desktop's name decides there.
    struct Case {
        const char* name;
        QByteArray desktop;
        QByteArray socket;
        bool refused;
        bool granted;
        const char* said;
    } cases[] = {
        {"sway", "sway", session().swaySocket(), false, true, "sway\u2019s IPC"},
        {"sway not answering", "sway", session().runtime() + "/no-sway.sock", false, false,
         "doesn\u2019t answer"},
        {"GNOME", "GNOME", session().swaySocket(), true, false, "GNOME on Wayland"},
    };
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP"), socketBefore = qgetenv("SWAYSOCK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        qputenv("SWAYSOCK", c.socket);
        Platform::install<RunningApps>(std::make_shared<SwayWindows>(c.socket, nullptr));
        const SessionPermissions probe({}, {}, [] { return true; });
        EXPECT_EQ(probe.sessionRefuses(Permission::accessibility), c.refused);
        EXPECT_EQ(probe.isGranted(Permission::accessibility), c.granted);
        const QString howTo = probe.howToGrant(Permission::accessibility);
        EXPECT_TRUE(howTo.contains(QString::fromUtf8(c.said))) << howTo.toStdString();
        EXPECT_FALSE(howTo.contains(QLatin1String("X11"))) << howTo.toStdString();
        // Seeing the screen and held keys stay the session's to refuse.
        EXPECT_TRUE(probe.sessionRefuses(Permission::inputMonitoring));
    }
    qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
    qputenv("SWAYSOCK", socketBefore);
    // The installed service is shared by the process, so the last case's backend must not stay for
    // later tests.
    Platform::install<RunningApps>(RunningApps::unavailable());
}

TEST_F(WindowsOnSway, aZoneKeyTypedOverANativeWindowPutsItInTheZone)
{
    // The whole app, as the user starts it, with Zones on and its number keys.
    const QString preferences =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kettlewing/preferences.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    TestEnvironment::put(preferences.toStdString(),
                         R"({"tools.enabled": ["zones"], "zones.numberKeys": true})");
    const QString record =
        qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kettlewing/sway-bindings");
    // A record left from an earlier run would end the wait below before this app has bound its
    // keys.
    QFile::remove(record);
    const pid_t app = session().spawn({TestEnvironment::besideThisBinary("kettlewing")});
    m_started.push_back(app);
    ASSERT_TRUE(WaylandSession::waitUntil(
        [&] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("Mod4+Ctrl+Alt+1");
        },
        20000))
        << "the app bound no zone key";

    // Without a tray here its panel opens as a window, with the focus: foot comes after it.
    ASSERT_TRUE(WaylandSession::waitUntil(
        [&] { return session().focusedWindow() == QStringLiteral("Kettlewing"); }, 20000));
    ASSERT_GT(foot(QStringLiteral("kw-zoned")), 0) << session().error().toStdString();
    // Modifiers are pressed, the key is tapped, and they are let go in reverse order, so none
    // stays held in the shared session.
    ASSERT_TRUE(session().type(
        {"-M", "logo", "-M", "ctrl", "-M", "alt", "-k", "1", "-m", "alt", "-m", "ctrl", "-m", "logo"}));
    // The first zone of the layout a screen has by default, in the workspace's room.
    const QRectF room = rectOf([&] {
        for (const QJsonValue& w :
             QJsonDocument::fromJson(session().swaymsg({"-t", "get_workspaces"})).array())
            if (w.toObject().value(QLatin1String("visible")).toBool())
                return w.toObject().value(QLatin1String("rect"));
        return QJsonValue();
    }());
    ASSERT_FALSE(room.isEmpty());
    const QRectF zone = ZoneLayout::builtIn().front().zones(room).front();
    // Zones may fall on fractions while the window's frame is in whole pixels. Each value is
    // rounded by itself, halves away from zero: a width of 682.5 is expected as 683.
    const QRectF expected(std::lround(zone.x()), std::lround(zone.y()), std::lround(zone.width()),
                          std::lround(zone.height()));
    std::optional<Reported> after;
    EXPECT_TRUE(WaylandSession::waitUntil(
        [&] {
            after = reported(QStringLiteral("kw-zoned"));
            return after && after->frame() == expected;
        },
        10000))
        << "foot is at " << (after ? after->frame().x() : -1) << "," << (after ? after->frame().y() : -1)
        << " " << (after ? after->frame().width() : -1) << "x" << (after ? after->frame().height() : -1)
        << ", the zone at " << expected.x() << "," << expected.y() << " " << expected.width() << "x"
        << expected.height();
}
} // namespace
