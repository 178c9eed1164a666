// The KDE window service against KWin's scripting interface, faked on a private bus from its
// published form (org.kde.KWin /Scripting, org.kde.kwin.Scripting and org.kde.kwin.Script):
// kwin_wayland can't run on these machines. Once the app has it run the shipped script, the fake
// sends what that script sends (its windows, their changes, its requests for requests) and
// carries out what the app answers, as KWin would.
#include "Platform/Linux/KWinWindows.h"

#include "Kettlewing/Reopen/ReopenWindows.h"
#include "tests/Platform/Awake/BusWaits.h"
#include "tests/support/ReopenServices.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

// Named: the unity build joins this file with others that have helpers of these names.
namespace KWinWindowsTesting {

using BusWaits::settle;
using BusWaits::waitUntil;

// FakeScript holds a reference to this class, while loadScript below creates FakeScripts, so the
// name has to be known first and run() is defined after both.
class FakeKWin;

// One loaded script as KWin puts it on the bus. loadScript makes and registers it, and the app's
// later call to run starts the file, so loading alone executes nothing.
class FakeScript : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    // The reference stays valid because FakeKWin owns its scripts in m_scripts and outlives them.
    FakeScript(FakeKWin& kwin, QString file) : m_kwin(kwin), m_file(std::move(file)) {}
public slots:
    void run();
    // Does nothing: the Node process goes on until another run replaces it or the FakeKWin is
    // destroyed.
    void stop() {}

private:
    FakeKWin& m_kwin;
    QString m_file;
};

// KWin's scripting, on its own connection. The script it is asked to run runs under Node in a
// workspace of the test's windows (kwin-host.mjs); what it calls is passed on to the bus as
// KWin's callDBus would, from this connection.
class FakeKWin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    // A window as Node is given it when the script starts; later changes appear in shown, not
    // here. The defaults describe an ordinary window on the current desktop, so a test sets just
    // what differs. The uuid is drawn once per object and kept by copies, so a window copied into
    // the list keeps its identity.
    struct Window {
        QString uuid = QUuid::createUuid().toString();
        QString caption;
        QString resourceClass;
        QString desktopFileName;
        qint64 pid = 4242;
        QRect geometry;
        bool minimized = false;
        bool normal = true;
        bool special = false;
        bool onCurrentDesktop = true;
        bool active = false;
    };

    explicit FakeKWin(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~FakeKWin() override
    {
        // The process is ended and waited for here, since a QProcess must not be destroyed while
        // its program still runs.
        if (m_host) {
            m_host->kill();
            m_host->waitForFinished(5000);
        }
    }
    bool offer()
    {
        // The object is registered before the name, so whoever sees org.kde.KWin appear can call
        // /Scripting at once. The name is refused if another process already owns it on this bus.
        return m_bus.registerObject(QStringLiteral("/Scripting"), this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.kde.KWin"));
    }

    // What came in, in order: "load <name>", "unload <name>", "run".
    QStringList log;
    // What the script called that isn't the app's object.
    QStringList strayCalls;
    // The windows the script starts with, bottom to top; then as the workspace has them.
    std::vector<Window> windows;
    // Replaced as a whole by each state line from Node, in fromScript.
    QList<QJsonObject> shown;
    // Names, not paths. loadScript refuses a name that is still here, which is why a script left
    // over from an earlier run has to be unloaded first.
    QStringList loaded;

    // Gives the first match or null. The pointer goes into shown and is void once the next state
    // line is read, so use it before the event loop runs again.
    const QJsonObject* byCaption(const QString& caption) const
    {
        for (const QJsonObject& w : shown)
            if (w.value("caption").toString() == caption) return &w;
        return nullptr;
    }
    // A missing window gives an empty rectangle, so a wait that compares frames just keeps waiting
    // instead of reading through null.
    static QRect geometryOf(const QJsonObject* w)
    {
        if (!w) return {};
        return QRect(w->value("x").toInt(), w->value("y").toInt(), w->value("width").toInt(),
                     w->value("height").toInt());
    }
    // The user closes a window in KWin.
    void closeByUser(const QString& uuid)
    {
        // Messages to Node are one compact JSON object each, ended by the newline. The script must
        // have been run before, as there is no process to write to until then.
        m_host->write(QJsonDocument(QJsonObject{{"close", uuid}}).toJson(QJsonDocument::Compact) + '\n');
    }

    // Starts Node on the file with the windows as they stand now. The start is asynchronous: the
    // app's call to run is answered without waiting for the script, whose output comes in later
    // through the event loop.
    void runScript(const QString& file)
    {
        QJsonArray all;
        for (const Window& w : windows)
            all.append(QJsonObject{{"uuid", w.uuid},
                                   {"caption", w.caption},
                                   {"resourceClass", w.resourceClass},
                                   {"desktopFileName", w.desktopFileName},
                                   {"pid", double(w.pid)},
                                   {"x", w.geometry.x()},
                                   {"y", w.geometry.y()},
                                   {"width", w.geometry.width()},
                                   {"height", w.geometry.height()},
                                   {"minimized", w.minimized},
                                   {"normal", w.normal},
                                   {"special", w.special},
                                   {"onCurrentDesktop", w.onCurrentDesktop},
                                   {"active", w.active}});
        // A KWin that started again runs the script anew.
        if (m_host) {
            m_host->kill();
            m_host->waitForFinished(5000);
        }
        m_host = std::make_unique<QProcess>();
        // Node's errors go straight to the test's own error output, which leaves standard output
        // to the JSON lines read below.
        m_host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Connected before the start so that no output is missed. One signal may bring several
        // lines or part of one: whole lines are taken in turn, and an unfinished one stays
        // buffered until the rest arrives.
        connect(m_host.get(), &QProcess::readyReadStandardOutput, this, [this] {
            while (m_host->canReadLine())
                fromScript(QJsonDocument::fromJson(m_host->readLine()).object());
        });
        m_host->start(QStringLiteral("node"),
                      {QString::fromStdString(TestEnvironment::besideThisBinary("kwin-host.mjs")), file,
                       QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))});
    }

