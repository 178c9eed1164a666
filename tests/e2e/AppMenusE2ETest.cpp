// The accessibility-bus menu reader against a real Qt app: on a private X server and a private
// session bus with its own accessibility bus.
#include "Kettlewing/Coach/ShortcutCoach.h"
#include "KettlewingKit/Reopen/ClosedWindow.h"
#include "Platform/Clock.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/AtspiAppMenus.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "tests/e2e/AccessibleTree.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Session {
    Desktop desktop;
    QProcess bus;
    QString skipReason;
    bool up = false;

    Session()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() || address.startsWith("disabled:")) {
            skipReason = QStringLiteral("needs a private bus: run under dbus-run-session");
            return;
        }
        if (!desktop.start(skipReason, false)) return;
        qputenv("DISPLAY", desktop.display.toLatin1());
        up = true;
    }
    ~Session()
    {
        // Asked to end, the launcher ends the bus it started; killed, it would leave it behind.
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            if (!bus.waitForFinished(2000)) {
                bus.kill();
                bus.waitForFinished(2000);
            }
        }
    }

    // The accessibility bus of this session, started once, its socket in the test's own runtime
    // folder. Nothing asks for its address before the launcher owns its name: asked sooner, the
    // session bus would start a second launcher, with the environment of the session bus, whose
    // socket every test running beside this one shares.
    bool startAccessibilityBus()
    {
        if (bus.state() == QProcess::Running) return true;
        bus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                  {QStringLiteral("--launch-immediately")});
        if (!bus.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->call(
                QStringLiteral("NameHasOwner"), u"org.a11y.Bus"_qs);
            if (owned.isValid() && owned.value()) break;
            QThread::msleep(20);
        }
        QDBusMessage ask =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
        return bus.state() == QProcess::Running && reply.isValid() && !reply.value().isEmpty();
    }
};

Session& session()
{
    static Session s;
    return s;
}
const bool startedBeforeMain = (session(), true);

struct Fixture {
    QProcess app;
    QByteArray output;

    bool start(const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingMenuFixture")), args);
        return waitFor("ready");
    }
    bool waitFor(const QByteArray& line, int ms = 10000)
    {
        const QDeadlineTimer deadline(ms);
        while (!output.contains(line + '\n') && !deadline.hasExpired()) {
            app.waitForReadyRead(50);
            output += app.readAllStandardOutput();
        }
        return output.contains(line + '\n');
    }
    qint64 pid() const { return app.processId(); }
    ~Fixture()
    {
        ::kill(pid_t(app.processId()), SIGCONT);
        app.kill();
        app.waitForFinished(2000);
    }
};

class AppMenusE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session().up) KW_UNAVAILABLE() << session().skipReason.toStdString();
        ASSERT_TRUE(session().startAccessibilityBus()) << "the accessibility bus didn't start";
        ASSERT_TRUE(fixture.start()) << fixture.output.constData();
        // The app joins the registry a moment after it shows.
        const QDeadlineTimer deadline(10000);
        while (read.items.isEmpty() && !deadline.hasExpired()) {
            read = menus.read(fixture.pid(), 2.0);
            if (read.items.isEmpty()) QThread::msleep(100);
        }
    }

    Fixture fixture;
    AtspiAppMenus menus;
    AppMenuRead read;
};

QStringList written(const AppMenuRead& read)
{
    QStringList out;
    for (const AppMenuItem& item : read.items)
        out << item.menu + QLatin1Char('|') + item.title + QLatin1Char('|') +
                   (item.key ? MenuKeys::keys(*item.key).value_or(QStringLiteral("?")) : QString());
    return out;
}

TEST_F(AppMenusE2E, ReadsTheMenusWithTheirShortcuts)
{
    ASSERT_TRUE(menus.available());
    EXPECT_EQ(read.titles, (QStringList{QString(), u"File"_qs, u"Edit"_qs}));
    EXPECT_EQ(written(read),
              (QStringList{u"File|Save|⌃S"_qs, u"File|Reopen Closed Window|⌃⇧T"_qs, u"File|Export|"_qs,
                           u"File|As PDF|⌃⌥P"_qs, u"File|Quit|"_qs, u"Edit|Find Next|F3"_qs,
                           u"Edit|Start|⌥↖"_qs, u"Edit|Keyless|"_qs}));
    EXPECT_FALSE(read.timedOut);
}

