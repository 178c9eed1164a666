#include "KettlewingNet/StageServer.h"

#include "KettlewingKit/Guests/PageRequest.h"
#include "KettlewingNet/GuestPage.h"
#include "KettlewingNet/RemotePage.h"
#include "Platform/Linux/InterfaceAddress.h"
#include "tests/KettlewingNet/RawClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <list>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Scripted owners: open flags the test sets, and every call written down.
struct Guests : GuestOwner {
    bool open = true;
    QList<std::pair<GuestMessage, GuestConnection*>> messages;
    QList<GuestConnection*> gone_;
    std::function<void(const GuestMessage&, GuestConnection*)> onMessage;
    bool isOpen() const override { return open; }
    void received(const GuestMessage& m, GuestConnection* from) override
    {
        messages.append({m, from});
        if (onMessage) onMessage(m, from);
    }
    void gone(GuestConnection* c) override { gone_.append(c); }
};
struct Remote : RemoteOwner {
    bool open = false;
    QList<std::pair<RemoteMessage, GuestConnection*>> messages;
    QList<GuestConnection*> gone_;
    bool isOpen() const override { return open; }
    void received(const RemoteMessage& m, GuestConnection* from) override { messages.append({m, from}); }
    void gone(GuestConnection* c) override { gone_.append(c); }
};

StageServer::Config loopback(StageServer::Limits limits = {})
{
    StageServer::Config c;
    c.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    c.pagePort = 0;
    c.livePort = 0;
    c.limits = limits;
    return c;
}

// A main-thread timer that notes its longest gap: the loop must never stall.
class Heartbeat {
public:
    Heartbeat()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class StageServerTest : public ::testing::Test {
protected:
    void startWith(StageServer::Limits limits = {})
    {
        server = std::make_unique<StageServer>(loopback(limits));
        server->setOwners(&guests, &remote);
        ASSERT_EQ(server->start(), std::nullopt);
        ASSERT_TRUE(server->isRunning());
    }
    void SetUp() override { startWith(); }
    void TearDown() override
    {
        if (server) server->stop();
        waitFor([&] { return !server || server->connections().isEmpty(); });
        server.reset();
    }

    QByteArray request(const QByteArray& bytes, const QString& from = QStringLiteral("127.0.0.1"))
    {
        RawClient c(from);
        EXPECT_TRUE(c.connectTo(server->pagePort()));
        c.write(bytes);
        return c.readToClose();
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->pagePort()); }
    // A joined WebSocket client from `from`, once the server lists its connection.
    std::unique_ptr<RawClient> join(const QString& from = QStringLiteral("127.0.0.1"))
    {
        const QList<GuestConnection*> before = server->connections();
        auto c = std::make_unique<RawClient>(from);
        EXPECT_TRUE(c->handshake(server->livePort(), origin()));
        EXPECT_TRUE(waitFor([&] {
            const QList<GuestConnection*> now = server->connections();
            return std::any_of(now.begin(), now.end(),
                               [&](GuestConnection* g) { return !before.contains(g) && g->peer() == from; });
        })) << "the server never listed the connection from "
            << from.toStdString();
        return c;
    }
    QByteArray expectedAnswer(const QByteArray& status, const QByteArray& body) const
    {
        return PageRequest::answer(status, body,
                                   "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
                                   "style-src 'unsafe-inline'; img-src data:; connect-src ws://127.0.0.1:" +
                                       QByteArray::number(server->livePort()) +
                                       "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n");
    }

    Guests guests;
    Remote remote;
    std::unique_ptr<StageServer> server;
};
} // namespace

