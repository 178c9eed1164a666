// Global shortcuts through the real xdg-desktop-portal frontend, on sway's session bus, with a
// backend of the test's own written from the published backend interface
// (org.freedesktop.impl.portal.GlobalShortcuts): Debian 12's wlr and GNOME backends have none,
// and KDE's runs only inside Plasma. Where the portal offers them, the app takes them over sway's
// own bindings.
#include "Platform/GlobalHotKeys.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PortalGlobalHotKeys.h"
#include "Platform/Linux/WaylandHotKeys.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

// Named, as QtDBus finds a slot's parameter types by the names moc writes.
namespace portaltest {
struct BoundShortcut {
    QString id;
    QVariantMap options;
};
QDBusArgument& operator<<(QDBusArgument& a, const BoundShortcut& s)
{
    a.beginStructure();
    a << s.id << s.options;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, BoundShortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.options;
    a.endStructure();
    return a;
}
} // namespace portaltest
Q_DECLARE_METATYPE(portaltest::BoundShortcut)

namespace {
using portaltest::BoundShortcut;
constexpr const char* fakeName = "org.kettlewing.test.FakeShortcutsPortal";

// The backend: the sessions made and the shortcuts each bind asked for. It answers on a thread of
// its own, as the portal asks it while it starts, when the test's thread is waiting for the portal.
class FakeShortcutsBackend : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeShortcutsBackend(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint version() const { return 1; }
    QStringList sessions() const
    {
        std::lock_guard lock(m_mutex);
        return m_sessions;
    }
    QList<portaltest::BoundShortcut> lastBound() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastBound;
    }
    int binds() const
    {
        std::lock_guard lock(m_mutex);
        return m_binds;
    }

    void press(const QString& session, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&,
                       const QVariantMap&, QVariantMap& results)
    {
        std::lock_guard lock(m_mutex);
        m_sessions << session.path();
        results = {};
        return 0;
    }
    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath&,
                       const QList<portaltest::BoundShortcut>& shortcuts, const QString&, const QVariantMap&,
                       QVariantMap& results)
    {
        std::lock_guard lock(m_mutex);
        ++m_binds;
        m_lastBound = shortcuts;
        results = {};
        return 0;
    }
    uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap& results)
    {
        results = {};
        return 0;
    }
signals:
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

private:
    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    QStringList m_sessions;
    QList<portaltest::BoundShortcut> m_lastBound;
    int m_binds = 0;
};

// Longer than the sessions' default wait: the portal answers through its frontend and the backend.
constexpr int waitMs = 10000;

const WaylandTestUser asTestUser;
} // namespace

TEST(PortalShortcuts, whereThePortalOffersThemTheAppsKeysAreBoundThereAndTheirPressesArrive)
{
    if (!asTestUser.why.empty()) KW_UNAVAILABLE() << asTestUser.why;
    qDBusRegisterMetaType<portaltest::BoundShortcut>();
    qDBusRegisterMetaType<QList<portaltest::BoundShortcut>>();
    // The system's portal descriptions, and the fake's beside them.
    const QString descriptions = QString::fromStdString(TestEnvironment::freshFolder("portals"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/xdg-desktop-portal/portals/wlr.portal"),
                            descriptions + QStringLiteral("/wlr.portal")));
    TestEnvironment::put((descriptions + QStringLiteral("/kettlewing-test.portal")).toStdString(),
                         std::string("[portal]\nDBusName=") + fakeName +
                             "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=sway\n");

    std::unique_ptr<FakeShortcutsBackend> backend;
    QThread backendThread;
    backendThread.start();
    WaylandSession::Options o;
    o.compositor = WaylandSession::Compositor::sway;
    o.portal = true;
    o.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    o.portalDescriptions = descriptions.toStdString();
    o.beforePortal = [&](const QByteArray& address) {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake"));
        backend = std::make_unique<FakeShortcutsBackend>(bus);
        backend->moveToThread(&backendThread);
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), backend.get(),
                           QDBusConnection::ExportAllContents);
        bus.registerService(QString::fromLatin1(fakeName));
    };
    WaylandSession sway(o);
    const auto stopThread = qScopeGuard([&] {
        backendThread.quit();
        backendThread.wait();
    });
    if (!sway.start()) KW_UNAVAILABLE() << sway.error().toStdString();
    ASSERT_TRUE(backend);
    sway.exportToProcess();

    // As the app installs them: the portal is asked first, and offers them.
    auto keys = Platform::makeWaylandHotKeys(QStringLiteral("/usr/bin/kettlewing"));
    auto* portal = dynamic_cast<PortalGlobalHotKeys*>(&static_cast<WaylandHotKeys&>(*keys).chosen());
    ASSERT_NE(portal, nullptr) << "sway's bindings were chosen over the portal";
    std::vector<quint32> pressed;
    keys->setPressHandler([&](quint32 id) { pressed.push_back(id); });
    ASSERT_TRUE(keys->registerKey(19, {49, Shortcut::option}));
    ASSERT_TRUE(keys->registerKey(2, {8, Shortcut::command | Shortcut::control | Shortcut::shift}));
    ASSERT_TRUE(WaylandSession::waitUntil([&] { return backend->lastBound().size() == 2; }, waitMs))
        << "nothing bound";
    EXPECT_EQ(backend->sessions().size(), 1);
    EXPECT_EQ(backend->binds(), 1) << "the keys of one start go in one request";
    std::map<QString, QVariantMap> bound;
    for (const BoundShortcut& s : backend->lastBound())
        bound[s.id] = s.options;
    EXPECT_EQ(bound[QStringLiteral("kettlewing-19")].value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("ALT+space"));
    EXPECT_EQ(bound[QStringLiteral("kettlewing-19")].value(QStringLiteral("description")).toString(),
              QStringLiteral("Kettlewing: Run"));
    EXPECT_EQ(bound[QStringLiteral("kettlewing-2")].value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("LOGO+CTRL+SHIFT+c"));

    // The desktop reports a press, through the portal.
    backend->press(backend->sessions().front(), QStringLiteral("kettlewing-19"));
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return !pressed.empty(); }, waitMs))
        << "the press didn't arrive";
    EXPECT_EQ(pressed, std::vector<quint32>{19});

    // A key released is bound no more, and its press is dropped.
    keys->unregisterKey(19);
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return backend->lastBound().size() == 1; }, waitMs));
    // Presses arrive in order: once the held key's has come, the released one's was dropped.
    backend->press(backend->sessions().front(), QStringLiteral("kettlewing-19"));
    backend->press(backend->sessions().front(), QStringLiteral("kettlewing-2"));
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return pressed.size() == 2; }, waitMs));
    EXPECT_EQ(pressed, (std::vector<quint32>{19, 2}));

    // The app quits: its session, and the bindings in it, are closed.
    const QString session = backend->sessions().front();
    const auto sessionAnswers = [&] {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QString::fromLatin1(PortalGlobalHotKeys::service), session,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        ask << QStringLiteral("org.freedesktop.portal.Session");
        return QDBusConnection::sessionBus().call(ask, QDBus::Block, 2000).type() ==
               QDBusMessage::ReplyMessage;
    };
    ASSERT_TRUE(sessionAnswers());
    keys.reset();
    EXPECT_TRUE(WaylandSession::waitUntil([&] { return !sessionAnswers(); }, waitMs))
        << "the session stayed open after the app quit";
}

#include "PortalShortcutsE2ETest.moc"
