/*
 * Drives the HTTP client against loopback servers set up by the tests themselves and checks what
 * comes back. In the fixture tests, serve() starts a server and gives its address, run() sends one
 * request and waits for its completion, and the test then compares the Response with the requests
 * the server recorded. Because m_server is empty until serve() is called, a test must call it
 * before reading that record. The two tests at the end work without the fixture and cover the
 * loading of the engine module and the answers given when there is no engine.
 */
#include "Platform/HttpClient.h"

#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/LazyHttpClient.h"
#include "tests/Kettlewing/Feedback/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {
using Response = HttpClient::Response;
using Redirects = HttpClient::Redirects;

// What came back for one request: every answer, in order, and on which thread.
struct Answers {
    QList<Response> responses;
    bool offMainThread = false;
};

// The completion holds its own share of `answers`, so an answer that arrives after the test has
// moved on still writes to a live object.
HttpClient::Completion collect(const std::shared_ptr<Answers>& answers)
{
    return [answers](const Response& r) {
        // Once set, the flag stays set, so one answer on a wrong thread is still seen after later
        // ones on the right thread.
        answers->offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        answers->responses << r;
    };
}

// Lets a late second answer show up before the test counts them.
void settle()
{
    // The condition can't become true, so waitFor uses up its whole limit instead of returning
    // early.
    waitFor([] { return false; }, 100);
}

class HttpEngine : public ::testing::Test {
protected:
    // Serves with `handler` on 127.0.0.1; the address of `path` there.
    QUrl serve(LoopbackServer::Handler handler, const QString& path = QStringLiteral("/"))
    {
        // Assigning destroys the server of an earlier call, so a test that serves in a loop starts
        // each round with an empty request record. URLs from earlier rounds are of no use after
        // this.
        m_server = std::make_unique<LoopbackServer>(std::move(handler));
        EXPECT_TRUE(m_server->listen());
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path));
    }

    // Sends the request (a POST with `body` when given) and waits for its one answer.
    Response run(const HttpClient::Request& request, const std::optional<QByteArray>& body = std::nullopt)
    {
        // Shared with the completion rather than kept on the stack, because a request that
        // outlasts the wait below would otherwise write into a dead frame.
        auto answers = std::make_shared<Answers>();
        if (body)
            m_client.post(request, *body, collect(answers));
        else
            m_client.get(request, collect(answers));
        // EXPECT rather than ASSERT here: the ASSERT macros return without a value, which a
        // function returning a Response can't do. After a timeout the code therefore runs on.
        EXPECT_TRUE(waitFor([&] { return !answers->responses.isEmpty(); }));
        settle();
        EXPECT_EQ(answers->responses.size(), 1) << "one answer per request";
        EXPECT_FALSE(answers->offMainThread);
        // value(0) gives a default Response when the list is empty, where an index would be out of
        // range. A request without an answer thus shows up as failed expectations and not as a
        // crash.
        return answers->responses.value(0);
    }

    static HttpClient::Request at(const QUrl& url)
    {
        HttpClient::Request r;
        r.url = url;
        return r;
    }
    // A request for a JSON body.
    static HttpClient::Request postingTo(const QUrl& url)
    {
        HttpClient::Request r = at(url);
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }

    // The engine module built beside this test, as it is beside the program.
    LazyHttpClient m_client;
    // Declared after m_client and so destroyed before it: the server goes first at the end of a
    // test.
    std::unique_ptr<LoopbackServer> m_server;
};
} // namespace