public slots:
    // Answers with the number that is also the object's path: the first load gives 1 and registers
    // "/1". A name already loaded gives -1 and registers nothing. Numbers go on rising after an
    // unload, so a path isn't used twice.
    int loadScript(const QString& file, const QString& name)
    {
        log << QStringLiteral("load ") + name;
        if (loaded.contains(name)) return -1;
        loaded << name;
        const int id = ++m_nextID;
        // Kept here because registering an object on the bus doesn't take ownership of it.
        m_scripts.push_back(std::make_unique<FakeScript>(*this, file));
        // Plasma 5.27 puts the script at the root.
        m_bus.registerObject(QStringLiteral("/%1").arg(id), m_scripts.back().get(),
                             QDBusConnection::ExportAllSlots);
        return id;
    }
    // True if the name was loaded. It forgets the name alone; the running Node process isn't
    // touched.
    bool unloadScript(const QString& name)
    {
        log << QStringLiteral("unload ") + name;
        return loaded.removeAll(name) > 0;
    }
    bool isScriptLoaded(const QString& name) { return loaded.contains(name); }
    // Nothing to start here: each script is started by run on its own object.
    void start() {}

private:
    // Takes one line from Node. A line with "state" replaces the known windows; any other is a
    // D-Bus call the script made, which is sent on if it is meant for the app's object and
    // otherwise noted in strayCalls and dropped.
    void fromScript(const QJsonObject& line)
    {
        if (line.contains("state")) {
            shown.clear();
            for (const QJsonValue& w : line.value("state").toArray())
                shown << w.toObject();
            return;
        }
        const QString service = line.value("service").toString(), path = line.value("path").toString(),
                      face = line.value("interface").toString(), method = line.value("call").toString();
        if (service != KWinWindows::service || path != KWinWindows::path || face != KWinWindows::interface) {
            strayCalls << service + ' ' + path + ' ' + face + ' ' + method;
            return;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, face, method);
        // Arguments travel as strings; a JSON value of another type would arrive as an empty one.
        for (const QJsonValue& a : line.value("args").toArray())
            m << a.toString();
        // A call without an id has no callback in the script, so no reply is waited for.
        if (!line.contains("id")) {
            m_bus.send(m);
            return;
        }
        const int id = line.value("id").toInt();
        // The app's service lives on this same thread, so a blocking call would wait for an answer
        // that could not be given. The limit of 60000 ms is well above the usual D-Bus one, which
        // leaves room for a call the app answers late.
        auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(m, 60000), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QString> reply = *w;
            // As callDBus: a failed call runs no callback.
            if (reply.isError() || !m_host) return;
            // The id goes back with the value so that Node can tell which of its open calls this
            // answers.
            m_host->write(QJsonDocument(QJsonObject{{"reply", id}, {"value", reply.value()}})
                              .toJson(QJsonDocument::Compact) +
                          '\n');
        });
    }

    QDBusConnection m_bus;
    int m_nextID = 0;
    std::vector<std::unique_ptr<FakeScript>> m_scripts;
    // Null until the first run.
    std::unique_ptr<QProcess> m_host;
};

