#pragma once

#include <QDBusConnection>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

// One screen cast session of the desktop portal (org.freedesktop.portal.ScreenCast): created,
// its sources selected, and started, at which the desktop's own chooser (or its configuration)
// picks the monitor or window; then the PipeWire remote its streams are reached through. The
// session is closed when the object goes. Blocking: each step's answer is awaited in an event
// loop of the calling thread, so it runs on a worker thread while a chooser may be open.
class PortalScreenCast {
public:
    // The portal's source types, as bits.
    static constexpr uint monitor = 1;
    static constexpr uint window = 2;
    // The portal's cursor modes.
    enum class Cursor : uint { hidden = 1, embedded = 2 };

    struct Stream {
        quint32 node = 0;
        // Where the source lies in the desktop's layout, and its size there; empty when unsaid.
        QPoint position;
        QSize size;
        uint sourceType = 0;
    };

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* interface = "org.freedesktop.portal.ScreenCast";

    // The source types the portal on `bus` offers; 0 when it offers no screen casts.
    static uint availableSourceTypes(QDBusConnection bus);

    // A started session of `types` (one source), the pointer drawn in or not; null with `error`
    // worded when the portal refused, the user cancelled or no answer came in `timeoutMs`.
    static std::unique_ptr<PortalScreenCast> open(QDBusConnection bus, uint types, Cursor cursor,
                                                  QString* error, int timeoutMs = 120000);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    const QList<Stream>& streams() const { return m_streams; }
    // The PipeWire remote's descriptor, the caller's to close; -1 when the portal gave none.
    int openRemote(QString* error) const;

private:
    PortalScreenCast(QDBusConnection bus, QString session)
        : m_bus(std::move(bus)), m_session(std::move(session))
    {
    }

    QDBusConnection m_bus;
    QString m_session;
    QList<Stream> m_streams;
};