TEST_F(HttpEngine, aGetBringsBackTheStatusTheBodyAndTheAddress)
{
    const QUrl url = serve([](const auto&) { return LoopbackServer::Reply{200, "the feed"}; }, "/feed.json");
    auto request = at(url);
    request.headers = {{"Accept", "application/json"}};
    const Response r = run(request);
    EXPECT_TRUE(r.ok()) << r.failure.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "the feed");
    EXPECT_EQ(r.url, url);
    // ASSERT, because the lines below index into the list and must not run when it is empty.
    ASSERT_EQ(m_server->requests().size(), 1);
    EXPECT_EQ(m_server->requests()[0].method, "GET");
    EXPECT_EQ(m_server->requests()[0].path, "/feed.json");
    // Sent as "Accept" but looked up in lower case, as are the other recorded headers in these
    // tests.
    EXPECT_EQ(m_server->requests()[0].headers.value("accept"), "application/json");
}

TEST_F(HttpEngine, aPostSendsTheBodyAndTheHeadersAsGiven)
{
    const QUrl url = serve([](const auto&) { return LoopbackServer::Reply{201, R"({"id":"x"})"}; }, "/in");
    auto request = at(url);
    const QByteArray host = "localhost:" + QByteArray::number(m_server->port());
    // The User-Agent holds the two UTF-8 bytes of a u with umlaut, to show that bytes beyond ASCII
    // arrive unchanged.
    request.headers = {{"Host", host},
                       {"Content-Type", "application/json"},
                       {"User-Agent", "Kettlewing/1.0 (Debian \xC3\xBC)"},
                       {"X-Kettlewing-Key", "k-1"}};
    const QByteArray body = R"({"title":"It broke"})";
    const Response r = run(request, body);
    EXPECT_TRUE(r.ok()) << r.failure.toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"id":"x"})");
    ASSERT_EQ(m_server->requests().size(), 1);
    const auto& seen = m_server->requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/in");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.headers.value("host"), host) << "the given Host replaces the address's";
    EXPECT_EQ(seen.headers.value("content-type"), "application/json");
    EXPECT_EQ(seen.headers.value("user-agent"), "Kettlewing/1.0 (Debian \xC3\xBC)");
    EXPECT_EQ(seen.headers.value("x-kettlewing-key"), "k-1");
}

