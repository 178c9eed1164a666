/*
 * Talks to a search app over a Unix socket and checks how each kind of answer is told apart. A
 * fake server on its own thread accepts one connection, records the request line and sends a fixed
 * reply, while the test thread runs the client with a time limit. The outcome is one of three:
 * hits, nobody running, or no usable answer. Each test gets a fresh folder, and within a test the
 * socket file must be removed before another server can bind to the same path.
 */
#include "Platform/Linux/UnixSearchApp.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace RavelookLink;

// A one-connection stand-in for Ravelook: reads the request line, writes `reply`, and closes
// unless told to hang on.
class FakeServer {
public:
    // Binding and listening happen here and not in the thread, so a client may connect as soon as
    // the constructor returns.
    FakeServer(const QString& path, QByteArray reply, bool hang = false, bool listen = true)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toUtf8();
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The socket file then exists with nobody behind it, and a connection to it is refused.
        if (!listen) return;
        ::listen(fd, 1);
        thread = std::thread([this, reply = std::move(reply), hang] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char ch = 0;
            // Reads byte by byte up to the line break, which is not stored. The thread fills
            // `request` without a lock, so it may be read only after a join.
            while (::read(c, &ch, 1) == 1 && ch != '\n')
                request += ch;
            if (!reply.isEmpty()) (void)::write(c, reply.constData(), size_t(reply.size()));
            // Keeps the connection open, so the client sees no end of the reply and has to rely on
            // its time limit.
            while (hang && !stop.load())
                QThread::msleep(10);
            ::close(c);
        });
    }
    ~FakeServer()
    {
        // The order matters: the flag ends a hanging reply, the shutdown wakes a thread still
        // waiting in accept() when no client came, and the socket is closed after the join because
        // the thread uses it.
        stop = true;
        ::shutdown(fd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        ::close(fd);
    }

    int fd = -1;
    std::thread thread;
    std::atomic<bool> stop = false;
    QByteArray request;
};

class UnixSearchAppTest : public ::testing::Test {
protected:
    QString path() const { return dir.path() + QStringLiteral("/rl.sock"); }
    // Short names, because the whole path has to fit in a socket address, 108 bytes on Linux.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/rl-XXXXXX")};
};

TEST_F(UnixSearchAppTest, shouldReadTheHitsOfAnAnswer)
{
    FakeServer server(path(), "#count\t120\t3.5\n/home/u/a.txt\n/home/u/Docs\tfolder\n");
    UnixSearchApp app(path());
    // The count line gives the total 120 and the 3.5; a tab and "folder" after a path set that
    // hit's flag.
    EXPECT_EQ(app.search(QStringLiteral("a/b"), 12, false, 1.5),
              Outcome(Found{{{"/home/u/a.txt", false}, {"/home/u/Docs", true}}, 120, 3.5}));
    server.thread.join();
    // The expected request ends in the line break that the server drops, hence chopped(1).
    EXPECT_EQ(server.request, request(QStringLiteral("a/b"), 12, false).chopped(1));
}

TEST_F(UnixSearchAppTest, shouldTellNobodyThereFromNoAnswer)
{
    EXPECT_EQ(UnixSearchApp(path()).search(QStringLiteral("x"), 1, false, 0.3), Outcome(NotRunning{}));
    {
        // A socket file left behind: nobody listens.
        FakeServer stale(path(), {}, false, false);
        EXPECT_EQ(UnixSearchApp(path()).search(QStringLiteral("x"), 1, false, 0.3), Outcome(NotRunning{}));
    }
    ::unlink(path().toUtf8().constData());
    {
        FakeServer silent(path(), {}, true);
        EXPECT_EQ(UnixSearchApp(path()).search(QStringLiteral("x"), 1, false, 0.3), Outcome(NoAnswer{}));
    }
    ::unlink(path().toUtf8().constData());
    {
        // A count, then the connection kept open: what arrived is read after the time limit.
        FakeServer slow(path(), "#count\t5\n", true);
        // With no third field in the count line the last value is 0.
        EXPECT_EQ(UnixSearchApp(path()).search(QStringLiteral("x"), 1, false, 0.3), Outcome(Found{{}, 5, 0}));
    }
}

TEST_F(UnixSearchAppTest, shouldRefuseAPathTooLongForASocketAddress)
{
    // The 120 characters of the file name alone exceed the address limit, yet they are a valid
    // file name.
    const QString deep = dir.path() + u'/' + QString(120, u'd');
    EXPECT_EQ(UnixSearchApp(deep).search(QStringLiteral("x"), 1, false, 0.3), Outcome(NotRunning{}));
    ASSERT_TRUE(QDir().mkpath(deep.left(deep.lastIndexOf(u'/'))));
    QFile f(deep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A plain file is no socket of ours.
    EXPECT_EQ(UnixSearchApp(deep).search(QStringLiteral("x"), 1, false, 0.3), Outcome(NoAnswer{}));
}

TEST_F(UnixSearchAppTest, shouldNotAskASocketOfAnotherUser)
{
    if (::getuid() != 0) GTEST_SKIP() << "giving a socket to another user needs root";
    FakeServer server(path(), "#count\t1\n/etc/shadow\n");
    ASSERT_EQ(::chown(path().toUtf8().constData(), 65534, 65534), 0);
    // Root may connect whatever the socket's owner, so the refusal has to come from a check of who
    // owns it.
    EXPECT_EQ(UnixSearchApp(path()).search(QStringLiteral("x"), 1, false, 0.5), Outcome(NoAnswer{}));
}

// Each line takes 109 bytes: 8 for the folder, 100 for the name and the line break. Four
// mebibytes, 4194304 bytes, hold about 38,479 of them, inside the bounds below, while the full six
// would give over 57,000. The last path must be whole, 8 + 100 = 108 characters, so a line cut at
// the limit is dropped.
TEST_F(UnixSearchAppTest, shouldCutAReplyAtFourMebibytes)
{
    QByteArray reply = "#count\t999999\n";
    while (reply.size() < 6 * 1024 * 1024)
        reply += "/home/u/" + QByteArray(100, 'f') + '\n';
    FakeServer server(path(), reply, true);
    const auto outcome = UnixSearchApp(path()).search(QStringLiteral("f"), 1, false, 3);
    ASSERT_TRUE(std::holds_alternative<Found>(outcome));
    const auto& hits = std::get<Found>(outcome).hits;
    EXPECT_GT(hits.size(), 30000u);
    EXPECT_LT(hits.size(), 45000u);
    EXPECT_EQ(hits.back().path.size(), 108);
}
} // namespace