TEST_F(AppMenusE2E, FindsAndPressesOnlyTheReopenItem)
{
    const auto path = menus.findItem(fixture.pid(), ClosedWindows::isReopenItem, 2.0);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (QStringList{u"File"_qs, u"Reopen Closed Window"_qs}));
    EXPECT_FALSE(menus.press(fixture.pid(), {u"File"_qs, u"Quit"_qs}, ClosedWindows::isReopenItem, 2.0));
    EXPECT_TRUE(menus.press(fixture.pid(), *path, ClosedWindows::isReopenItem, 2.0));
    EXPECT_TRUE(fixture.waitFor("reopened"));
    EXPECT_FALSE(fixture.output.contains("quit pressed"));
}

// Where no window manager can name the front app (a native Wayland window), the tree's window
// marked active does.
TEST_F(AppMenusE2E, TheActiveWindowIsTheFrontAppsWithItsProcess)
{
    Fixture focused;
    ASSERT_TRUE(focused.start({QStringLiteral("--activate")})) << focused.output.constData();
    std::optional<AppMenus::ActiveWindow> active;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !(active = menus.activeWindow(2.0)))
        QThread::msleep(100);
    ASSERT_TRUE(active) << "no window is marked active";
    EXPECT_EQ(active->pid, focused.pid()) << "not the app that has the focus";
    EXPECT_EQ(active->title, QStringLiteral("Fixture 1"));
}

TEST_F(AppMenusE2E, AStoppedAppEndsTheReadAtItsDeadline)
{
    ASSERT_FALSE(read.items.isEmpty());
    ::kill(pid_t(fixture.pid()), SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    const AppMenuRead stalled = menus.read(fixture.pid(), 1.0);
    const qint64 took = timer.elapsed();
    ::kill(pid_t(fixture.pid()), SIGCONT);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_LT(took, 2500);
}

// An app that shows a document, as toolkits with a Document interface offer it: a window
// "Notes" holding a view whose Document names its file. Served on the accessibility bus by
// this process and embedded in the registry, as toolkits do.
struct AccessibleRef {
    QString bus;
    QDBusObjectPath path;
};
QDBusArgument& operator<<(QDBusArgument& arg, const AccessibleRef& ref)
{
    arg.beginStructure();
    arg << ref.bus << ref.path;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, AccessibleRef& ref)
{
    arg.beginStructure();
    arg >> ref.bus >> ref.path;
    arg.endStructure();
    return arg;
}
} // namespace
Q_DECLARE_METATYPE(AccessibleRef)
namespace {

class DocumentApp : public QDBusVirtualObject {
public:
    static constexpr const char* base = "/org/a11y/atspi/accessible";
    explicit DocumentApp(QString document) : m_document(std::move(document)) {}