TEST_F(StageServerTest, PagesFollowTheOwnersAtEachRequest)
{
    const QByteArray guestPage = expectedAnswer("200 OK", GuestPage::html());
    const QByteArray remotePage = expectedAnswer("200 OK", RemotePage::html());
    const QByteArray ended = expectedAnswer("404 Not Found", PageRequest::endedPage());
    struct Case {
        bool invite, remoteOn;
        QByteArray request;
        const QByteArray* answer;
    };
    const Case cases[] = {
        {true, false, "GET /?k=abcd2345&p=47102 HTTP/1.1\r\nHost: x\r\n\r\n", &guestPage},
        {false, true, "GET /?k=abcd2345&p=47102 HTTP/1.1\r\n\r\n", &ended},
        {true, false, "GET /remote?k=abcdefgh23 HTTP/1.1\r\n\r\n", &ended},
        {true, true, "GET /remote?k=abcdefgh23 HTTP/1.1\r\n\r\n", &remotePage},
        {true, true, "GET /remote/ HTTP/1.1\r\n\r\n", &ended},
        {true, true, "GET //remote HTTP/1.1\r\n\r\n", &ended},
        {true, true, "GET /favicon.ico HTTP/1.1\r\n\r\n", &ended},
        {true, true, "GET /page.html HTTP/1.1\r\n\r\n", &ended},
        {true, false, "HEAD / HTTP/1.1\r\n\r\n", &guestPage},
        {true, false, "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", &guestPage},
        {true, false, "GET\r\n\r\n", &guestPage},
        {true, false, "GET /remote \xff\xfe\r\n\r\n", &guestPage},
    };
    for (const Case& c : cases) {
        guests.open = c.invite;
        remote.open = c.remoteOn;
        EXPECT_EQ(request(c.request), *c.answer) << c.request.toStdString();
    }
    // Content-Length counts UTF-8 bytes: the page's glyphs are several bytes each.
    EXPECT_GT(GuestPage::html().size(), QString::fromUtf8(GuestPage::html()).size());
}

TEST_F(StageServerTest, AnEmptyRequestAndASecondRequestGetOneAnswer)
{
    // A connection that sends nothing is closed when its time is up, unanswered.
    server.reset();
    StageServer::Limits quick;
    quick.requestMs = 200;
    startWith(quick);
    RawClient silent;
    ASSERT_TRUE(silent.connectTo(server->pagePort()));
    EXPECT_EQ(silent.readToClose(2000), QByteArray());
    EXPECT_TRUE(silent.isClosed());

    // One that ends its side after no byte at all sent the empty request: it asks for "/".
    for (bool invite : {true, false}) {
        guests.open = invite;
        RawClient empty;
        ASSERT_TRUE(empty.connectTo(server->pagePort()));
        ASSERT_EQ(::shutdown(int(empty.socket->socketDescriptor()), SHUT_WR), 0);
        EXPECT_EQ(empty.readToClose(), invite ? expectedAnswer("200 OK", GuestPage::html())
                                              : expectedAnswer("404 Not Found", PageRequest::endedPage()));
    }
    guests.open = true;

    RawClient twice;
    ASSERT_TRUE(twice.connectTo(server->pagePort()));
    twice.write("GET / HTTP/1.1\r\n\r\nGET /remote HTTP/1.1\r\n\r\n");
    const QByteArray all = twice.readToClose();
    EXPECT_EQ(all.count("HTTP/1.1 "), 1);
    EXPECT_TRUE(all.startsWith("HTTP/1.1 200 OK"));
}

// A peer with eight addresses holds every place with connections that never send a request,
// finish an upgrade or say hello, and opens a new one for each that ends. A guest that sends its
// request at once still gets its page and its WebSocket: it takes the place of the oldest idle one.
// Mixed: idle page connections, idle upgrades and upgraded ones; or only upgraded ones.
class IdleFlood : public StageServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleFlood, leavesRoomForPromptGuests)
{
    const bool onlyUpgraded = GetParam();
    server.reset();
    StageServer::Limits l;
    // The idle ones would hold their places for the whole test.
    l.requestMs = 20000;
    l.handshakeMs = 20000;
    l.promptMs = 200;
    // The guest's own tries while every place is young are no reason to block it here.
    l.refusalsToBlock = 10000;
    startWith(l);
    guests.open = true;
    ASSERT_EQ(l.connections, 8 * l.connectionsPerSource);

