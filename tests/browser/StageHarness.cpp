// The guest server with its real pages on loopback, for the browser tests: a scripted owner of
// both the guest room and the remote that writes every parsed message as one JSON line on stdout
// and sends host messages when told to on stdin. Both ports are picked by the system.
//
// Lines out (one JSON object each):
//   {"event":"ready","page":P,"live":L,"guestUrl":"...","remoteUrl":"..."}  after each start
//   {"event":"guest","conn":N,"peer":"...","message":{...},"points":n}      a parsed guest message
//                                                              (points: strokes only)
//   {"event":"remote","conn":N,"message":{...}}                            a parsed remote message
//   {"event":"gone","conn":N}                                              a connection ended
//   {"event":"ok","id":...}                                                a command was carried out
//   {"event":"error","id":...,"text":"..."}                                a command was not
// Lines in (one JSON object each; "id" is echoed back):
//   {"do":"open","guests":bool,"remote":bool}   what the owners serve
//   {"do":"send","conn":N,"host":{...}}         a host message (see hostMessage below)
//   {"do":"last","conn":N,"host":{...}}         the same, then the connection closes
//   {"do":"close","conn":N}
//   {"do":"restart"}                            stop, then start again on the same ports
//   {"do":"stop"}, {"do":"quit"}                (the end of stdin quits too)
// Connections are numbered from 1 in the order their first message or end is seen.

#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingKit/Stage/PaletteLayout.h"
#include "KettlewingNet/StageServer.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
const QString guestToken = QStringLiteral("k7m2p9q4");
const QString remoteToken = QStringLiteral("r3m0t3c0d3");

