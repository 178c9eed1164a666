/*
 * Checks what becomes of a feedback report: delivered, refused, or kept as a file in the outbox
 * for a later run. Reports that go out travel through the real network client to a loopback
 * server, except in the last test, which swaps in a fake client to look at the request itself.
 * Tests then compare the outcome, the requests the server saw and the files left behind. The
 * outbox folder and the endpoint override are static settings of the sender, so the fixture sets
 * them for each test. The endpoint comes from the `FeedbackURL` default, and without it a report
 * goes straight to the outbox.
 */
#include "Kettlewing/Feedback/FeedbackSender.h"

#include "KettlewingKit/Feedback/Outbox.h"
#include "Platform/Fake/FakeHttpClient.h"
#include "Platform/Fake/FakeSystemSnapshot.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyHttpClient.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Feedback/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;
using Kind = FeedbackSender::Outcome::Kind;

// Each call takes a new id, so reports with the same title still get files of their own; the fixed
// creation time keeps the other fields repeatable.
FeedbackPayload report(const QString& title = QStringLiteral("It broke"))
{
    FeedbackPayload p;
    p.id = newReportId();
    p.title = title;
    p.description = QStringLiteral("Steps: none.");
    p.app = {"Kettlewing", "1.0", "0", ""};
    p.createdAt = QStringLiteral("2026-12-16T14:05:09Z");
    return p;
}

class FeedbackSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::install<Defaults>(m_defaults);
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        // The real network engine, from beside the test as beside the program.
        Platform::install<HttpClient>(std::make_shared<LazyHttpClient>());
        SystemFacts facts;
        facts.prettyName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        Platform::install<SystemSnapshot>(std::make_shared<FakeSystemSnapshot>(facts));
        // Only named, not created: tests check which folders the sender makes, with what modes,
        // and that a delivered report makes none.
        m_outbox = fs::path(TestEnvironment::freshFolder("outbox")) / "Kettlewing" / "outbox";
        FeedbackSender::setOutbox(m_outbox);
        FeedbackSender::setEndpointOverride(std::nullopt);
    }
    void TearDown() override
    {
        FeedbackSender::setEndpointOverride(std::nullopt);
        Platform::reset();
    }

    // Serves with `handler`; the sender's endpoint points at it.
    LoopbackServer& serve(LoopbackServer::Handler handler, const QString& path = QStringLiteral("/feedback"))
    {
        // Replaces any earlier server together with its recorded requests, so a reference from a
        // previous call must not be used after this.
        m_server = std::make_unique<LoopbackServer>(std::move(handler));
        EXPECT_TRUE(m_server->listen());
        m_defaults->setText("FeedbackURL",
                            QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path));
        return *m_server;
    }

    FeedbackSender::Outcome sendAndWait(const FeedbackPayload& p)
    {
        std::optional<FeedbackSender::Outcome> outcome;
        FeedbackSender::send(p, [&](FeedbackSender::Outcome o) { outcome = o; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 30000));
        // A send that gives no answer in time yields a readable outcome here, so the caller's
        // comparisons fail with its text instead of reading an empty optional.
        return outcome.value_or(FeedbackSender::Outcome{Kind::notSaved, QStringLiteral("no outcome")});
    }

    fs::path fileOf(const FeedbackPayload& p) const { return m_outbox / (p.id.toStdString() + ".json"); }

    // A waiting report named `name`, `age` seconds old.
    void waiting(const std::string& name, int age, const QByteArray& bytes = "{}")
    {
        fs::create_directories(m_outbox);
        std::ofstream(m_outbox / name, std::ios::binary) << bytes.toStdString();
        // The stream is a temporary, closed at the end of the statement above. The age is set
        // after that, as the write would otherwise replace it with the current time.
        fs::last_write_time(m_outbox / name, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }

    // A waiting report of `title`, `age` seconds old, named as the sender names it; its file name.
    std::string waitingReport(int age, const QString& title)
    {
        const FeedbackPayload p = report(title);
        const std::string name = p.id.toStdString() + ".json";
        waiting(name, age, p.encode());
        return name;
    }

    bool flushAndWait()
    {
        bool done = false;
        FeedbackSender::flushOutbox([&] { done = true; });
        return waitFor([&] { return done; }, 30000);
    }

    std::shared_ptr<MemoryDefaults> m_defaults = std::make_shared<MemoryDefaults>();
    std::unique_ptr<LoopbackServer> m_server;
    fs::path m_outbox;
};
} // namespace