    enum class Kind { page, live, upgraded };
    struct Idle {
        QString from;
        Kind kind;
        std::unique_ptr<RawClient> client;
    };
    std::vector<Idle> idle;
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < l.connectionsPerSource; ++i)
            idle.push_back({QStringLiteral("127.0.0.%1").arg(20 + a),
                            onlyUpgraded ? Kind::upgraded
                            : i < 4      ? Kind::page
                            : i < 6      ? Kind::live
                                         : Kind::upgraded,
                            nullptr});
    int opened = 0;
    // Opens a connection for every one that is not open; true when all are connected.
    auto refill = [&] {
        bool all = true;
        for (Idle& c : idle) {
            if (c.client && c.client->isClosed()) c.client.reset();
            if (!c.client) {
                c.client = std::make_unique<RawClient>(c.from);
                if (c.kind == Kind::upgraded)
                    c.client->handshake(server->livePort(), origin());
                else
                    c.client->socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")),
                                                    c.kind == Kind::page ? server->pagePort()
                                                                         : server->livePort());
                ++opened;
            }
            all = all && c.client->socket->state() == QAbstractSocket::ConnectedState;
        }
        return all;
    };
    ASSERT_TRUE(waitFor(refill));
    // Every place is taken: the server has accepted each and none is refused.
    ASSERT_TRUE(waitFor([&] { return refill() && opened == int(idle.size()); }));
    ASSERT_EQ(server->connections().size(), onlyUpgraded ? 64 : 16) << "upgraded, and claimed by nobody";

    QByteArray page;
    ASSERT_TRUE(waitFor(
        [&] {
            refill();
            RawClient guest;
            if (!guest.connectTo(server->pagePort())) return false;
            guest.write("GET /?k=abcd2345&p=1 HTTP/1.1\r\n\r\n");
            page = guest.readToClose(1000);
            return !page.isEmpty();
        },
        5000))
        << "a guest's page request never got a place";
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK"));

    std::unique_ptr<RawClient> joined;
    ASSERT_TRUE(waitFor(
        [&] {
            refill();
            auto c = std::make_unique<RawClient>();
            if (!c->handshake(server->livePort(), origin())) return false;
            joined = std::move(c);
            return true;
        },
        5000))
        << "a guest's upgrade never got a place";
    EXPECT_TRUE(waitFor([&] {
        refill();
        return std::any_of(server->connections().begin(), server->connections().end(),
                           [](GuestConnection* g) { return g->peer() == QLatin1String("127.0.0.1"); });
    })) << "the server took the guest's WebSocket";
}

INSTANTIATE_TEST_SUITE_P(StageServer, IdleFlood, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "upgradedOnly" : "mixed"; });

TEST_F(StageServerTest, UrlNamesTheAddressAndBothPorts)
{
    EXPECT_EQ(server->url("/", "abcd2345"), QStringLiteral("http://127.0.0.1:%1/?k=abcd2345&p=%2")
                                                .arg(server->pagePort())
                                                .arg(server->livePort()));
    EXPECT_EQ(server->start(), std::nullopt); // a second start keeps the listeners
    const quint16 port = server->pagePort();
    EXPECT_EQ(server->start(), std::nullopt);
    EXPECT_EQ(server->pagePort(), port);
    server->stop();
    EXPECT_FALSE(server->url("/remote", "x"));

    StageServer::Config none = loopback();
    none.address = [] { return std::optional<QString>(); };
    StageServer offline(none);
    EXPECT_EQ(offline.start(), std::nullopt);
    EXPECT_FALSE(offline.isRunning());
    EXPECT_FALSE(offline.url("/", "abcd2345"));
}

TEST_F(StageServerTest, APortInUseFailsStartWithTheSystemsText)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    StageServer::Config c = loopback();
    c.livePort = holder.serverPort();
    StageServer second(c);
    const auto error = second.start();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(second.isRunning());
    EXPECT_FALSE(second.url("/", "k"));
}

