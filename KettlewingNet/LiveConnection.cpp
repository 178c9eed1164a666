#include "KettlewingNet/LiveConnection.h"

#include "KettlewingNet/StageServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <sys/socket.h>

LiveConnection::LiveConnection(StageServer* server, QWebSocket* socket, QTcpSocket* carrier)
    : GuestConnection(server), m_server(server), m_socket(socket), m_carrier(carrier),
      m_peer(socket->peerAddress())
{
    const StageServer::Limits& l = server->limits();
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(quint64(GuestMessage::maxBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(GuestMessage::maxBytes));
    m_pointerTokens = l.pointerBurst;
    m_otherTokens = l.messageBurst;
    m_budgetClock.start();

    connect(socket, &QWebSocket::textMessageReceived, this, &LiveConnection::textReceived);
    connect(socket, &QWebSocket::disconnected, this, &LiveConnection::finish);
    // Binary frames, pings and pongs are passed over; Qt answers pings itself.

    m_claimTimer = new QTimer(this);
    m_claimTimer->setSingleShot(true);
    connect(m_claimTimer, &QTimer::timeout, this, [this] {
        if (!isClaimed()) close();
    });
    m_claimTimer->start(l.claimMs);
}

LiveConnection::~LiveConnection()
{
    // The WebSocket does not own the socket it was upgraded from; its end frees the slot.
    delete m_socket;
    m_socket = nullptr;
    if (m_carrier) m_carrier->deleteLater();
}

qint64 LiveConnection::backlog() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void LiveConnection::send(const QByteArray& json)
{
    if (m_ended || m_closing || !m_socket) return;
    const StageServer::Limits& l = m_server->limits();
    if (backlog() > l.sendBacklog) {
        if (!m_behindSince.isValid())
            m_behindSince.start();
        else if (m_behindSince.elapsed() > l.behindMs) {
            // A peer that takes nothing for this long is gone in all but name.
            m_socket->abort();
            finish();
        }
        return;
    }
    m_behindSince.invalidate();
    m_socket->sendTextMessage(QString::fromUtf8(json));
    // Out now, not on the loop's next pass.
    m_socket->flush();
}

void LiveConnection::sendAndClose(const HostMessage& message)
{
    if (m_ended || m_closing || !m_socket) return;
    if (std::holds_alternative<HostMessage::Plain>(message.value) &&
        std::get<HostMessage::Plain>(message.value) == HostMessage::Plain::turnedAway)
        m_server->refused(m_peer);
    m_closing = true;
    m_socket->sendTextMessage(QString::fromUtf8(message.json()));
    const int delay = m_server->limits().closeDelayMs;
    const auto closeSoon = [this, delay] { QTimer::singleShot(delay, this, [this] { close(); }); };
    if (m_socket->bytesToWrite() == 0) {
        closeSoon();
    } else {
        connect(m_socket, &QWebSocket::bytesWritten, this, [this, closeSoon] {
            if (m_socket && m_socket->bytesToWrite() == 0) {
                disconnect(m_socket, &QWebSocket::bytesWritten, this, nullptr);
                closeSoon();
            }
        });
        // A peer that never reads is not waited for long.
        QTimer::singleShot(m_server->limits().requestMs, this, [this] { close(); });
    }
}

void LiveConnection::close()
{
    closeWith(QWebSocketProtocol::CloseCodeNormal);
}

void LiveConnection::closeWith(QWebSocketProtocol::CloseCode code)
{
    if (m_ended || !m_socket) return;
    m_closing = true;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        finish();
        return;
    }
    // A close frame goes after whatever is still queued, so a last message arrives first. The
    // peer gets a moment to answer it.
    m_socket->close(code);
    QTimer::singleShot(m_server->limits().requestMs, this, [this] {
        if (m_ended) return;
        if (m_socket) m_socket->abort();
        finish();
    });
}

void LiveConnection::refuseFrames()
{
    if (m_ended || !m_socket) return;
    if (!m_carrier || m_carrier->state() != QAbstractSocket::ConnectedState) {
        closeWith(QWebSocketProtocol::CloseCodeProtocolError);
        return;
    }
    m_closing = true;
    // Closing the socket outright while the peer is still sending answers its next bytes with a
    // reset, which can take the close frame from the peer before it reads it. So only our half
    // closes; what still comes is read and dropped until the peer closes or its time is up.
    static const char frame[] = {char(0x88), 0x02, char(QWebSocketProtocol::CloseCodeProtocolError >> 8),
                                 char(QWebSocketProtocol::CloseCodeProtocolError & 0xff)};
    m_carrier->write(frame, sizeof frame);
    m_carrier->flush();
    if (m_carrier->bytesToWrite() == 0)
        ::shutdown(int(m_carrier->socketDescriptor()), SHUT_WR);
    else
        connect(m_carrier, &QTcpSocket::bytesWritten, this, [this] {
            if (m_carrier && m_carrier->bytesToWrite() == 0)
                ::shutdown(int(m_carrier->socketDescriptor()), SHUT_WR);
        });
    QTimer::singleShot(m_server->limits().requestMs, this, [this] {
        if (m_ended) return;
        if (m_socket) m_socket->abort();
        finish();
    });
}

void LiveConnection::textReceived(const QString& text)
{
    if (m_ended || m_closing) return;
    const StageServer::Limits& l = m_server->limits();
    const qint64 now = m_budgetClock.elapsed();
    const double seconds = double(now - m_lastRefill) / 1000.0;
    m_lastRefill = now;
    m_pointerTokens = std::min(l.pointerBurst, m_pointerTokens + seconds * l.pointersPerSecond);
    m_otherTokens = std::min(l.messageBurst, m_otherTokens + seconds * l.messagesPerSecond);

    const QByteArray data = text.toUtf8();
    // Before a peer is claimed only a hello makes sense, and a hello is small.
    const bool small = data.size() <= 4096;
    // Pointer messages are small and many; everything else draws on the smaller budget. The
    // kind is told without parsing, so an over-runner costs no parse.
    const bool pointer = small && data.contains("\"pointer\"");
    double& tokens = pointer ? m_pointerTokens : m_otherTokens;
    if ((!isClaimed() && !small) || tokens < 1) {
        if (++m_overruns >= l.overrunsToClose) {
            m_server->refused(m_peer);
            close();
        }
        return;
    }
    tokens -= 1;
    m_server->dispatch(this, data);
}

void LiveConnection::finish()
{
    if (m_ended) return;
    m_server->ended(this);
}
