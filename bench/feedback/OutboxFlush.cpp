// Flushing 1,000 waiting reports to a loopback endpoint, against a shell loop of
// `curl --data-binary @file` with the same headers to the same server, interleaved round by
// round. Prints per-report times (min/median/max) and the ratio sender/curl.
#include "Kettlewing/Feedback/FeedbackSender.h"
#include "KettlewingKit/Feedback/Outbox.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyHttpClient.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Feedback/LoopbackServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {
constexpr int reports = 1000;
constexpr int rounds = 5;

// Each call adds `reports` new files, named by fresh ids, and clears nothing, so the outbox has to
// be empty beforehand for the per-report times to hold.
void fill(const std::filesystem::path& outbox)
{
    for (int i = 0; i < reports; ++i) {
        FeedbackPayload p;
        p.id = newReportId();
        p.title = QStringLiteral("Report %1").arg(i);
        p.description = QString(600, QLatin1Char('d'));
        p.app = {"Kettlewing", "1.0", "0", ""};
        p.createdAt = QStringLiteral("2026-12-16T14:05:09Z");
        // Written directly: the outbox takes at most Outbox::capacity reports through queue().
        std::filesystem::create_directories(outbox);
        // The stream is a temporary, closed at the end of the statement, so each file is complete
        // before the next begins.
        std::ofstream(outbox / (p.id.toStdString() + ".json"), std::ios::binary) << p.encode().toStdString();
    }
}

// Needs at least one value. With the five rounds it takes the third smallest; an even count would
// take the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// Exit codes tell failures apart: 1 when the server can't listen, 2 when the sender left reports
// waiting, 3 when curl's posts don't add up.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(defaults);
    Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
    Platform::install<HttpClient>(std::make_shared<LazyHttpClient>());
    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{201, R"({"ticket":"T"})"}; });
    if (!server.listen()) return 1;
    // The port is known only once the server listens, so the address goes into the defaults after
    // that and before the first flush.
    const QString url = QStringLiteral("http://127.0.0.1:%1/feedback").arg(server.port());
    defaults->setText(QStringLiteral("FeedbackURL"), url);
    QTemporaryDir dir;
    const std::filesystem::path outbox = dir.filePath(QStringLiteral("outbox")).toStdString();
    FeedbackSender::setOutbox(outbox);

    std::vector<double> sender, curl;
    for (int round = 0; round < rounds; ++round) {
        fill(outbox);
        QElapsedTimer t;
        t.start();
        QEventLoop flushed;
        // quit() does nothing to a loop that isn't running yet. Should the callback come before
        // flushOutbox() returns, exec() would wait for ever, so the flag decides whether to enter
        // it at all.
        bool done = false;
        FeedbackSender::flushOutbox([&] {
            done = true;
            flushed.quit();
        });
        if (!done) flushed.exec();
        // Reports still queued would make the average too low, as it divides by all of them.
        if (FeedbackSender::queuedCount() != 0) return 2;
        // Nanoseconds to milliseconds, then per report: 2,500,000,000 ns for 1,000 reports is 2.5
        // ms each.
        sender.push_back(double(t.nsecsElapsed()) / 1e6 / reports);

        // The flush emptied the outbox, so curl gets a new set of the same number and kind.
        fill(outbox);
        const QString loop = QStringLiteral(
            "for f in \"$1\"/*.json; do curl -s -o /dev/null -X POST -H 'Content-Type: application/json' "
            "-H 'Accept: application/json' -H 'User-Agent: Kettlewing/1.0 (Linux)' --data-binary @\"$f\" "
            "\"$2\"; done");
        QProcess shell;
        QEventLoop finished;
        // Connected before the start, so the end of the shell can't be missed.
        QObject::connect(&shell, &QProcess::finished, &finished, &QEventLoop::quit);
        t.restart();
        // The "sh" after the script becomes $0, which makes the outbox $1 and the address $2.
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), loop, QStringLiteral("sh"),
                                           QString::fromStdString(outbox.string()), url});
        const qsizetype before = server.requests().size();
        finished.exec();
        curl.push_back(double(t.nsecsElapsed()) / 1e6 / reports);
        // Deleting is left out of the curl side though the sender's time includes it.
        if (server.requests().size() - before != reports) {
            std::printf("curl delivered %d of %d: %s\n", int(server.requests().size() - before), reports,
                        shell.readAllStandardError().left(300).constData());
            return 3;
        }
        // curl leaves the files where they are. Without this the next round's sender would find
        // 2,000 reports and still divide by 1,000.
        std::filesystem::remove_all(outbox);
        std::printf("round %d: sender %.3f ms/report, curl loop %.3f ms/report\n", round + 1, sender.back(),
                    curl.back());
    }
    // Paired by round, so a slow spell of the machine weighs on both sides of a quotient: 0.8 ms
    // against 4 ms gives 0.2.
    std::vector<double> ratio;
    for (size_t i = 0; i < sender.size(); ++i)
        ratio.push_back(sender[i] / curl[i]);
    std::printf("sender ms/report min %.3f median %.3f max %.3f\n",
                *std::min_element(sender.begin(), sender.end()), median(sender),
                *std::max_element(sender.begin(), sender.end()));
    std::printf("curl   ms/report min %.3f median %.3f max %.3f\n",
                *std::min_element(curl.begin(), curl.end()), median(curl),
                *std::max_element(curl.begin(), curl.end()));
    std::printf("ratio sender/curl min %.3f median %.3f max %.3f (goal <= 1)\n",
                *std::min_element(ratio.begin(), ratio.end()), median(ratio),
                *std::max_element(ratio.begin(), ratio.end()));
    Platform::reset();
    return 0;
}