TEST_F(StageServerTest, MessagesGoToTheirOwnersAndOtherFramesKeepTheLoop)
{
    auto c = join();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == 1; }));
    GuestConnection* connection = server->connections().first();

    c->text(R"({"type":"remote-hello","token":"abcdefgh23"})");
    c->frame(0x2, "binary");
    c->frame(0x9, "ping");
    const auto pong = c->next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, QByteArray("ping"));
    c->text(R"({"type":"hello","token":"abcd2345","name":" Ann "})");
    c->text(R"({"type":"remote","do":"dance"})"); // neither reader takes it
    c->text(R"({"type":"undo"})");
    ASSERT_TRUE(waitFor([&] { return guests.messages.size() == 2; }));
    ASSERT_EQ(remote.messages.size(), 1);
    EXPECT_EQ(remote.messages[0].first, RemoteMessage{RemoteMessage::Hello{"abcdefgh23"}});
    EXPECT_EQ(remote.messages[0].second, connection);
    EXPECT_EQ(guests.messages[0].first, (GuestMessage{GuestMessage::Hello{"Ann", "abcd2345"}}));
    EXPECT_EQ(guests.messages[1].first, GuestMessage{GuestMessage::Undo{}});

    // A close frame ends it, reported once to each owner.
    c->frame(0x8, QByteArray("\x03\xe8", 2));
    ASSERT_TRUE(waitFor([&] { return guests.gone_.size() == 1 && remote.gone_.size() == 1; }));
    EXPECT_EQ(guests.gone_.first(), connection);
    EXPECT_EQ(remote.gone_.first(), connection);
    EXPECT_TRUE(server->connections().isEmpty());
}

// A client masks every frame; one that does not is closed with a protocol error, and what it
// sent is never handed on. Masked frames are followed through every length form and however
// the bytes arrive.
TEST_F(StageServerTest, AFrameWithoutAMaskClosesTheConnectionWithAProtocolError)
{
    const QByteArray hello = R"({"type":"hello","token":"abcd2345","name":"A"})";
    auto c = join();
    GuestConnection* connection = server->connections().last();
    connection->guest = 1;
    // Masked frames of each length form, split at every few bytes, then together in one write.
    QByteArray all;
    for (const QByteArray& text : {hello, QByteArray(200, ' ') + hello,
                                   QByteArray(GuestMessage::maxBytes - hello.size(), ' ') + hello})
        all += RawClient::frameBytes(0x1, text);
    all += RawClient::frameBytes(0x9, "ping");
    for (qsizetype at = 0; at < all.size();) {
        const qsizetype n = at < 400 ? 3 : 65536;
        c->write(all.mid(at, n));
        c->socket->flush();
        at += n;
        QCoreApplication::processEvents();
    }
    c->write(all);
    ASSERT_TRUE(waitFor([&] { return guests.messages.size() == 6; })) << guests.messages.size();
    EXPECT_FALSE(c->isClosed());

    // A frame without a mask ends it.
    c->write(RawClient::frameBytes(0x1, hello));
    ASSERT_TRUE(waitFor([&] { return guests.messages.size() == 7; }));
    c->write(RawClient::frameBytes(0x1, hello, true, false));
    std::optional<RawClient::Frame> close;
    while (auto f = c->next())
        if (f->opcode == 0x8) {
            close = f;
            break;
        }
    ASSERT_TRUE(close) << "no close frame";
    ASSERT_GE(close->payload.size(), 2);
    EXPECT_EQ((uchar(close->payload[0]) << 8) | uchar(close->payload[1]), 1002);
    EXPECT_TRUE(waitFor([&] { return guests.gone_.contains(connection); }, 8000));
    EXPECT_EQ(guests.messages.size(), 7);

    // Unmasked from the first frame on, arriving a byte at a time.
    auto d = join();
    server->connections().last()->guest = 2;
    const QByteArray bare = RawClient::frameBytes(0x1, hello, true, false);
    for (char b : bare) {
        d->write(QByteArray(1, b));
        d->socket->flush();
        QCoreApplication::processEvents();
    }
    std::optional<RawClient::Frame> second;
    while (auto f = d->next())
        if (f->opcode == 0x8) {
            second = f;
            break;
        }
    ASSERT_TRUE(second && second->payload.size() >= 2);
    EXPECT_EQ((uchar(second->payload[0]) << 8) | uchar(second->payload[1]), 1002);
    EXPECT_EQ(guests.messages.size(), 7) << "nothing of it was handed on";
}