TEST_F(HttpEngine, anErrorStatusFailsWithTheStatusAndBodyKept)
{
    struct Case {
        int status;
        QByteArray body;
        bool ok;
    };
    // Of these statuses just 204 counts as ok. The others fail, yet status and body stay in the
    // Response, so a caller can still read an error text such as the JSON sent with 413.
    const Case cases[] = {
        {204, "", true},  {404, "<html>gone</html>", false},   {413, R"({"error":"Too large"})", false},
        {500, "", false}, {503, R"({"error":"Busy"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QUrl url = serve([&](const auto&) { return LoopbackServer::Reply{c.status, c.body}; });
        // Both methods go to the same server, so GET and POST are held to the same rule for each
        // status.
        for (const bool post : {false, true}) {
            const Response r = post ? run(postingTo(url), QByteArray("{}")) : run(at(url));
            EXPECT_EQ(r.ok(), c.ok) << r.failure.toStdString();
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST_F(HttpEngine, aRefusedConnectionFailsWithoutAStatus)
{
    QUrl url;
    {
        // Listens just long enough to be given a port, then closes at the end of the block. The
        // URL then points to a port that was free a moment ago and has no listener, which a fixed
        // number couldn't promise.
        LoopbackServer closed([](const auto&) { return LoopbackServer::Reply{}; });
        ASSERT_TRUE(closed.listen());
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/feedback").arg(closed.port()));
    }
    for (const bool post : {false, true}) {
        const Response r = post ? run(postingTo(url), QByteArray("{}")) : run(at(url));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.failure.isEmpty());
        // Without an HTTP answer the status is an empty optional, not zero. This is how a caller
        // tells a failed connection from a server that answered with an error.
        EXPECT_FALSE(r.status.has_value());
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(HttpEngine, aRedirectIsHandedBackOrFollowedAsAsked)
{
    // The handler captures this by reference because the redirect address contains the port, which
    // isn't known until serve() returns. It must be filled in before the first request goes out.
    QByteArray target;
    const QUrl url = serve(
        [&](const LoopbackServer::Request& r) {
            if (r.path == "/old") return LoopbackServer::Reply{302, "", false, target};
            return LoopbackServer::Reply{200, "moved here"};
        },
        "/old");
    target = "http://127.0.0.1:" + QByteArray::number(m_server->port()) + "/new";

    auto request = at(url);
    // With redirects off, the 302 is itself the answer and counts as ok, with the URL still that
    // of /old.
    request.redirects = Redirects::none;
    Response r = run(request);
    EXPECT_TRUE(r.ok()) << r.failure.toStdString();
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.url, url);
    EXPECT_EQ(m_server->requests().size(), 1) << "not followed";

    request.redirects = Redirects::noLessSafe;
    r = run(request);
    EXPECT_TRUE(r.ok()) << r.failure.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "moved here");
    EXPECT_EQ(r.url, QUrl(QString::fromLatin1(target))) << "the address the answer came from";
    // One request from the first run plus two from the second, /old again and then /new, make
    // three. Index 2 is therefore the followed one.
    ASSERT_EQ(m_server->requests().size(), 3);
    EXPECT_EQ(m_server->requests()[2].path, "/new");
}

TEST_F(HttpEngine, aBodyOverTheLimitIsGivenUp)
{
    struct Case {
        const char* name;
        qsizetype size;
        bool ok;
    };
    // Under the limit, at it, just over it (it comes whole) and far over it (it streams in).
    const Case cases[] = {{"under", 100, true},
                          {"atTheLimit", 8000, true},
                          {"justOver", 8001, false},
                          {"farOver", 4 << 20, false}};
    // The limit itself is allowed: 8000 bytes pass and 8001 fail. The largest case, 4 << 20, is
    // 4194304 bytes, more than 500 times the limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = serve([&](const auto&) {
            return LoopbackServer::Reply{200, QByteArray(c.size, 'x')};
        });
        auto request = at(url);
        request.maxBodySize = 8000;
        const Response r = run(request);
        EXPECT_EQ(r.ok(), c.ok) << r.failure.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.body, QByteArray(c.size, 'x'));
        } else {
            EXPECT_EQ(r.failure, "the answer is larger than 8000 bytes");
            // A refused body is dropped whole, so a caller can't mistake its first part for the
            // full answer.
            EXPECT_TRUE(r.body.isEmpty());
        }
    }
}

TEST_F(HttpEngine, aServerThatGoesQuietIsGivenUpAfterTheStallTimeout)
{
    // The `true` makes the server hold the reply: it takes the request and stays silent until
    // release().
    const QUrl url = serve([](const auto&) { return LoopbackServer::Reply{200, "late", true}; });
    auto request = at(url);
    request.stallTimeoutMs = 200;
    const Response r = run(request);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.failure.isEmpty());
    EXPECT_FALSE(r.status.has_value());
    // Shows that the request did reach the server, so the failure comes from the silence and not
    // from a connection that was never made.
    EXPECT_EQ(m_server->held(), 1);
    m_server->release();
}