void emitLine(const QJsonObject& o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The host message a command names, written by the real writers: waiting, turnedAway, shown,
// bye, approved {color, stamps, aspect, preview}, screen {jpeg}, held {reason}, and the remote's
// state {open, drawing, tool, pin, recording, playing, intervening, color} with the standard
// palette. "raw" sends its text as it is.
std::optional<QByteArray> hostMessage(const QJsonObject& h)
{
    const QString type = h.value(QLatin1String("type")).toString();
    if (type == QLatin1String("raw")) return h.value(QLatin1String("text")).toString().toUtf8();
    if (type == QLatin1String("waiting")) return HostMessage::waiting().json();
    if (type == QLatin1String("turnedAway")) return HostMessage::turnedAway().json();
    if (type == QLatin1String("shown")) return HostMessage::shown().json();
    if (type == QLatin1String("bye")) return HostMessage::bye().json();
    if (type == QLatin1String("approved")) {
        QStringList stamps;
        for (const QJsonValue& v : h.value(QLatin1String("stamps")).toArray())
            stamps.append(v.toString());
        return HostMessage::approved(StageColor(h.value(QLatin1String("color")).toString()), stamps,
                                     h.value(QLatin1String("aspect")).toDouble(16.0 / 10.0),
                                     h.value(QLatin1String("preview")).toBool(true))
            .json();
    }
    if (type == QLatin1String("screen"))
        return HostMessage::screen(h.value(QLatin1String("jpeg")).toString()).json();
    if (type == QLatin1String("held"))
        return HostMessage::held(h.value(QLatin1String("reason")).toString()).json();
    if (type == QLatin1String("state")) {
        const auto flag = [&h](const char* key) { return h.value(QLatin1String(key)).toBool(); };
        return RemoteState(flag("open"), flag("drawing"), h.value(QLatin1String("tool")).toString(),
                           flag("pin"), flag("recording"), flag("playing"), flag("intervening"),
                           PaletteLayout::standard(), StageColor(h.value(QLatin1String("color")).toString()))
            .json();
    }
    return std::nullopt;
}

class Harness;

// The two owner roles as the server sees them. The server reports each ended connection to both:
// the guest side passes it on.
struct GuestSide : GuestOwner {
    Harness* harness = nullptr;
    bool isOpen() const override;
    void received(const GuestMessage& message, GuestConnection* from) override;
    void gone(GuestConnection* connection) override;
};
struct RemoteSide : RemoteOwner {
    Harness* harness = nullptr;
    bool isOpen() const override;
    void received(const RemoteMessage& message, GuestConnection* from) override;
    void gone(GuestConnection*) override {}
};

class Harness {
public:
    Harness()
    {
        m_guestSide.harness = this;
        m_remoteSide.harness = this;
    }

    bool start(quint16 pagePort, quint16 livePort)
    {
        StageServer::Config config;
        config.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        config.pagePort = pagePort;
        config.livePort = livePort;
        m_server = std::make_unique<StageServer>(config);
        m_server->setOwners(&m_guestSide, &m_remoteSide);
        if (const auto error = m_server->start()) {
            emitLine({{"event", "error"}, {"text", *error}});
            return false;
        }
        emitLine({{"event", "ready"},
                  {"page", m_server->pagePort()},
                  {"live", m_server->livePort()},
                  {"guestUrl", m_server->url(QStringLiteral("/"), guestToken).value_or(QString())},
                  {"remoteUrl", m_server->url(QStringLiteral("/remote"), remoteToken).value_or(QString())}});
        return true;
    }

    void stop()
    {
        if (!m_server) return;
        m_server->stop();
        // The connections end a moment later; the owners hear of each before the server goes.
        while (!m_server->connections().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_server.reset();
    }

    void command(const QByteArray& line)
    {
        const QJsonObject c = QJsonDocument::fromJson(line).object();
        const QJsonValue id = c.value(QLatin1String("id"));
        const QString what = c.value(QLatin1String("do")).toString();
        const auto fail = [&id](const QString& text) {
            emitLine({{"event", "error"}, {"id", id}, {"text", text}});
        };
        if (what == QLatin1String("open")) {
            m_guestsOpen = c.value(QLatin1String("guests")).toBool(m_guestsOpen);
            m_remoteOpen = c.value(QLatin1String("remote")).toBool(m_remoteOpen);
        } else if (what == QLatin1String("send") || what == QLatin1String("last") ||
                   what == QLatin1String("close")) {
            GuestConnection* to = m_byNumber.value(c.value(QLatin1String("conn")).toInt());
            if (!to) return fail(QStringLiteral("no such connection"));
            if (what == QLatin1String("close")) {
                to->close();
            } else {
                const QJsonObject h = c.value(QLatin1String("host")).toObject();
                const auto json = hostMessage(h);
                if (!json) return fail(QStringLiteral("unknown host message"));
                if (what == QLatin1String("send")) {
                    to->send(*json);
                } else {
                    const QString type = h.value(QLatin1String("type")).toString();
                    to->sendAndClose(type == QLatin1String("turnedAway") ? HostMessage::turnedAway()
                                                                         : HostMessage::bye());
                }
            }
        } else if (what == QLatin1String("restart")) {
            const quint16 page = m_server ? m_server->pagePort() : 0;
            const quint16 live = m_server ? m_server->livePort() : 0;
            stop();
            if (!start(page, live)) return fail(QStringLiteral("no restart"));
        } else if (what == QLatin1String("stop")) {
            stop();
        } else if (what == QLatin1String("quit")) {
            stop();
            QCoreApplication::quit();
        } else {
            return fail(QStringLiteral("unknown command"));
        }
        emitLine({{"event", "ok"}, {"id", id}});
    }

    void guestReceived(const GuestMessage& message, GuestConnection* from)
    {
        const int n = number(from);
        if (std::holds_alternative<GuestMessage::Hello>(message.value)) from->guest = n;
        QJsonObject line{
            {"event", "guest"}, {"conn", n}, {"peer", from->peer()}, {"message", parsed(message.json())}};
        if (const auto* s = std::get_if<GuestMessage::Stroke>(&message.value))
            line.insert(QLatin1String("points"), int(s->points.size()));
        emitLine(line);
    }
    void remoteReceived(const RemoteMessage& message, GuestConnection* from)
    {
        const int n = number(from);
        if (std::holds_alternative<RemoteMessage::Hello>(message.value)) from->remote = true;
        emitLine({{"event", "remote"}, {"conn", n}, {"message", parsed(message.json())}});
    }
    void ended(GuestConnection* connection)
    {
        emitLine({{"event", "gone"}, {"conn", number(connection)}});
        m_byNumber.remove(m_numbers.value(connection));
        m_numbers.remove(connection);
    }

    bool guestsOpen() const { return m_guestsOpen; }
    bool remoteOpen() const { return m_remoteOpen; }

private:
    int number(GuestConnection* c)
    {
        auto it = m_numbers.find(c);
        if (it == m_numbers.end()) {
            it = m_numbers.insert(c, ++m_last);
            m_byNumber.insert(m_last, c);
        }
        return *it;
    }

    GuestSide m_guestSide;
    RemoteSide m_remoteSide;
    std::unique_ptr<StageServer> m_server;
    bool m_guestsOpen = true;
    bool m_remoteOpen = true;
    int m_last = 0;
    QHash<GuestConnection*, int> m_numbers;
    QHash<int, GuestConnection*> m_byNumber;
};

bool GuestSide::isOpen() const
{
    return harness->guestsOpen();
}
void GuestSide::received(const GuestMessage& message, GuestConnection* from)
{
    harness->guestReceived(message, from);
}
void GuestSide::gone(GuestConnection* connection)
{
    harness->ended(connection);
}
bool RemoteSide::isOpen() const
{
    return harness->remoteOpen();
}
void RemoteSide::received(const RemoteMessage& message, GuestConnection* from)
{
    harness->remoteReceived(message, from);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Harness harness;
    if (!harness.start(0, 0)) return 1;

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            harness.stop();
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty()) harness.command(line);
        }
    });
    return app.exec();
}