TEST_F(StageServerTest, MessageSizeLimitIsInclusive)
{
    auto c = join();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == 1; }));
    server->connections().first()->guest = 1;
    QByteArray big = R"({"type":"undo"})";
    big.insert(1, QByteArray(GuestMessage::maxBytes - big.size(), ' '));
    c->text(big);
    ASSERT_TRUE(waitFor([&] { return guests.messages.size() == 1; }));
    big.insert(1, ' ');
    c->text(big);
    ASSERT_TRUE(waitFor([&] { return guests.gone_.size() == 1; }));
    EXPECT_EQ(guests.messages.size(), 1);
}

TEST_F(StageServerTest, UpgradesNeedThePagesOrigin)
{
    const QString wrong[] = {QStringLiteral("http://evil.example"),
                             QStringLiteral("http://localhost:%1").arg(server->pagePort()),
                             QStringLiteral("http://127.0.0.1:%1").arg(server->livePort()), QString()};
    for (const QString& origin : wrong) {
        RawClient c;
        EXPECT_FALSE(c.handshake(server->livePort(), origin)) << origin.toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return server->connections().isEmpty(); }));
    RawClient good;
    EXPECT_TRUE(good.handshake(server->livePort(), origin()));
}

TEST_F(StageServerTest, StopSendsWhatWasQueuedAndReportsEachConnectionOnce)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(join());
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == 4; }));
    const QList<GuestConnection*> all = server->connections();
    for (int i = 0; i < 3; ++i)
        all[i]->guest = i + 1;
    all[3]->remote = true;
    for (int i = 0; i < 3; ++i)
        all[i]->sendAndClose(HostMessage::bye());
    server->stop();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clients[i]->nextText(), HostMessage::bye().json()) << i;
    ASSERT_TRUE(waitFor([&] { return guests.gone_.size() == 4 && remote.gone_.size() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QSet<GuestConnection*>(guests.gone_.begin(), guests.gone_.end()).size(), 4);
    EXPECT_EQ(guests.gone_.size(), 4);
    EXPECT_EQ(remote.gone_.size(), 4);
    for (auto& c : clients)
        EXPECT_TRUE(waitFor([&] { return c->isClosed(); }));
}

TEST_F(StageServerTest, UnclaimedSocketsAreClosed)
{
    server.reset();
    StageServer::Limits quick;
    quick.claimMs = 150;
    startWith(quick);
    auto idle = join();
    auto claimed = join();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == 2; }));
    server->connections()[1]->guest = 7;
    ASSERT_TRUE(waitFor([&] { return guests.gone_.size() == 1; }));
    EXPECT_EQ(server->connections().size(), 1);
    EXPECT_EQ(server->connections().first()->guest, 7);
}

