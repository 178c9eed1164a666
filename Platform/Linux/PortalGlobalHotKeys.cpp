/*
 * Keeps a table of wanted keys and sends the whole of it to the desktop portal over D-Bus. A
 * change to the table queues one bind for the next turn of the event loop. Without a session, that
 * bind only asks for one, and the answer, sessionCreated, calls bind again to send the keys. A
 * press comes back as the Activated signal, is matched to the table by its shortcut id and goes to
 * the press handler. The queued bind and the signals both need a running event loop.
 */
#include "Platform/Linux/PortalGlobalHotKeys.h"

#include "Platform/Linux/CommandHotKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {
// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

// The text before the map, inside one structure, is what makes the signature (sa{sv}); another
// order would no longer match the portal's method.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order they are written above; registering the type with QtDBus takes
// both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}
} // namespace

// Stands between the two namespace blocks because the macro specialises a Qt template, which has
// to happen at global scope.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {
using PortalShortcuts = QList<PortalShortcut>;
constexpr int answerMs = 2000;
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
} // namespace

PortalGlobalHotKeys::PortalGlobalHotKeys(QDBusConnection bus,
                                         std::function<QString(quint32 keyCode)> keysymName)
    : m_bus(std::move(bus)), m_keysymName(std::move(keysymName))
{
    // The entry and the list both have to be registered before bind can put the list into a
    // message.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

PortalGlobalHotKeys::~PortalGlobalHotKeys()
{
    // The app quits: the session's bindings go with it.
    if (m_session.isEmpty()) return;
    m_bus.call(QDBusMessage::createMethodCall(QString::fromLatin1(service), m_session,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
}

bool PortalGlobalHotKeys::offered(QDBusConnection bus)
{
    if (!bus.isConnected()) return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QString::fromLatin1(interface) << QStringLiteral("version");
    // Blocks for at most two seconds; an error, which is also what a timeout gives, counts as not
    // offered.
    return bus.call(ask, QDBus::Block, answerMs).type() == QDBusMessage::ReplyMessage;
}

QString PortalGlobalHotKeys::trigger(const QString& keysym, quint32 modifiers)
{
    return GlobalHotKeys::written(keysym, modifiers, {"LOGO+", "CTRL+", "ALT+", "SHIFT+"});
}

QString PortalGlobalHotKeys::shortcutID(quint32 id)
{
    return QStringLiteral("kettlewing-") + QString::number(id);
}

QString PortalGlobalHotKeys::requestPath(const QString& token) const
{
    // The portal builds this path from the caller's unique bus name, without the colon and with
    // underscores for dots: ":1.42" and token "kettlewing3" end in "request/1_42/kettlewing3".
    // Knowing it beforehand lets bind subscribe before it calls, so that a quick response isn't
    // missed.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

bool PortalGlobalHotKeys::registerKey(quint32 id, const Shortcut& shortcut)
{
    // Goes first so that an id registered again with its own shortcut doesn't count as a
    // duplicate. A false return below therefore leaves the id without any key.
    unregisterKey(id);
    for (const auto& [other, held] : m_keys)
        if (held.first == shortcut) return false;
    const QString keysym = m_keysymName ? m_keysymName(shortcut.keyCode) : QString();
    if (keysym.isEmpty() || !m_bus.isConnected()) return false;
    m_keys[id] = {shortcut, trigger(keysym, shortcut.modifiers)};
    scheduleBind();
    return true;
}

void PortalGlobalHotKeys::unregisterKey(quint32 id)
{
    if (m_keys.erase(id)) scheduleBind();
}

void PortalGlobalHotKeys::scheduleBind()
{
    // The keys a start-up registers one by one go to the desktop in one request.
    if (m_bindQueued) return;
    m_bindQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before bind runs, so that a key changed from then on queues a new request.
        m_bindQueued = false;
        bind();
    });
}

void PortalGlobalHotKeys::bind()
{
    if (m_session.isEmpty()) {
        // The session is on its way, and sessionCreated binds the table as it stands then, keys
        // added meanwhile included.
        if (m_creating) return;
        m_creating = true;
        const QString token = QStringLiteral("kettlewing%1").arg(++m_requests);
        m_bus.connect(QString::fromLatin1(service), requestPath(token), QString::fromLatin1(requestInterface),
                      QStringLiteral("Response"), this, SLOT(sessionCreated(uint, QVariantMap)));
        QDBusMessage create =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                           QString::fromLatin1(interface), QStringLiteral("CreateSession"));
        create << QVariantMap{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QStringLiteral("kettlewing")}};
        m_bus.call(create, QDBus::NoBlock);
        return;
    }
    PortalShortcuts shortcuts;
    for (const auto& [id, key] : m_keys)
        shortcuts << PortalShortcut{shortcutID(id),
                                    {{QStringLiteral("description"), CommandHotKeys::description(id)},
                                     {QStringLiteral("preferred_trigger"), key.second}}};
    const QString token = QStringLiteral("kettlewing%1").arg(++m_requests);
    m_bus.connect(QString::fromLatin1(service), requestPath(token), QString::fromLatin1(requestInterface),
                  QStringLiteral("Response"), this, SLOT(bound(uint, QVariantMap)));
    QDBusMessage bindCall =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QString::fromLatin1(interface), QStringLiteral("BindShortcuts"));
    bindCall << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token}};
    m_bus.call(bindCall, QDBus::NoBlock);
}

void PortalGlobalHotKeys::sessionCreated(uint response, const QVariantMap& results)
{
    m_creating = false;
    // Any response but 0 leaves the session empty, and the next change of the keys asks for one
    // again.
    m_session = response == 0 ? results.value(QStringLiteral("session_handle")).toString() : QString();
    if (!m_session.isEmpty()) bind();
}

void PortalGlobalHotKeys::bound(uint, const QVariantMap&)
{
    // The desktop's triggers are its own to choose; a press is what counts.
}

void PortalGlobalHotKeys::activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong,
                                    const QVariantMap&)
{
    if (session.path() != m_session || !m_handler) return;
    for (const auto& [id, key] : m_keys)
        if (shortcutID(id) == shortcut) {
            // The loop ends with this call, since a handler that registers or unregisters keys may
            // erase the entry the loop stands on.
            m_handler(id);
            return;
        }
}
