/*
 * Lets the guest room work with a server connection through the GuestPeer interface. Each call
 * passes straight to the connection, which also holds the guest number and remote flag, so the
 * adapter keeps no state that could drift. The connection owns its adapter as a child object.
 */
#include "Kettlewing/Stage/Guests/GuestPeer.h"

#include "KettlewingNet/GuestConnection.h"

namespace {
class ConnectionPeer final : public QObject, public GuestPeer {
public:
    explicit ConnectionPeer(GuestConnection* connection) : QObject(connection), m_connection(connection)
    {
        setObjectName(QStringLiteral("GuestPeer"));
    }
    std::optional<qint64> guest() const override { return m_connection->guest; }
    void setGuest(qint64 number) override { m_connection->guest = number; }
    bool isRemote() const override { return m_connection->remote; }
    void setRemote(bool remote) override { m_connection->remote = remote; }
    void send(const QByteArray& json) override { m_connection->send(json); }
    void sendAndClose(const HostMessage& message) override { m_connection->sendAndClose(message); }
    void close() override { m_connection->close(); }

private:
    GuestConnection* m_connection;
};
} // namespace

GuestPeer* GuestPeer::of(GuestConnection* connection)
{
    if (!connection) return nullptr;
    // Named, since only this file makes objects of that name on a connection.
    if (auto* found =
            connection->findChild<QObject*>(QStringLiteral("GuestPeer"), Qt::FindDirectChildrenOnly))
        return static_cast<ConnectionPeer*>(found);
    // The constructor parents and names the new object, which is how the next call finds it
    // instead of making a second.
    return new ConnectionPeer(connection);
}