TEST_F(StageServerTest, HostilePeersLeaveTheLoopOnTimeAndOthersServed)
{
    server.reset();
    StageServer::Limits l;
    l.requestMs = 300;
    l.handshakeMs = 300;
    l.claimMs = 2000;
    l.behindMs = 200;
    l.refusalsToBlock = 5;
    l.refusalWindowMs = 5000;
    l.blockMs = 5000;
    l.closeDelayMs = 20;
    startWith(l);
    guests.open = true;
    Heartbeat heartbeat;

    // A flood of connections from several sources: each source gets its share, the rest are
    // refused, and the source that kept coming is blocked for a while.
    std::list<RawClient> flood;
    for (int i = 0; i < 200; ++i) {
        flood.emplace_back(QStringLiteral("127.0.0.%1").arg(2 + i % 4));
        flood.back().socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server->pagePort());
    }
    waitFor([&] {
        int settled = 0;
        for (RawClient& c : flood)
            settled += c.socket->state() == QAbstractSocket::ConnectedState || c.isClosed();
        return settled == 200;
    });
    // Slow peers on both ports: a page request never finished, a handshake never finished.
    RawClient slowPage(QStringLiteral("127.0.0.9")), slowLive(QStringLiteral("127.0.0.9"));
    ASSERT_TRUE(slowPage.connectTo(server->pagePort()));
    slowPage.write("GET / HT");
    ASSERT_TRUE(slowLive.connectTo(server->livePort()));
    slowLive.write("GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(waitFor([&] { return slowLive.isClosed(); }, 3000));

    // A client from 127.0.0.1 is still served.
    EXPECT_TRUE(request("GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));

    // Wrong-token hellos turned away by the owner get the source blocked after a few.
    guests.onMessage = [](const GuestMessage& m, GuestConnection* from) {
        if (std::holds_alternative<GuestMessage::Hello>(m.value))
            from->sendAndClose(HostMessage::turnedAway());
    };
    for (int i = 0; i < 5; ++i) {
        RawClient guesser(QStringLiteral("127.0.0.10"));
        if (!guesser.handshake(server->livePort(), origin())) break;
        guesser.text(R"({"type":"hello","token":"wrong000"})");
        EXPECT_EQ(guesser.nextText(), HostMessage::turnedAway().json());
    }
    RawClient blocked(QStringLiteral("127.0.0.10"));
    EXPECT_FALSE(blocked.handshake(server->livePort(), origin()));
    guests.onMessage = nullptr;

    // 64 KB of brackets and an oversized message: dropped or closed, never parsed deep.
    auto nester = join(QStringLiteral("127.0.0.11"));
    ASSERT_TRUE(waitFor([&] { return !server->connections().isEmpty(); }));
    server->connections().last()->guest = 99;
    nester->text(QByteArray(GuestMessage::maxBytes, '['));
    nester->text(QByteArray(GuestMessage::maxBytes + 1, '['));
    EXPECT_TRUE(waitFor([&] { return nester->isClosed() || guests.gone_.size() >= 1; }));

    // A guest that never reads while large messages go out: sends are skipped past the backlog,
    // then it is closed.
    auto sleeper = join(QStringLiteral("127.0.0.12"));
    sleeper->socket->setReadBufferSize(1);
    ASSERT_TRUE(waitFor([&] {
        return !server->connections().isEmpty() && server->connections().last()->peer().endsWith("12");
    }));
    GuestConnection* slow = server->connections().last();
    slow->guest = 100;
    const QByteArray still = HostMessage::screen(QString(100 * 1024, QLatin1Char('A'))).json();
    QPointer<GuestConnection> watch(slow);
    qint64 largestBacklog = 0;
    // A still every few milliseconds, as long as it takes, within a bound.
    QElapsedTimer pace;
    pace.start();
    waitFor(
        [&] {
            if (!watch || watch->isEnded()) return true;
            if (pace.elapsed() >= 5) {
                pace.restart();
                watch->send(still);
                largestBacklog = std::max(largestBacklog, watch->backlog());
            }
            return false;
        },
        3000);
    EXPECT_TRUE(!watch || watch->isEnded());
    EXPECT_LE(largestBacklog, server->limits().sendBacklog + still.size() + 64);

    EXPECT_TRUE(request("GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    // A stall (a blocking read on a slow peer) holds the loop until the test ends, many seconds; a
    // busy machine under the sanitizers has held it for over a second (the gap is about 0.1 s alone).
    EXPECT_LT(heartbeat.longestGapMs(), 2500);
}

TEST_F(StageServerTest, ExcessMessagesAreDroppedAndAPersistentOverrunnerClosed)
{
    server.reset();
    StageServer::Limits l;
    l.pointersPerSecond = 1;
    l.pointerBurst = 20;
    l.messagesPerSecond = 1;
    l.messageBurst = 5;
    l.overrunsToClose = 100;
    startWith(l);
    auto c = join();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == 1; }));
    server->connections().first()->guest = 1;
    for (int i = 0; i < 60; ++i)
        c->text(R"({"type":"pointer","at":[0.5,0.5]})");
    for (int i = 0; i < 10; ++i)
        c->text(R"({"type":"undo"})");
    // The pong comes back once everything before the ping was handled.
    c->frame(0x9, "sync");
    const auto pong = c->next();
    ASSERT_TRUE(pong && pong->opcode == 0xA);
    QCoreApplication::processEvents();
    EXPECT_TRUE(guests.gone_.isEmpty());
    // The burst allowances, give or take what a second refills.
    EXPECT_GE(guests.messages.size(), 20 + 4);
    EXPECT_LE(guests.messages.size(), 21 + 5);
    for (int i = 0; i < 120; ++i)
        c->text(R"({"type":"pointer","at":[0.5,0.5]})");
    EXPECT_TRUE(waitFor([&] { return guests.gone_.size() == 1; }));
}

TEST(InterfaceAddress, ReadsTheSystemsInterfacesAndDefaultRoute)
{
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "docker0\t00000000\t010011AC\t0003\t0\t0\t900\t00000000\t0\t0\t0\n"
        "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "eth9\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n";
    EXPECT_EQ(InterfaceAddress::defaultRouteInterface(table), QStringLiteral("wlp2s0"));
    EXPECT_EQ(InterfaceAddress::defaultRouteInterface(QByteArray("garbage\n\n1 2 3")), QString());
    // Every machine has loopback, and it is never chosen.
    const auto all = InterfaceAddress::candidates();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const AddressChoice::Candidate& c) {
        return c.loopback && c.address == QLatin1String("127.0.0.1");
    }));
    EXPECT_NE(InterfaceAddress().address(), std::optional<QString>(QStringLiteral("127.0.0.1")));
}