void FakeScript::run()
{
    // Logged before Node starts, so "run" in the log doesn't mean that the script has reported
    // yet; started() waits for that separately.
    m_kwin.log << QStringLiteral("run");
    m_kwin.runScript(m_file);
}

// Puts KWin and the app on two connections to one bus within this process, so each sees the other
// as a separate peer. Both are served by this thread's event loop, which is why the tests wait
// with waitUntil and settle rather than block. SetUp stops short of making the backend; each test
// does that itself.
class KWinWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() || address.startsWith("disabled:"))
            KW_UNAVAILABLE() << "needs a private bus: run under dbus-run-session";
        // Qt keeps connections by name for the whole process and hands back the existing one for a
        // name in use. Counting across tests gives each a fresh pair: "kwin1" and "app1", then
        // "kwin2" and "app2".
        static int round = 0;
        suffix = QString::number(++round);
        kwinBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "kwin" + suffix));
        appBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "app" + suffix));
        ASSERT_TRUE(kwinBus->isConnected() && appBus->isConnected());
        kwin = std::make_unique<FakeKWin>(*kwinBus);
        ASSERT_TRUE(kwin->offer()) << kwinBus->lastError().message().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            KW_UNAVAILABLE() << "node (package nodejs) is not installed";
        script = QString::fromStdString(TestEnvironment::besideThisBinary(KWinWindows::scriptFile));
        ASSERT_TRUE(QFile::exists(script));

        // Each window stands for one case: an ordinary one, a special one, a minimised one, and an
        // active dialog that shares the ordinary one's app but isn't normal.
        FakeKWin::Window konsole;
        konsole.caption = "~ : bash";
        konsole.resourceClass = "konsole";
        konsole.desktopFileName = "org.kde.konsole";
        konsole.geometry = QRect(40, 50, 700, 400);
        FakeKWin::Window panel;
        panel.caption = "Panel";
        panel.resourceClass = "plasmashell";
        panel.desktopFileName = "org.kde.plasmashell";
        panel.special = true;
        panel.geometry = QRect(0, 1040, 1920, 40);
        FakeKWin::Window hidden;
        hidden.caption = "Hidden";
        hidden.resourceClass = "kate";
        hidden.desktopFileName = "org.kde.kate";
        hidden.minimized = true;
        hidden.geometry = QRect(10, 10, 300, 300);
        FakeKWin::Window dialog;
        dialog.caption = "Settings";
        dialog.resourceClass = "konsole";
        dialog.desktopFileName = "org.kde.konsole";
        dialog.normal = false;
        dialog.active = true;
        dialog.geometry = QRect(300, 200, 400, 300);
        // Bottom to top, so the dialog is in front of konsole and a listing must begin with it.
        kwin->windows = {panel, hidden, konsole, dialog};

        // The app name "Konsole" that the tests expect comes from this entry; the window itself
        // says just "konsole". XDG_DATA_HOME must be set by now, as the path is built from it.
        const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/org.kde.konsole.desktop";
        QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME") + "/applications");
        TestEnvironment::put(entry.toStdString(),
                             "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    }
    void TearDown() override
    {
        // The fake goes first, while its connection is still open. After a SetUp that ended early
        // this pointer is null and the names below are unknown to Qt, and both are harmless.
        kwin.reset();
        QDBusConnection::disconnectFromBus("kwin" + suffix);
        QDBusConnection::disconnectFromBus("app" + suffix);
    }
    // Gives a backend that already knows the windows. Making it and asking for the manager's name
    // must leave KWin alone; the first listing is what gets the script loaded and run.
    std::unique_ptr<KWinWindows> started()
    {
        auto backend = std::make_unique<KWinWindows>(*appBus, script, nullptr);
        // Naming the manager (the permission probe asks it every few seconds) loads nothing.
        EXPECT_EQ(backend->windowManager().name, QStringLiteral("KWin"));
        // A call made too early would need the event loop to arrive, so the log is checked after
        // giving it time.
        settle();
        EXPECT_TRUE(kwin->log.isEmpty()) << kwin->log.join(", ").toStdString();
        // The result is dropped: the script's first report is still to come.
        backend->listWindows();
        EXPECT_TRUE(waitUntil([&] { return backend->reported(); })) << kwin->log.join(", ").toStdString();
        return backend;
    }
    // The backend numbers windows with ids of its own, so tests find one by its title. The window
    // is asked for again by id, and one that has gone meanwhile is passed over.
    static std::optional<DesktopWindow> titled(KWinWindows& backend, const QString& title)
    {
        for (const DesktopWindow& w : backend.windows())
            if (const auto one = backend.window(w.id); one && one->title == title) return one;
        return std::nullopt;
    }

    QString suffix;
    std::unique_ptr<QDBusConnection> kwinBus, appBus;
    std::unique_ptr<FakeKWin> kwin;
    QString script;
};