    bool serve()
    {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                                                          u"org.a11y.Bus"_qs, u"GetAddress"_qs);
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
        if (!address.isValid()) return false;
        m_bus = QDBusConnection::connectToBus(address.value(), u"document-app"_qs);
        if (!m_bus.isConnected() ||
            !m_bus.registerVirtualObject(QString::fromLatin1(base), this, QDBusConnection::SubPath))
            return false;
        QDBusMessage embed = QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_qs, path(u"root"_qs),
                                                            u"org.a11y.atspi.Socket"_qs, u"Embed"_qs);
        embed << QVariant::fromValue(AccessibleRef{m_bus.baseService(), QDBusObjectPath(path(u"root"_qs))});
        return m_bus.call(embed, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    ~DocumentApp() override
    {
        m_bus.unregisterObject(QString::fromLatin1(base), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(u"document-app"_qs);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString node = message.path().section(u'/', -1);
        const QString member = message.member();
        QVariant answer;
        if (member == u"GetChildren") {
            QList<AccessibleRef> kids;
            if (node == u"root") kids << ref(u"window"_qs);
            if (node == u"window") kids << ref(u"view"_qs);
            answer = QVariant::fromValue(kids);
        } else if (member == u"GetRole") {
            answer = node == u"root" ? 75u : node == u"window" ? 23u : 82u;
        } else if (member == u"Get") {
            const QString name = node == u"root"     ? u"Document App"_qs
                                 : node == u"window" ? u"Notes"_qs
                                                     : QString();
            answer = QVariant::fromValue(QDBusVariant(name));
        } else if (member == u"GetInterfaces") {
            QStringList interfaces{u"org.a11y.atspi.Accessible"_qs};
            if (node == u"view") interfaces << u"org.a11y.atspi.Document"_qs;
            answer = interfaces;
        } else if (member == u"GetAttributeValue" && node == u"view" &&
                   message.arguments().value(0).toString() == u"DocURL") {
            answer = m_document;
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        connection.send(message.createReply(answer));
        return true;
    }

private:
    static QString path(const QString& node) { return QString::fromLatin1(base) + u'/' + node; }
    AccessibleRef ref(const QString& node) const
    {
        return {m_bus.baseService(), QDBusObjectPath(path(node))};
    }
    QString m_document;
    QDBusConnection m_bus{u"document-app-none"_qs};
};

TEST_F(AppMenusE2E, ReadsTheDocumentAWindowOffers)
{
    // It answers from a thread of its own while this one waits for the reads.
    QThread thread;
    thread.start();
    DocumentApp app(u"file:///home/someone/Notes.txt"_qs);
    app.moveToThread(&thread);
    const auto done = qScopeGuard([&] {
        thread.quit();
        thread.wait();
    });
    bool serving = false;
    QMetaObject::invokeMethod(
        &app, [&] { serving = app.serve(); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(serving);
    const qint64 self = QCoreApplication::applicationPid();
    std::optional<QString> document;
    const QDeadlineTimer deadline(10000);
    while (!document && !deadline.hasExpired())
        document = menus.document(self, u"Notes"_qs, 2.0);
    EXPECT_EQ(document, u"file:///home/someone/Notes.txt"_qs);
    EXPECT_EQ(menus.document(self, u"Other"_qs, 2.0), std::nullopt);
    // A Qt window offers none.
    EXPECT_EQ(menus.document(fixture.pid(), u"Fixture 1"_qs, 2.0), std::nullopt);
}

void xdotool(const QStringList& args)
{
    QProcess::execute(QStringLiteral("xdotool"), args);
}

template <typename F> bool waitUntil(F done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

TEST_F(AppMenusE2E, WatchSeesItemsSelectedAndMenusClosed)
{
    QList<AppMenuItem> selected;
    int closed = 0;
    auto watch =
        menus.watch(fixture.pid(), {[&](const AppMenuItem& item) { selected << item; }, [&] { ++closed; }});
    ASSERT_TRUE(watch);
    // Give the app a moment to hear that someone listens.
    waitUntil([] { return false; }, 500);
    // Without a window manager the window sits at the top left: its menu bar's File first.
    xdotool({u"mousemove"_qs, u"15"_qs, u"10"_qs, u"click"_qs, u"1"_qs});
    xdotool({u"key"_qs, u"Down"_qs});
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(selected.begin(), selected.end(),
                           [](const AppMenuItem& i) { return i.title == u"Save"_qs; });
    })) << selected.size();
    const auto save = std::find_if(selected.begin(), selected.end(),
                                   [](const AppMenuItem& i) { return i.title == u"Save"_qs; });
    ASSERT_TRUE(save->key);
    EXPECT_EQ(MenuKeys::keys(*save->key), u"⌃S"_qs);
    xdotool({u"key"_qs, u"Escape"_qs});
    xdotool({u"key"_qs, u"Escape"_qs});
    EXPECT_TRUE(waitUntil([&] { return closed > 0; }));
    watch.reset();
}

// The coach on the real bus with real clicks: the fixture is the front app (no window manager
// here says so), its menus are watched over the accessibility bus, mouse-ups come from XInput.
TEST_F(AppMenusE2E, CoachTipsAMousePickButNotItsShortcut)
{
    auto apps = std::make_shared<FakeRunningApps>();
    apps->apps = {{u"org.example.Fixture"_qs, u"Fixture"_qs, fixture.pid()}};
    apps->desktopWindows = {
        {5, QRectF(0, 0, 400, 300), 0, fixture.pid(), u"Fixture 1"_qs, u"org.example.Fixture"_qs}};
    apps->focused = 5;
    std::vector<std::pair<QString, QString>> toasts;
    ShortcutCoach::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.clock = Clock::unavailable();
    s.apps = apps;
    s.menus = std::make_shared<AtspiAppMenus>();
    s.pointer = std::make_shared<X11PointerEvents>();
    s.toast = [&](const QString& t, const QString& d) { toasts.emplace_back(t, d); };
    s.ownPid = QCoreApplication::applicationPid();
    ShortcutCoach coach(s);
    coach.start();
    ASSERT_EQ(coach.observedPid(), fixture.pid());
    // Where the pointer is over Save, from the menus' own reports.
    bool saveSelected = false;
    auto selections = menus.watch(fixture.pid(), {[&](const AppMenuItem& item) {
                                                      if (item.title == u"Save"_qs) saveSelected = true;
                                                  },
                                                  [] {}});
    ASSERT_TRUE(selections);
    waitUntil([] { return false; }, 500);
    const auto saved = [this] {
        fixture.output += fixture.app.readAllStandardOutput();
        return int(fixture.output.count("saved\n"));
    };

    // Ctrl+S saves without a menu: nothing to teach.
    xdotool({u"mousemove"_qs, u"200"_qs, u"200"_qs});
    xdotool({u"search"_qs, u"--name"_qs, u"^Fixture 1$"_qs, u"windowfocus"_qs, u"--sync"_qs});
    xdotool({u"key"_qs, u"ctrl+s"_qs});
    ASSERT_TRUE(fixture.waitFor("saved"));
    waitUntil([] { return false; }, 700);
    EXPECT_TRUE(toasts.empty());

    // A click on File, then the pointer onto Save, each where the app says it is: how tall the
    // menu bar is and how wide its titles are is the font's to say.
    AccessibleTree tree;
    const auto moveTo = [](QPoint at) {
        xdotool({u"mousemove"_qs, QString::number(at.x()), QString::number(at.y())});
    };
    const auto pointAtSave = [&] {
        saveSelected = false;
        const auto file = tree.placeOf(fixture.pid(), u"Fixture 1"_qs, u"File"_qs);
        if (!file || file->isEmpty()) return false;
        moveTo(file->center());
        xdotool({u"click"_qs, u"1"_qs});
        std::optional<QRect> save;
        if (!waitUntil([&] {
                save = tree.placeOf(fixture.pid(), u"Fixture 1"_qs, u"Save"_qs);
                return save && !save->isEmpty() && save->top() >= file->bottom();
            }))
            return false;
        // Into the item as a hand moves, a few steps from its top edge down to its middle.
        for (int y = save->top() + 1; y <= save->center().y() && !saveSelected; y += 2) {
            moveTo({save->center().x(), y});
            waitUntil([&] { return saveSelected; }, 150);
        }
        return waitUntil([&] { return saveSelected; }, 1000);
    };
    ASSERT_TRUE(pointAtSave());
    xdotool({u"click"_qs, u"1"_qs});
    ASSERT_TRUE(waitUntil([&] { return saved() == 2 && !toasts.empty(); })) << fixture.output.constData();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, u"⌃S"_qs);
    EXPECT_EQ(toasts[0].second, u"Next time: Save, in Fixture"_qs);
    ASSERT_TRUE(coach.lastTip());
    EXPECT_EQ(coach.lastTip()->item, u"Save"_qs);
    EXPECT_EQ(coach.memory().shown.value(CoachMemory::key(u"org.example.Fixture"_qs, u"Save"_qs)), 1);

    // Save picked from the open menu with Return, the last click long before: no tip.
    ASSERT_TRUE(pointAtSave());
    waitUntil([] { return false; }, 800);
    xdotool({u"key"_qs, u"Return"_qs});
    EXPECT_TRUE(waitUntil([&] { return saved() == 3; })) << fixture.output.constData();
    // Ctrl+S again, after the tip: still the one toast.
    xdotool({u"mousemove"_qs, u"200"_qs, u"200"_qs});
    xdotool({u"key"_qs, u"ctrl+s"_qs});
    EXPECT_TRUE(waitUntil([&] { return saved() == 4; })) << fixture.output.constData();
    waitUntil([] { return false; }, 700);
    EXPECT_EQ(toasts.size(), 1u);
    EXPECT_EQ(coach.memory().shown.value(CoachMemory::key(u"org.example.Fixture"_qs, u"Save"_qs)), 1);
    coach.stop();
}

} // namespace