namespace {
// The object literal a page's script assigns to `name`, read as JSON.
QJsonObject table(const QByteArray& page, const QByteArray& name)
{
    const QByteArray start = "const " + name + " = ";
    const qsizetype at = page.indexOf(start);
    if (at < 0) return {};
    const qsizetype end = page.indexOf("};", at);
    return QJsonDocument::fromJson(page.mid(at + start.size(), end + 1 - at - start.size())).object();
}
} // namespace

TEST(StagePages, TablesAreFilledAsJson)
{
    const QByteArray guest = GuestPage::html();
    EXPECT_FALSE(guest.contains("/*STAMPS*/"));
    const QJsonObject stamps = table(guest, "STAMPS");
    ASSERT_EQ(stamps.size(), 24);
    EXPECT_EQ(stamps.value("thumbs-up").toString(), QString::fromUcs4(U"\U0001F44D"));
    EXPECT_EQ(stamps.value("n9").toString(), QStringLiteral("\u2468"));
    EXPECT_EQ(stamps.value("question").toString(), QStringLiteral("?"));
    EXPECT_EQ(stamps.value("remember").toString(), QStringLiteral("Remember this"));

    const QByteArray remote = RemotePage::html();
    const QJsonObject labels = table(remote, "LABELS"), icons = table(remote, "ICONS");
    ASSERT_EQ(labels.size(), 14);
    ASSERT_EQ(icons.size(), 14);
    EXPECT_EQ(labels.value("line").toString(), QStringLiteral("Line and Shapes"));
    EXPECT_EQ(icons.value("pin").toString(), QString::fromUcs4(U"\U0001F4CC"));
    EXPECT_EQ(icons.value("close").toString(), QStringLiteral("\u2715"));
    // The page's own texts, served in this system's words.
    EXPECT_TRUE(remote.contains("\"This code has ended. Scan the new one on the computer.\""));
    EXPECT_TRUE(remote.contains("\"Stepping in: draw on the computer, then Resume.\""));
    EXPECT_FALSE(remote.contains("Mac"));

    // Peer text only ever reaches the page as text, and nothing is fetched from elsewhere.
    for (const QByteArray& page : {guest, remote}) {
        for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("})
            EXPECT_FALSE(page.contains(sink)) << sink;
        EXPECT_FALSE(page.contains("http:") || page.contains("https:") || page.contains("src="));
    }
}

// Address choice against the kernel's own interface list, each case in a network namespace of
// its own made of veth pairs: the test binary runs itself inside and prints what it found.
TEST(InterfaceAddress, ChoosesAmongRealInterfacesInANamespace)
{
    if (qEnvironmentVariableIsSet("KW_NETNS_CHILD")) {
        const auto all = InterfaceAddress::candidates();
        QStringList order;
        for (const auto& c : all)
            order << c.interface;
        printf("order=%s\naddress=%s\n", qPrintable(order.join(',')),
               qPrintable(InterfaceAddress().address().value_or(QStringLiteral("none"))));
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "this machine allows no new network namespace";
    const auto pair = [](const char* a, const char* addrA, const char* b, const char* addrB) {
        QString s = QStringLiteral("ip link add %1 type veth peer name %2 && ").arg(a, b);
        if (*addrA) s += QStringLiteral("ip addr add %1/24 dev %2 && ").arg(addrA, a);
        if (*addrB) s += QStringLiteral("ip addr add %1/24 dev %2 && ").arg(addrB, b);
        return s + QStringLiteral("ip link set %1 up && ip link set %2 up && ").arg(a, b);
    };
    struct Case {
        const char* what;
        QString setup;
        const char* address;
    };
    const Case cases[] = {
        {"en1 listed before en0", pair("en0", "192.168.1.4", "en1", "10.0.0.5"), "192.168.1.4"},
        {"wl* only", pair("wlan0", "10.1.1.2", "vethx", ""), "10.1.1.2"},
        {"docker-like only", pair("docker0", "172.17.0.1", "veth0", ""), "172.17.0.1"},
        {"link-local only", pair("en0", "169.254.3.4", "en1", ""), "none"},
        {"loopback only", QString(), "none"},
    };
    // All at once: each child is a start of this binary.
    std::vector<std::unique_ptr<QProcess>> children;
    for (const Case& c : cases) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KW_NETNS_CHILD"), QStringLiteral("1"));
        child->setProcessEnvironment(env);
        child->start(
            QStringLiteral("unshare"),
            {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("ip link set lo up && %1exec \"$0\" --gtest_filter=%2")
                 .arg(c.setup, QStringLiteral("InterfaceAddress.ChoosesAmongRealInterfacesInANamespace")),
             QCoreApplication::applicationFilePath()});
        children.push_back(std::move(child));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const Case& c = cases[i];
        QProcess& child = *children[i];
        ASSERT_TRUE(child.waitForFinished(10000)) << c.what;
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("address=%1\n").arg(QLatin1String(c.address))))
            << c.what << "\n"
            << out.toStdString() << child.readAllStandardError().toStdString();
        if (QByteArray(c.what).startsWith("en1")) {
            EXPECT_TRUE(out.contains(QStringLiteral("order=lo,en1,en0"))) << out.toStdString();
        }
    }
}

