// A desktop's portal backend for remote desktop keyboards, written from the published
// org.freedesktop.impl.portal.RemoteDesktop (version 1, as xdg-desktop-portal 1.16 speaks it)
// and org.freedesktop.impl.portal.Session interfaces, behind the real xdg-desktop-portal: in
// place of GNOME's dialog it answers Start with the number in the answer file (0 allows, 1 is
// the user's "no"; no file: 0), and the keys it is sent go into mutter for real, through a
// session of mutter's own remote desktop (org.gnome.Mutter.RemoteDesktop). Mutter's session
// interface is read by introspection at each start, as Debian installs no description of it.
//     KettlewingTestRemoteDesktopPortal <bus name> <log file> <answer file>
// Each call appends a line to the log: "create", "select types=<n>", "start answer=<n>",
// "keycode <code> <0|1>", "keysym <sym> <0|1>", "close", or "trouble <what>".
// org.kettlewing.test.RemoteDesktop.CloseAll on /org/kettlewing/test closes every session as
// the desktop would when the user stops it.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace {
QString g_log;
QString g_answers;
const QString mutterService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString mutterSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

void note(const QString& line)
{
    QFile log(g_log);
    if (log.open(QIODevice::Append)) log.write((line + QLatin1Char('\n')).toUtf8());
}

uint answer()
{
    QFile file(g_answers);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const uint n = QString::fromLatin1(file.readAll()).trimmed().toUInt(&ok);
    return ok ? n : 2;
}

// Whether mutter's session object describes `method` with these argument types.
bool describes(const QString& path, const QString& method, const QString& types)
{
    QDBusMessage call = QDBusMessage::createMethodCall(mutterService, path,
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusReply<QString> xml = QDBusConnection::sessionBus().call(call);
    if (!xml.isValid()) return false;
    const QString text = xml.value();
    const qsizetype at = text.indexOf(QStringLiteral("<method name=\"%1\">").arg(method));
    if (at < 0) return false;
    const qsizetype end = text.indexOf(QStringLiteral("</method>"), at);
    QString found;
    for (qsizetype i = text.indexOf(QStringLiteral("type=\""), at); i >= 0 && i < end;
         i = text.indexOf(QStringLiteral("type=\""), i + 1))
        found += text.mid(i + 6, text.indexOf(u'"', i + 6) - i - 6);
    return found == types;
}

// One session the frontend made: the impl Session object at its handle, and mutter's session.
class Session : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
    Q_PROPERTY(uint version READ version)
public:
    explicit Session(QString handle) : m_handle(std::move(handle)) {}
    ~Session() override { stopMutter(); }
    uint version() const { return 1; }
    const QString& handle() const { return m_handle; }

    bool startMutter()
    {
        QDBusInterface remote(mutterService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                              QStringLiteral("org.gnome.Mutter.RemoteDesktop"));
        const QDBusReply<QDBusObjectPath> created = remote.call(QStringLiteral("CreateSession"));
        if (!created.isValid()) {
            note(QStringLiteral("trouble mutter made no session: ") + created.error().message());
            return false;
        }
        m_mutter = created.value().path();
        if (!describes(m_mutter, QStringLiteral("NotifyKeyboardKeycode"), QStringLiteral("ub")) ||
            !describes(m_mutter, QStringLiteral("NotifyKeyboardKeysym"), QStringLiteral("ub"))) {
            note(QStringLiteral("trouble mutter's session takes keys otherwise now"));
            return false;
        }
        const QDBusMessage started = mutter(QStringLiteral("Start"), {});
        if (started.type() != QDBusMessage::ReplyMessage) {
            note(QStringLiteral("trouble mutter's session didn't start: ") + started.errorMessage());
            return false;
        }
        return true;
    }
    void key(const QString& method, uint code, bool pressed)
    {
        if (m_mutter.isEmpty()) return;
        const QDBusMessage sent = mutter(method, {code, pressed});
        if (sent.type() != QDBusMessage::ReplyMessage)
            note(QStringLiteral("trouble mutter took no key: ") + sent.errorMessage());
    }
    // As the desktop ends a session the user stopped.
    void end()
    {
        stopMutter();
        QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
            m_handle, QStringLiteral("org.freedesktop.impl.portal.Session"), QStringLiteral("Closed")));
    }