TEST_F(KWinWindowsTest, theScriptIsLoadedAndRunAndItsWindowsListedFrontToBackWithTheirEntries)
{
    // An earlier run's script, left by a crash, goes first.
    kwin->loaded << KWinWindows::pluginName;
    auto backend = started();
    ASSERT_GE(kwin->log.size(), 3);
    EXPECT_EQ(kwin->log.mid(0, 3),
              (QStringList{"unload kettlewing-windows", "load kettlewing-windows", "run"}));

    const WindowListing listing = backend->listWindows();
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    // The panel and the minimised window aren't listed; the top of KWin's stack comes first.
    ASSERT_EQ(listing.windows.size(), 2);
    // The dialog, last in the fake's list and so topmost; konsole follows.
    EXPECT_EQ(listing.windows[0].frame, QRectF(300, 200, 400, 300));
    EXPECT_EQ(listing.windows[1].frame, QRectF(40, 50, 700, 400));
    const auto konsole = backend->window(listing.windows[1].id);
    ASSERT_TRUE(konsole);
    EXPECT_EQ(konsole->title, QStringLiteral("~ : bash"));
    EXPECT_EQ(konsole->appID, QStringLiteral("org.kde.konsole"));
    // Only its ordinary window counts as one of its app's.
    const QList<DesktopWindow> own = backend->windowsOfApp(QStringLiteral("org.kde.konsole"));
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].id, konsole->id);
    // The dialog isn't counted among its app's windows above, yet it is still the focused one.
    EXPECT_EQ(backend->focusedWindow().value_or(DesktopWindow{}).title, QStringLiteral("Settings"));

    const QList<RunningApp> apps = backend->runningApps();
    const auto app =
        std::find_if(apps.begin(), apps.end(), [](const RunningApp& a) { return a.id == "org.kde.konsole"; });
    ASSERT_NE(app, apps.end());
    EXPECT_EQ(app->name, QStringLiteral("Konsole"));
    EXPECT_EQ(app->desktopID, QStringLiteral("org.kde.konsole"));
    EXPECT_EQ(backend->windowManager().name, QStringLiteral("KWin"));
    EXPECT_TRUE(kwin->strayCalls.isEmpty()) << kwin->strayCalls.join(", ").toStdString();

    // The script goes with the service.
    backend.reset();
    // The unload is a message sent as the backend goes, so it reaches the fake once the event loop
    // runs. The same call empties loaded, which can then be checked without another wait.
    EXPECT_TRUE(waitUntil([&] { return kwin->log.last() == "unload kettlewing-windows"; }));
    EXPECT_TRUE(kwin->loaded.isEmpty());
}