TEST_F(FeedbackSenderTest, withoutAnEndpointTheReportWaitsAtOnce)
{
    const auto p = report();
    std::optional<FeedbackSender::Outcome> outcome;
    // No waiting here: the callback has to run inside `send`, before the event loop gets a turn.
    FeedbackSender::send(p, [&](FeedbackSender::Outcome o) { outcome = o; });
    ASSERT_TRUE(outcome) << "called before send returns";
    EXPECT_EQ(outcome->kind, Kind::queued);
    EXPECT_EQ(outcome->text, "Feedback isn't connected to the website yet.");
    struct stat st {};
    ASSERT_EQ(::stat(m_outbox.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Outbox::read(fileOf(p)), p.encode());
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);

    bool done = false;
    // With no endpoint a run also ends inside the call, and it leaves the report where it is.
    FeedbackSender::flushOutbox([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
}

TEST_F(FeedbackSenderTest, queueMakesOwnerOnlyFoldersAndFilesAndReplacesByIdOnly)
{
    const QString id = newReportId();
    EXPECT_EQ(FeedbackSender::queue("{\"a\":1}", id), "");
    struct stat st {};
    ASSERT_EQ(::stat(m_outbox.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const fs::path file = m_outbox / (id.toStdString() + ".json");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same id names the same file, so the second call overwrites the first and the count stays
    // at one.
    EXPECT_EQ(FeedbackSender::queue("{\"a\":2}", id), "");
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
    EXPECT_EQ(Outbox::read(file), QByteArray("{\"a\":2}"));
    // Joined to the folder unchecked, this id would write `escape.json` one level above the
    // outbox, which is where the next check looks.
    EXPECT_EQ(FeedbackSender::queue("x", "../escape"), "Couldn't save the report (its id isn't valid).");
    EXPECT_FALSE(fs::exists(m_outbox.parent_path() / "escape.json"));
}

TEST_F(FeedbackSenderTest, theRequestCarriesTheReportAndItsHeaders)
{
    auto& server = serve([](const auto&) {
        // With both in the reply the ticket becomes the outcome's text; the first case of the
        // table below shows the id taken when there is no ticket.
        return LoopbackServer::Reply{201, R"({"ticket":"T-1","id":"x"})"};
    });
    m_defaults->setText("FeedbackKey", QStringLiteral(" k-1 "));
    const auto p = report(QStringLiteral("Zoom \u00FCber alles"));
    const auto outcome = sendAndWait(p);
    EXPECT_EQ(outcome.kind, Kind::sent);
    EXPECT_EQ(outcome.text, "T-1");
    ASSERT_EQ(server.requests().size(), 1);
    const auto& r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/feedback");
    EXPECT_EQ(r.body, p.encode());
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    EXPECT_EQ(r.headers.value("accept"), "application/json");
    EXPECT_EQ(r.headers.value("user-agent"),
              "Kettlewing/" + FeedbackSettings::version().toUtf8() + " (Debian GNU/Linux 12 (bookworm))");
    EXPECT_EQ(r.headers.value("x-kettlewing-key"), "k-1") << "the server trims; we send it as set";
    // This delivery leaves no trace in the outbox: not even its folder is made.
    EXPECT_FALSE(fs::exists(m_outbox));

    m_defaults->remove("FeedbackKey");
    sendAndWait(report());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().last().headers.contains("x-kettlewing-key"));
}

TEST_F(FeedbackSenderTest, repliesDecideBetweenSentRejectedAndQueued)
{
    struct Case {
        int status;
        QByteArray body;
        Kind kind;
        // No text at all differs from an empty one: the 204 reply has neither ticket nor id, so
        // its outcome has nothing to show.
        std::optional<QString> text;
        bool kept;
    };
    // The status picks the kind: 200 and 204 are sent, 413 and 422 are final refusals, and 503,
    // 404 and 302 keep the report for later. An `error` in the body becomes the text; without one,
    // as with the empty 422 or the HTML 404, a general sentence names the status.
    const std::vector<Case> cases = {
        {200, R"({"id":"x"})", Kind::sent, "x", false},
        {204, "", Kind::sent, std::nullopt, false},
        {413, R"({"error":"Too large"})", Kind::rejected, "Too large", false},
        {422, "", Kind::rejected, "The website rejected the report (HTTP 422).", false},
        {503, R"({"error":"Busy"})", Kind::queued, "Busy", true},
        {404, "<html>gone</html>", Kind::queued, "The website couldn't take it right now (HTTP 404).", true},
        {302, "", Kind::queued, "The website couldn't take it right now (HTTP 302).", true},
    };
    for (const auto& c : cases) {
        auto& server = serve([&](const auto&) { return LoopbackServer::Reply{c.status, c.body}; });
        const auto p = report();
        const auto outcome = sendAndWait(p);
        EXPECT_EQ(outcome.kind, c.kind) << c.status;
        EXPECT_EQ(outcome.text, c.text) << c.status;
        EXPECT_EQ(fs::exists(fileOf(p)), c.kept) << c.status;
        EXPECT_EQ(server.requests().size(), 1) << c.status << ": redirects are not followed";
        if (c.kept) {
            EXPECT_EQ(Outbox::read(fileOf(p)), p.encode());
        }
        // A kept report could otherwise go out after another case's delivery and add to that
        // server's count.
        fs::remove_all(m_outbox);
    }
}

TEST_F(FeedbackSenderTest, anUnreachableEndpointQueues)
{
    {
        // Takes a port and gives it up at the end of the block, so the endpoint is well formed but
        // has no listener.
        LoopbackServer closed([](const auto&) { return LoopbackServer::Reply{}; });
        ASSERT_TRUE(closed.listen());
        m_defaults->setText("FeedbackURL", QStringLiteral("http://127.0.0.1:%1/").arg(closed.port()));
    }
    const auto p = report();
    const auto outcome = sendAndWait(p);
    EXPECT_EQ(outcome.kind, Kind::queued);
    // The words in the brackets come from the network layer and can vary, so only the frame around
    // them is compared.
    EXPECT_TRUE(outcome.text->startsWith("Couldn't reach the website (")) << outcome.text->toStdString();
    EXPECT_TRUE(outcome.text->endsWith(")."));
    EXPECT_TRUE(fs::exists(fileOf(p)));
}

TEST_F(FeedbackSenderTest, localhostIsReachedOnTheLoopbackAddressByName)
{
    auto& server = serve([](const auto&) { return LoopbackServer::Reply{201, "{}"}; });
    m_defaults->setText("FeedbackURL", QStringLiteral("http://localhost:%1/in").arg(server.port()));
    EXPECT_EQ(sendAndWait(report()).kind, Kind::sent);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("host"),
              "localhost:" + QByteArray::number(server.port()));
}

TEST_F(FeedbackSenderTest, aReportTheOutboxCannotTakeIsNotShownAsSaved)
{
    fs::create_directories(m_outbox.parent_path());
    // A plain file where the folder should be makes saving fail, and the outcome then gives both
    // reasons: why it was not sent and why it was not saved.
    std::ofstream(m_outbox) << "not a folder";
    const auto outcome = sendAndWait(report());
    EXPECT_EQ(outcome.kind, Kind::notSaved);
    EXPECT_TRUE(
        outcome.text->startsWith("Feedback isn't connected to the website yet. Couldn't save the report"))
        << outcome.text->toStdString();
}

TEST_F(FeedbackSenderTest, aRunSendsOldestFirstAndStopsAtAFailureThatMayPass)
{
    // The newer one is written first, so a run in order of creation would start with `b`; `a` is
    // older by its file time alone.
    const std::string b = waitingReport(10, "b");
    const std::string a = waitingReport(20, "a");
    // Both of these are older than the reports and would go first if taken: one has another
    // extension, the other has it in capitals.
    waiting("notes.txt", 30);
    waiting(newReportId().toStdString() + ".JSON", 30);
    auto& server = serve([](const LoopbackServer::Request& r) {
        // Matches the compact JSON of the payload: `a` is accepted, while `b` gets the 500 that
        // ends the run and so stays.
        return LoopbackServer::Reply{r.body.contains("\"title\":\"a\"") ? 201 : 500, "{}"};
    });
    const auto aBytes = Outbox::read(m_outbox / a);
    ASSERT_TRUE(flushAndWait());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].body, aBytes);
    EXPECT_FALSE(fs::exists(m_outbox / a));
    EXPECT_TRUE(fs::exists(m_outbox / b));
    EXPECT_TRUE(fs::exists(m_outbox / "notes.txt"));
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
    EXPECT_FALSE(FeedbackSender::isFlushing());
}