public slots:
    void Close()
    {
        note(QStringLiteral("close"));
        stopMutter();
        deleteLater();
    }

signals:
    void Closed();

private:
    QDBusMessage mutter(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(mutterService, m_mutter, mutterSession, method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }
    void stopMutter()
    {
        if (m_mutter.isEmpty()) return;
        mutter(QStringLiteral("Stop"), {});
        m_mutter.clear();
    }

    QString m_handle;
    QString m_mutter;
};

class Backend : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.RemoteDesktop")
    Q_PROPERTY(uint AvailableDeviceTypes READ deviceTypes)
    Q_PROPERTY(uint version READ version)
public:
    uint deviceTypes() const { return 1; }
    uint version() const { return 1; }

    void closeAll()
    {
        for (const QPointer<Session>& s : std::as_const(m_sessions))
            if (s) s->end();
    }

public slots:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& handle, const QString&,
                       const QVariantMap&, QVariantMap& results)
    {
        note(QStringLiteral("create"));
        results = {};
        auto* session = new Session(handle.path());
        if (!QDBusConnection::sessionBus().registerObject(handle.path(), session,
                                                          QDBusConnection::ExportAllContents)) {
            delete session;
            return 2;
        }
        m_sessions.insert(handle.path(), session);
        return 0;
    }
    uint SelectDevices(const QDBusObjectPath&, const QDBusObjectPath&, const QString&,
                       const QVariantMap& options, QVariantMap& results)
    {
        note(QStringLiteral("select types=%1").arg(options.value(QStringLiteral("types"), 7u).toUInt()));
        results = {};
        return 0;
    }
    uint Start(const QDBusObjectPath&, const QDBusObjectPath& handle, const QString&, const QString&,
               const QVariantMap&, QVariantMap& results)
    {
        const uint given = answer();
        note(QStringLiteral("start answer=%1").arg(given));
        results = {};
        if (given != 0) return given;
        Session* session = m_sessions.value(handle.path());
        if (!session || !session->startMutter()) return 2;
        results = {{QStringLiteral("devices"), 1u}};
        return 0;
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath& handle, const QVariantMap&, int keycode, uint state)
    {
        note(QStringLiteral("keycode %1 %2").arg(keycode).arg(state));
        if (Session* session = m_sessions.value(handle.path()))
            session->key(QStringLiteral("NotifyKeyboardKeycode"), uint(keycode), state != 0);
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath& handle, const QVariantMap&, int keysym, uint state)
    {
        note(QStringLiteral("keysym %1 %2").arg(keysym).arg(state));
        if (Session* session = m_sessions.value(handle.path()))
            session->key(QStringLiteral("NotifyKeyboardKeysym"), uint(keysym), state != 0);
    }

private:
    QHash<QString, QPointer<Session>> m_sessions;
};

class TestHooks : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kettlewing.test.RemoteDesktop")
public:
    explicit TestHooks(Backend* backend) : m_backend(backend) {}

public slots:
    void CloseAll() { m_backend->closeAll(); }

private:
    Backend* m_backend;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    g_log = args[2];
    g_answers = args[3];
    // The slots' signatures name it: known by name before the objects are exported.
    qRegisterMetaType<QDBusObjectPath>();
    Backend backend;
    TestHooks hooks(&backend);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerObject(QStringLiteral("/org/kettlewing/test"), &hooks,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(args[1]))
        return 1;
    // Started by the bus, whose helper goes once the name is taken: it ends with the bus instead.
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, &app, [&] {
        if (!bus.isConnected()) app.quit();
    });
    alive.start(500);
    return app.exec();
}

#include "FakeRemoteDesktopPortal.moc"