TEST_F(KWinWindowsTest, aKWinThatStartsAgainGetsTheScriptAgain)
{
    auto backend = started();
    // Giving up the name is how a KWin that quits looks on the bus. A new one knows no scripts, so
    // loaded is emptied, and the log is cleared before the name returns so that the entries
    // counted below belong to the new start.
    kwinBus->unregisterService(QStringLiteral("org.kde.KWin"));
    kwin->loaded.clear();
    kwin->log.clear();
    ASSERT_TRUE(kwinBus->registerService(QStringLiteral("org.kde.KWin")));
    EXPECT_TRUE(waitUntil([&] { return kwin->log.size() >= 3; }));
    // The unload comes first even though nothing is loaded this time.
    EXPECT_EQ(kwin->log.mid(0, 3),
              (QStringList{"unload kettlewing-windows", "load kettlewing-windows", "run"}));
    EXPECT_EQ(kwin->loaded, QStringList{KWinWindows::pluginName});
}

TEST_F(KWinWindowsTest, aMoveActivateAndCloseReachKWinAndTheWatchTellsWhatChanged)
{
    auto backend = started();
    QList<quint32> moved, activated, destroyed;
    WindowEvents events;
    events.moved = [&](quint32 w) { moved << w; };
    events.activated = [&](quint32 w) { activated << w; };
    events.destroyed = [&](quint32 w) { destroyed << w; };
    // Declared after the backend and the lists its callbacks write to, so it is destroyed before
    // them.
    const auto watch = backend->watchWindows(events);
    ASSERT_TRUE(watch);
    const auto konsole = titled(*backend, "~ : bash");
    ASSERT_TRUE(konsole);

    // KWin's frames are whole pixels: 960.4 becomes 960 and the width 959.6 becomes 960.
    ASSERT_TRUE(backend->setWindowFrame(konsole->id, QRectF(960.4, 0, 959.6, 1040)));
    EXPECT_TRUE(waitUntil(
        [&] { return FakeKWin::geometryOf(kwin->byCaption("~ : bash")) == QRect(960, 0, 960, 1040); }));
    // The wait above sees the move in KWin; this one sees it come back through the script's
    // report. The watcher must have been told by then, as moved is checked without a wait.
    EXPECT_TRUE(waitUntil([&] { return backend->windowFrame(konsole->id) == QRectF(960, 0, 960, 1040); }));
    EXPECT_TRUE(moved.contains(konsole->id));

    ASSERT_TRUE(backend->activateWindow(konsole->id));
    EXPECT_TRUE(waitUntil([&] {
        const auto* w = kwin->byCaption("~ : bash");
        return w && w->value("active").toBool();
    }));
    EXPECT_TRUE(waitUntil([&] { return activated.contains(konsole->id); }));
    EXPECT_EQ(backend->focusedWindow().value_or(DesktopWindow{}).id, konsole->id);
    // The dialog was in front until now.
    EXPECT_EQ(backend->windows().value(0).id, konsole->id) << "an activated window is raised";

    // True says that the request was accepted, not that the window is gone, hence the waits. Once
    // it has gone, the same id is refused.
    ASSERT_TRUE(backend->closeWindow(konsole->id));
    EXPECT_TRUE(waitUntil([&] { return !kwin->byCaption("~ : bash"); }));
    EXPECT_TRUE(waitUntil([&] { return destroyed.contains(konsole->id); }));
    EXPECT_FALSE(backend->window(konsole->id));
    EXPECT_FALSE(backend->closeWindow(konsole->id));
    EXPECT_FALSE(backend->setWindowFrame(konsole->id, QRectF(0, 0, 100, 100)));
}