TEST_F(FeedbackSenderTest, refusedReportsAreDroppedAndUnreadableOnesSkipped)
{
    const std::string a = waitingReport(30, "a");
    const std::string big = newReportId().toStdString() + ".json";
    // One byte over the limit, and between the two reports in age, so the delivery of `c` shows
    // that the run goes on past it, as it does past the 422 for `a`.
    waiting(big, 20, QByteArray(int(Outbox::fileLimit) + 1, ' '));
    const std::string c = waitingReport(10, "c");
    auto& server = serve([](const LoopbackServer::Request& r) {
        return LoopbackServer::Reply{r.body.contains("\"title\":\"a\"") ? 422 : 201, "{}"};
    });
    ASSERT_TRUE(flushAndWait());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(fs::exists(m_outbox / a));
    EXPECT_FALSE(fs::exists(m_outbox / c));
    EXPECT_TRUE(fs::exists(m_outbox / big)) << "skipped, not deleted";
}

// Only a report goes out: a regular file of its own, named as the sender names one, that decodes
// as a report. A link is never followed (its target, any file the user can read, would be posted)
// nor deleted, a FIFO never waited on, and what is no report is left where it is, unposted.
TEST_F(FeedbackSenderTest, aRunPostsOnlyReportsStoredAsTheSenderStoresThem)
{
    const fs::path secret = m_outbox.parent_path() / "secret.json";
    fs::create_directories(m_outbox);
    // A valid report, so its contents would not keep it from being posted; the link itself has to
    // be noticed.
    std::ofstream(secret, std::ios::binary) << report("a file of the user's").encode().toStdString();
    const std::string link = newReportId().toStdString() + ".json";
    fs::create_symlink(secret, m_outbox / link);
    const std::string fifo = newReportId().toStdString() + ".json";
    // Opening a FIFO to read normally blocks until someone writes; nobody does here, so a run that
    // opened it plainly would not finish.
    ASSERT_EQ(::mkfifo((m_outbox / fifo).c_str(), 0600), 0);
    // A proper report under a name that is no report id, so the name alone rules it out.
    waiting("notes.json", 30, report("not named as ours").encode());
    // This one and the next have proper names and fail on their contents instead: one is not JSON,
    // the other lacks a report's fields.
    const std::string garbage = newReportId().toStdString() + ".json";
    waiting(garbage, 20, "not JSON at all");
    const std::string other = newReportId().toStdString() + ".json";
    waiting(other, 15, R"({"n":"JSON, but no report"})");
    const std::string good = waitingReport(10, "the one report");
    const auto goodBytes = Outbox::read(m_outbox / good);

    auto& server = serve([](const auto&) { return LoopbackServer::Reply{201, "{}"}; });
    ASSERT_TRUE(flushAndWait());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, goodBytes);
    EXPECT_FALSE(fs::exists(m_outbox / good));
    EXPECT_TRUE(fs::is_symlink(m_outbox / link)) << "the link stays, unfollowed";
    EXPECT_TRUE(fs::exists(secret));
    for (const std::string& kept : {fifo, std::string("notes.json"), garbage, other})
        EXPECT_TRUE(fs::exists(fs::symlink_status(m_outbox / kept))) << kept;
    EXPECT_EQ(Outbox::read(m_outbox / link), std::nullopt);
    // `garbage` and `other` are counted; the link, the FIFO and `notes.json` are not, and `good`
    // has gone.
    EXPECT_EQ(FeedbackSender::queuedCount(), 2) << "the files named as ours that are files of their own";
}

