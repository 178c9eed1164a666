#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

class QDBusObjectPath;

// Global hot keys through the desktop portal's GlobalShortcuts (Plasma 5.27 and later, GNOME 48
// and later): one session of the app's, created at the first key, and every key bound in it at
// once whenever the keys change, each with the tool's name and the key as preferred trigger
// ("CTRL+ALT+c", as the freedesktop shortcuts standard writes them). The desktop decides the
// trigger (it may ask the user, or let the user change it later), so a key counts as held once
// it is sent. The session, and with it every binding, is closed when the backend goes (the app
// quits) and ends with the app's bus connection after a crash. Main thread only.
class PortalGlobalHotKeys : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    PortalGlobalHotKeys(QDBusConnection bus, std::function<QString(quint32 keyCode)> keysymName);
    ~PortalGlobalHotKeys() override;

    // Whether the session's portal offers global shortcuts (it answers their interface's version).
    static bool offered(QDBusConnection bus);

    bool isAvailable() const override { return true; }
    bool registerKey(quint32 id, const Shortcut& shortcut) override;
    void unregisterKey(quint32 id) override;
    void setPressHandler(PressHandler handler) override { m_handler = std::move(handler); }

    // The standard's form of a key: "LOGO+CTRL+ALT+SHIFT+c".
    static QString trigger(const QString& keysym, quint32 modifiers);
    // The shortcut id of a key's id in the session ("kettlewing-19").
    static QString shortcutID(quint32 id);

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void bound(uint response, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                   const QVariantMap& options);

private:
    // The request object a call with this token answers on.
    QString requestPath(const QString& token) const;
    void scheduleBind();
    void bind();

    QDBusConnection m_bus;
    std::function<QString(quint32)> m_keysymName;
    std::map<quint32, std::pair<Shortcut, QString>> m_keys;
    PressHandler m_handler;
    QString m_session;
    bool m_creating = false;
    bool m_bindQueued = false;
    int m_requests = 0;
};