TEST_F(KWinWindowsTest, callsFromAnyoneButKWinChangeNothing)
{
    auto backend = started();
    const int before = int(backend->windows().size());
    QDBusConnection other =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "other" + suffix);
    ASSERT_TRUE(other.isConnected());
    // Asked without blocking: the service answers on this thread's event loop.
    const auto ask = [&](const char* method, const QString& argument) {
        QDBusMessage m = QDBusMessage::createMethodCall(KWinWindows::service, KWinWindows::path,
                                                        KWinWindows::interface, QLatin1String(method));
        // A null string means no argument at all, as Next takes none; an empty but not null one
        // would be sent.
        if (!argument.isNull()) m << argument;
        QDBusPendingCall call = other.asyncCall(m, 5000);
        EXPECT_TRUE(waitUntil([&] { return call.isFinished(); }));
        // The caller gets an ordinary answer, not an error; what counts is that nothing changed.
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
        return call.reply();
    };
    // If it were believed, an empty report would leave the backend without windows.
    ask("Report", QStringLiteral("[]"));
    ask("Removed", kwin->byCaption("~ : bash")->value("id").toString());
    ask("Activated", kwin->byCaption("~ : bash")->value("id").toString());
    settle();
    EXPECT_EQ(int(backend->windows().size()), before);
    EXPECT_EQ(backend->focusedWindow().value_or(DesktopWindow{}).title, QStringLiteral("Settings"));
    // Nor does anyone else take the requests meant for KWin's script.
    const auto konsole = titled(*backend, "~ : bash");
    ASSERT_TRUE(konsole);
    // Asked for just before the stranger's Next, so that there is a request to take. The empty
    // answer, together with the window still reaching its new frame, shows that it went to KWin's
    // script.
    ASSERT_TRUE(backend->setWindowFrame(konsole->id, QRectF(0, 0, 500, 300)));
    const QDBusMessage stolen = ask("Next", QString());
    EXPECT_TRUE(stolen.arguments().value(0).toString().isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] { return FakeKWin::geometryOf(kwin->byCaption("~ : bash")) == QRect(0, 0, 500, 300); }));
    QDBusConnection::disconnectFromBus("other" + suffix);
}

TEST_F(KWinWindowsTest, reopenRecordsAWindowKWinClosedByItsEntry)
{
    // Shared, since the reopen services work on the same backend the test looks at. It isn't made
    // through started(), so reopen.start() has to get the script loaded by itself.
    auto backend = std::make_shared<KWinWindows>(*appBus, script, nullptr);
    ReopenWindows reopen(reopenServicesOver(backend));
    reopen.start();
    // The window must be tracked before it is closed, or the close could come too early to be
    // recorded.
    ASSERT_TRUE(waitUntil([&] { return backend->reported() && reopen.trackedWindows() >= 1; }));

    // Closed in KWin, by the user: the script tells its removal.
    const QString uuid = kwin->byCaption("~ : bash")->value("id").toString();
    kwin->closeByUser(uuid);
    ASSERT_TRUE(waitUntil([&] { return !reopen.closed().isEmpty(); }));
    EXPECT_EQ(reopen.closed().first().bundleID, QStringLiteral("org.kde.konsole"));
    EXPECT_EQ(reopen.closed().first().appName, QStringLiteral("Konsole"));
    // By now the window no longer exists, so this is the frame it was last known to have, the one
    // set in SetUp.
    EXPECT_EQ(reopen.closed().first().frame, std::optional<QRectF>(QRectF(40, 50, 700, 400)));
}
} // namespace KWinWindowsTesting

#include "KWinWindowsTest.moc"
