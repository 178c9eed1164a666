// The built kettlewing binary on a real X server: a report left waiting in the outbox is
// delivered to the loopback endpoint at the next start, and a crash leaves a report the next
// bug report can carry.
#include "KettlewingKit/Feedback/CrashReport.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"
#include "tests/Kettlewing/Feedback/LoopbackServer.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <ctime>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// One private desktop serves the whole suite, while each test gets a fresh home folder and its own
// run of the program. A test writes its preferences first and then calls startApp, so that the
// program finds them as it starts.
class FeedbackEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop = new Desktop;
        QString why;
        // A desktop that won't start is no failure here: the reason is kept, the pointer stays
        // null, and SetUp reports it for each test.
        if (!desktop->start(why)) {
            skipReason = why;
            delete desktop;
            desktop = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override
    {
        if (!desktop) KW_UNAVAILABLE() << skipReason.toStdString();
        root = QString::fromStdString(TestEnvironment::freshFolder("e2e"));
        for (const char* d :
             {"home/.config/Kettlewing", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        // Inherits everything else from the test's own surroundings; only what ties the program to
        // a display, a bus or a home is replaced, so it neither reads nor writes the user's own
        // settings and reports.
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", desktop->display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // No bus can be reached at this address, so the program doesn't end up on the session bus
        // of whoever runs the tests.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        env.insert("XDG_STATE_HOME", root + "/home/.local/state");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        // The crash below is wanted; its core file is not.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    }
    void TearDown() override
    {
        // The delivery test leaves the program running, and so does any test that stops early;
        // after the crash test there is nothing left to kill.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    }

    void writePreferences(const QJsonObject& prefs)
    {
        QFile file(root + "/home/.config/Kettlewing/preferences.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(prefs).toJson());
    }
    void startApp()
    {
        // Environment and channel mode count only for a start that follows them. Merging the
        // channels lets the crash test print the program's error output too, should no report be
        // found.
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
        ASSERT_TRUE(app.waitForStarted());
        // A docked tray icon shows that the program is up, so the crash test doesn't send its
        // signal into a half-finished start.
        ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    }

    static inline Desktop* desktop = nullptr;
    static inline QString skipReason;
    QString root;
    QProcessEnvironment env;
    QProcess app;
};
} // namespace

TEST_F(FeedbackEndToEnd, aWaitingReportIsDeliveredAtTheNextStart)
{
    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{201, R"({"ticket":"T-9"})"}; });
    ASSERT_TRUE(server.listen());
    // Written after the server listens, as its port is part of the address.
    writePreferences({{"FeedbackURL", QStringLiteral("http://localhost:%1/feedback").arg(server.port())},
                      {"welcomeDone", true}});

    FeedbackPayload report;
    report.id = newReportId();
    report.title = QStringLiteral("Waited");
    report.description = QStringLiteral("Written while the server was down.");
    report.app = {"Kettlewing", "1.0", "0", ""};
    report.createdAt = QStringLiteral("2026-12-16T14:05:09Z");
    const QString outbox = root + "/home/.local/share/Kettlewing/outbox";
    QDir().mkpath(outbox);
    const QString file = outbox + "/" + report.id + ".json";
    {
        // The block closes the file, and so flushes it, before the program is started and looks
        // into the outbox.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(report.encode());
    }

    startApp();
    ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty(); }, 20000));
    const auto& request = server.requests().first();
    EXPECT_EQ(request.body, report.encode()) << "the stored bytes, compact";
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    // The program names the version the project was built as.
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("Kettlewing/" KW_PROJECT_VERSION " ("))
        << request.headers.value("user-agent").constData();
    // The port belongs in the header because it isn't HTTP's default: a server on port 41234
    // expects "localhost:41234".
    EXPECT_EQ(request.headers.value("host"), "localhost:" + QByteArray::number(server.port()));
    EXPECT_FALSE(request.headers.contains("x-kettlewing-key"));
    // The file can only go once the server's reply has been read, which is later than the arrival
    // of the request, so this is waited for instead of checked at once.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(file); })) << "sent reports leave the outbox";
}

TEST_F(FeedbackEndToEnd, aCrashLeavesAReportForTheNextBugReport)
{
    writePreferences({{"welcomeDone", true}});
    startApp();
    ::kill(pid_t(app.processId()), SIGSEGV);
    ASSERT_TRUE(app.waitForFinished(10000));
    // The program must still die of the signal after writing its report; a handler that ended with
    // a plain exit would show up here as NormalExit.
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);

    // Lies under the XDG_STATE_HOME given in SetUp.
    const std::filesystem::path folder =
        (root + "/home/.local/state/Kettlewing/DiagnosticReports").toStdString();
    const auto crash = Diagnostics::latestCrash(folder, double(std::time(nullptr)));
    ASSERT_TRUE(crash) << app.readAll().constData();
    // SI_USER stands here because the signal was sent with kill; a real bad memory access would
    // carry another code.
    EXPECT_EQ(crash->exception, QStringLiteral("SI_USER \u00B7 SIGSEGV \u00B7 Segmentation fault"));
    EXPECT_FALSE(crash->frames.isEmpty());
    EXPECT_EQ(crash->appVersion, KW_PROJECT_VERSION);
}