TEST_F(HttpEngine, aCertificateNobodyVouchesForIsRefusedAndTheNameItMustCarryIsTheOneGiven)
{
    const QString dir = QString::fromStdString(TestEnvironment::freshFolder("tls"));
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                   "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    if (!openssl.waitForStarted()) KW_UNAVAILABLE() << "openssl is not installed";
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile cert(dir + "/cert.pem"), key(dir + "/key.pem");
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));

    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{201, "{}"}; });
    // The key type given here has to agree with the `-newkey ec` above, or the key file would not
    // be read.
    server.useTls(QSslCertificate(&cert), QSslKey(&key, QSsl::Ec));
    ASSERT_TRUE(server.listen());
    auto request = postingTo(QUrl(QStringLiteral("https://127.0.0.1:%1/feedback").arg(server.port())));
    // The certificate names localhost only: reached on 127.0.0.1 it is refused for its name too,
    // unless the request says which name it must carry.
    for (const QString& name : {QStringLiteral("localhost"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        request.tlsPeerName = name;
        const Response r = run(request, QByteArray("{}"));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.status.has_value());
        EXPECT_EQ(r.failure.contains(QLatin1String("host name")), name.isEmpty()) << r.failure.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is sent to a server nobody vouches for";
}

TEST_F(HttpEngine, droppingTheServiceDropsItsRequestsUnanswered)
{
    const QUrl url = serve([](const auto&) { return LoopbackServer::Reply{200, "late", true}; });
    auto answers = std::make_shared<Answers>();
    {
        // A client of its own inside a block, so that it can be destroyed while its request is
        // under way; the fixture's client lives until the test ends.
        LazyHttpClient client;
        client.get(at(url), collect(answers));
        // Without this wait the client could be gone before the request left, and the test would
        // say nothing about one in flight.
        ASSERT_TRUE(waitFor([&] { return m_server->held() == 1; }));
    }
    // Released after the client is gone, so the reply has every chance to come through wrongly
    // before the count below.
    m_server->release();
    settle();
    EXPECT_TRUE(answers->responses.isEmpty());
}

TEST(LazyHttpClient, theEngineModuleIsLoadedAtTheFirstRequestAndNotBefore)
{
    const auto module = EngineModule::besideProgram(LazyHttpClient::moduleName);
    const auto loaded = [&] {
        // RTLD_NOLOAD gives a handle just when the library is already in the process and doesn't
        // load it. Such a handle still adds a reference, which dlclose gives back so that asking
        // leaves no trace.
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    // Each case runs in a process of its own under CTest; run together, an earlier case may
    // have loaded it already.
    const bool before = loaded();
    LazyHttpClient client;
    EXPECT_EQ(loaded(), before) << "made without loading anything";
    auto answers = std::make_shared<Answers>();
    HttpClient::Request request;
    // No server is needed here: a refused connection will do, since any outcome other than the
    // unavailable text shows that the engine took the request.
    request.url = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    client.get(request, collect(answers));
    // Checked right after get(), before waiting for the answer: the module is loaded within the
    // call itself.
    EXPECT_TRUE(loaded());
    ASSERT_TRUE(waitFor([&] { return !answers->responses.isEmpty(); }));
    EXPECT_NE(answers->responses[0].failure, HttpClient::unavailableText()) << "the engine answered";
}

TEST(LazyHttpClient, withoutTheModuleEveryRequestFailsLaterInWords)
{
    struct Case {
        const char* name;
        std::shared_ptr<HttpClient> client;
    };
    // A module that can't be loaded and a client with no engine at all must look the same to the
    // caller.
    const Case cases[] = {
        {"moduleMissing", std::make_shared<LazyHttpClient>("/nonexistent/libKettlewingHttpEngine.so")},
        {"nothingInstalled", HttpClient::unavailable()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient::Request request;
        request.url = QUrl(QStringLiteral("https://example.test/feed.json"));
        auto answers = std::make_shared<Answers>();
        c.client->get(request, collect(answers));
        c.client->post(request, "{}", collect(answers));
        // No completion may run inside get() or post(), so a caller can finish its own set-up
        // after the call without being interrupted by the answer.
        EXPECT_TRUE(answers->responses.isEmpty()) << "answered later, as a request would be";
        ASSERT_TRUE(waitFor([&] { return answers->responses.size() == 2; }));
        // Two answers are due, one for the get and one for the post; the pause lets a surplus
        // third one appear before they are counted again.
        settle();
        ASSERT_EQ(answers->responses.size(), 2);
        for (const Response& r : answers->responses) {
            EXPECT_EQ(r.failure, HttpClient::unavailableText());
            EXPECT_FALSE(r.status.has_value());
            EXPECT_EQ(r.url, request.url);
        }
        EXPECT_FALSE(answers->offMainThread);
    }
}
