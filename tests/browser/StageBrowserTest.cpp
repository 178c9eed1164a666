#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Runs one group of stage.mjs's browser cases (see that file) and fails with its output unless
// every case in it passed. Chromium, Node or the npm packages missing: unavailable.
void runBrowserGroup(const QString& group)
{
    const QString folder = qEnvironmentVariable("KW_BROWSER_TESTS");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (node.isEmpty()) KW_UNAVAILABLE() << "node (package nodejs) is not installed";
    if (!QFileInfo(chromium).isExecutable())
        KW_UNAVAILABLE() << "chromium (package chromium) is not installed";
    if (folder.isEmpty() ||
        !QFileInfo::exists(folder + QStringLiteral("/node_modules/playwright-core/package.json")))
        KW_UNAVAILABLE() << "playwright-core is not installed in tests/browser (scripts/npm.sh installs it)";

    const QString harness =
        QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingStageHarness"));
    const QString shots = QDir::current().absoluteFilePath(QStringLiteral("StageBrowserShots"));
    QDir().mkpath(shots);
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(folder);
    run.start(node, {folder + QStringLiteral("/stage.mjs"), QStringLiteral("--group"), group,
                     QStringLiteral("--harness"), harness, QStringLiteral("--chromium"), chromium,
                     QStringLiteral("--shots"), shots});
    ASSERT_TRUE(run.waitForStarted(10000)) << run.errorString().toStdString();
    const bool finished = run.waitForFinished(90000);
    if (!finished) {
        run.kill();
        run.waitForFinished(5000);
    }
    const std::string output = run.readAll().toStdString();
    ASSERT_TRUE(finished) << "the browser run did not end in time\n" << output;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    // Shown in the test's log either way: each case's line, and where the screenshots are.
    std::printf("%s", output.c_str());
}
} // namespace

// Join, wait, approval, turned away, bye, a dropped connection, the invite closed, a rejoin
// after a reload, and names and server text that must stay text.
TEST(StageBrowser, GuestJoinFlowAndEndTexts)
{
    runBrowserGroup(QStringLiteral("guest-join"));
}

// Touch strokes through CDP touch events, decimation of long strokes, the tools, stamps, undo,
// the pointer, the screen picture, and the board refit on rotation.
TEST(StageBrowser, GuestDrawingOnAPhone)
{
    runBrowserGroup(QStringLiteral("guest-draw"));
}

// The phone remote: its hello, the state drawn as buttons, commands on tap, turned away, and
// reconnecting after the server went away.
TEST(StageBrowser, RemoteButtonsCommandsAndReconnects)
{
    runBrowserGroup(QStringLiteral("remote"));
}