TEST_F(FeedbackSenderTest, aSecondRunDuringTheFirstEndsAtOnce)
{
    waitingReport(20, "a");
    waitingReport(10, "b");
    // The third field holds each reply back until `release`, which stops the first run in the
    // middle of its request.
    auto& server = serve([](const auto&) { return LoopbackServer::Reply{201, "{}", true}; });
    bool first = false, second = false;
    FeedbackSender::flushOutbox([&] { first = true; });
    ASSERT_TRUE(waitFor([&] { return server.held() == 1; }));
    EXPECT_TRUE(FeedbackSender::isFlushing());
    FeedbackSender::flushOutbox([&] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    server.release();
    // After the release, one held reply means that the request for the next report has come in.
    ASSERT_TRUE(waitFor([&] { return server.held() == 1; }));
    EXPECT_EQ(server.requests().size(), 2);
    server.release();
    ASSERT_TRUE(waitFor([&] { return first; }));
    EXPECT_EQ(FeedbackSender::queuedCount(), 0);
}

TEST_F(FeedbackSenderTest, aDeliveredReportSendsTheWaitingOnes)
{
    waitingReport(30, "a");
    waitingReport(20, "b");
    waitingReport(10, "c");
    auto& server = serve([](const auto&) { return LoopbackServer::Reply{201, "{}"}; });
    EXPECT_EQ(sendAndWait(report()).kind, Kind::sent);
    // The delivery starts the run by itself. Both conditions together mean that it has emptied the
    // outbox and ended, with one request for the new report and three for those that waited.
    ASSERT_TRUE(waitFor([&] { return FeedbackSender::queuedCount() == 0 && !FeedbackSender::isFlushing(); }));
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(FeedbackSenderTest, aCertificateNobodyVouchesForIsRefused)
{
    const QString dir = QString::fromStdString(TestEnvironment::freshFolder("tls"));
    QProcess openssl;
    // Self-signed, but with the right address and a day still to run, so the missing issuer is the
    // reason left for refusing it. The test needs the `openssl` program on the path.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              dir + "/key.pem", "-out", dir + "/cert.pem"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile cert(dir + "/cert.pem"), key(dir + "/key.pem");
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));

    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{201, "{}"}; });
    server.useTls(QSslCertificate(&cert), QSslKey(&key, QSsl::Rsa));
    ASSERT_TRUE(server.listen());
    m_defaults->setText("FeedbackURL", QStringLiteral("https://127.0.0.1:%1/feedback").arg(server.port()));
    const auto p = report();
    const auto outcome = sendAndWait(p);
    // A failed handshake counts as unreachable, so the report is kept; it fails before any request
    // reaches the server's handler.
    EXPECT_EQ(outcome.kind, Kind::queued);
    EXPECT_TRUE(outcome.text->startsWith("Couldn't reach the website (")) << outcome.text->toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(fs::exists(fileOf(p)));
}

