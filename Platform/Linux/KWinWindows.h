#pragma once

#include "Platform/Linux/CompositorWindows.h"
#include "Platform/Linux/WindowListeners.h"
#include "Platform/Linux/WindowNaming.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QObject>
#include <deque>
#include <memory>
#include <vector>

class QDBusServiceWatcher;
class QTimer;

// Other applications' windows on KDE Plasma, through KWin's scripting over D-Bus: the app loads
// the script it ships (kettlewing-windows.js, beside the program) with org.kde.KWin /Scripting
// loadScript and runs it. The script reports every window (its id, caption, class, desktop file
// name, process, frame and desktop) by calling the app's own object back, and asks it for
// requests (move and size, activate, close), which the app answers as they come. Only calls from
// the connection that owns org.kde.KWin are taken. The script is loaded at the first use and
// unloaded when this goes; one an earlier run left (a crash) is unloaded by its name first.
class KWinWindows : public CompositorWindows {
public:
    static constexpr const char* service = "com.orrindale.Kettlewing.KWinWindows";
    static constexpr const char* path = "/com/orrindale/Kettlewing/KWinWindows";
    static constexpr const char* interface = "com.orrindale.Kettlewing.KWinWindows";
    // The name the script is loaded under.
    static constexpr const char* pluginName = "kettlewing-windows";
    static constexpr const char* scriptFile = "kettlewing-windows.js";
    // How long a request for requests waits unanswered before it is answered empty.
    static constexpr int waitMs = 20000;

    KWinWindows(QDBusConnection bus, QString script, std::shared_ptr<RunningApps> own,
                QByteArray procRoot = "/proc");
    ~KWinWindows() override;
    KWinWindows(const KWinWindows&) = delete;
    KWinWindows& operator=(const KWinWindows&) = delete;

    QList<RunningApp> runningApps() override;
    std::optional<QString> frontAppID() override;

    WindowListing listWindows() override;
    std::optional<QRectF> windowFrame(quint32 id) override;
    QList<DesktopWindow> appWindows(qint64 pid) override;
    QList<DesktopWindow> windowsOfApp(const QString& appID) override;
    std::optional<DesktopWindow> window(quint32 id) override;
    std::optional<DesktopWindow> windowAt(QPointF point) override;
    std::optional<DesktopWindow> focusedWindow() override;
    // Taken when the window is known: the script carries it out when it next asks.
    bool setWindowFrame(quint32 id, const QRectF& frame) override;
    bool closeWindow(quint32 id) override;
    bool activateWindow(quint32 id) override;
    // "KWin" while org.kde.KWin is on the bus; loads no script.
    WindowManagerInfo windowManager() override;
    std::shared_ptr<void> watchWindows(WindowEvents events) override;

    // Whether the script reported its windows since it was loaded.
    bool reported() const { return m_reported; }

    // One window as the script describes it, or none when the description is malformed.
    struct Window {
        QString uuid;
        quint32 id = 0;
        QString caption;
        QString resourceClass;
        QString desktopFileName;
        qint64 pid = 0;
        QRectF frame;
        bool minimized = false;
        bool ordinary = true;
        // The desktop, a dock, a panel: never listed.
        bool special = false;
        bool onCurrentDesktop = true;
        bool active = false;
        int layer = 0;
    };
    static std::optional<Window> parse(const QJsonObject& description);

private:
    class Endpoint;
    friend class Endpoint;
    void start();
    void loadScript();
    void report(const QString& json);
    void update(const QString& json);
    void removed(const QString& uuid);
    void activated(const QString& uuid);
    void next(const QDBusMessage& call);
    void answerWaiting();
    // Queues a request for the script; false when the window isn't known.
    bool request(quint32 id, QJsonObject request);
    // Whether the call comes from KWin itself.
    bool fromKWin(const QDBusMessage& call) const;
    quint32 idFor(const QString& uuid);
    const Window* find(quint32 id) const;
    DesktopWindow described(const Window& w) const;
    // With its title and its app's id.
    DesktopWindow detailed(const Window& w, const WindowNaming::Named& named) const;
    // KWin's desktop file name is the Wayland app id (or GTK's application id under Xwayland).
    WindowNaming::Named naming(const Window& w)
    {
        return m_naming.named(!w.desktopFileName.isEmpty() ? w.desktopFileName : w.resourceClass,
                              w.resourceClass, w.desktopFileName, w.pid);
    }

    QDBusConnection m_bus;
    QString m_script;
    WindowNaming m_naming;
    std::unique_ptr<Endpoint> m_endpoint;
    std::unique_ptr<QDBusServiceWatcher> m_kwinWatcher;
    mutable QString m_kwinOwner;
    bool m_started = false;
    bool m_reported = false;
    // Bottom to top, as KWin stacks them.
    std::vector<Window> m_windows;
    QHash<QString, quint32> m_ids;
    quint32 m_nextID = 0;
    std::deque<QString> m_requests;
    std::optional<QDBusMessage> m_waiting;
    std::unique_ptr<QTimer> m_waitTimer;
    std::shared_ptr<WindowListeners> m_listeners = std::make_shared<WindowListeners>();
};