// A phone that reloads its page joins again each time: every ended connection gives its place
// back, whichever side ended it and however.
TEST_F(StageServerTest, ConnectionsThatEndedFreeTheirPlaceForTheSameSource)
{
    const int rounds = 3 * server->limits().connectionsPerSource;
    for (int i = 0; i < rounds; ++i) {
        RawClient c;
        ASSERT_TRUE(c.handshake(server->livePort(), origin())) << "round " << i;
        ASSERT_TRUE(waitFor([&] { return server->connections().size() == 1; })) << "round " << i;
        GuestConnection* connection = server->connections().first();
        connection->guest = i;
        switch (i % 3) {
        case 0: // the page closes
            c.frame(0x8, QByteArray("\x03\xe8", 2));
            break;
        case 1: // the page goes without a word
            c.socket->abort();
            break;
        case 2: // the server ends it
            connection->close();
            break;
        }
        ASSERT_TRUE(waitFor([&] { return server->connections().isEmpty(); })) << "round " << i;
        // What the event loop of the app does between events: objects that asked to go, go (the
        // connection, then the socket it carried).
        for (int k = 0; k < 3; ++k)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(request("GET / HTTP/1.1\r\n\r\n"), expectedAnswer("200 OK", GuestPage::html()))
            << "round " << i;
    }
}