TEST_F(FeedbackSenderTest, theRequestWaitsTwentySecondsWithoutProgressFollowsNoRedirectAndNamesLocalhost)
{
    // `connectedTo` is the address the client is given; `host` and `peerName` carry the name once
    // localhost has become a number. They are empty where the endpoint goes through unchanged.
    struct Case {
        const char* endpoint;
        const char* connectedTo;
        QByteArray host;
        QString peerName;
    };
    const Case cases[] = {
        {"http://localhost:8123/in", "http://127.0.0.1:8123/in", "localhost:8123", "localhost"},
        {"https://localhost/in", "https://127.0.0.1/in", "localhost", "localhost"},
        {"https://feedback.example.test/v1", "https://feedback.example.test/v1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        auto http = std::make_shared<FakeHttpClient>();
        Platform::install<HttpClient>(http);
        m_defaults->setText("FeedbackURL", QString::fromLatin1(c.endpoint));
        std::optional<FeedbackSender::Outcome> outcome;
        FeedbackSender::send(report(), [&](FeedbackSender::Outcome o) { outcome = o; });
        ASSERT_EQ(http->calls.size(), 1u);
        const auto& request = http->calls[0].request;
        EXPECT_EQ(http->calls[0].method, "POST");
        EXPECT_EQ(request.url, QUrl(QString::fromLatin1(c.connectedTo)));
        EXPECT_EQ(request.stallTimeoutMs, 20000);
        EXPECT_EQ(request.redirects, HttpClient::Redirects::none);
        EXPECT_EQ(request.maxBodySize, -1);
        EXPECT_EQ(request.tlsPeerName, c.peerName);
        QByteArray host;
        for (const auto& [name, value] : request.headers)
            if (name == "Host") host = value;
        EXPECT_EQ(host, c.host);
        EXPECT_FALSE(outcome) << "answered when the request is";
        // `respond` runs the callback before it returns, so the outcome can be read on the next
        // line.
        ASSERT_TRUE(http->respond(FakeHttpClient::failure(QStringLiteral("Connection timed out"))));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, Kind::queued);
        EXPECT_EQ(outcome->text, "Couldn't reach the website (Connection timed out).");
    }
}
