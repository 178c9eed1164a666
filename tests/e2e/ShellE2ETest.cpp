// The built kettlewing binary on a real X server with a tray: start-up, the one-instance
// hand-off, the refusal of a wrong token, Dolphin's entries through the small hand-over program
// and the orderly end on SIGTERM.
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace {
// Waits for `done` up to `ms`, polling; answers whether it came true. A limit, not a measure.
template <class F> bool waitFor(F done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(25);
    }
    return true;
}

class ShellEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop = new Desktop;
        QString why;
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
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        useHome(QString::fromStdString(TestEnvironment::freshFolder("e2e")));
    }
    // A home, config and runtime folder of this test's own under `at`, which the app is told of.
    void useHome(const QString& at)
    {
        root = at;
        for (const char* d :
             {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
            ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d)));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/home/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    }
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    }

    void startApp()
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    }
    int runAnother(const QStringList& args, QByteArray* output = nullptr)
    {
        QProcess other;
        other.setProcessEnvironment(env);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), args);
        if (!other.waitForFinished(10000)) {
            other.kill();
            other.waitForFinished();
            return -1;
        }
        if (output) *output = other.readAll();
        return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
    }
    QString preferencesFile() const
    {
        return root + QStringLiteral("/home/.config/Kettlewing/preferences.json");
    }
    // Whether the app's tools have started: the first save holds the request token.
    bool toolsStarted() const
    {
        QFile file(preferencesFile());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("finder.token");
    }
    // The preferences the app finds at its start.
    void writePreferences(const QByteArray& json) const
    {
        QDir().mkpath(QFileInfo(preferencesFile()).path());
        QFile prefs(preferencesFile());
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(json);
    }

    static inline Desktop* desktop = nullptr;
    static inline QString skipReason;
    QString root;
    QProcessEnvironment env;
    QProcess app;
};
} // namespace

TEST_F(ShellEndToEnd, showsItsTrayIconAndWritesPrivatePreferencesOnTheFirstChange)
{
    EXPECT_FALSE(QFileInfo::exists(preferencesFile()));
    startApp();
    // Tools starting up may write their own keys first: the token comes in one of the first saves.
    auto token = [&] {
        QFile file(preferencesFile());
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("finder.token"))
            .toString();
    };
    ASSERT_TRUE(waitFor([&] { return !token().isEmpty(); }))
        << "the request token is made on the first start";
    EXPECT_EQ(token().size(), 72);
    EXPECT_EQ(QFileInfo(preferencesFile()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// Under the usual umask, a first start leaves nothing of the app's open to other users: every
// folder it makes under its data, config and state folders is 0700 and every file 0600, whichever
// tool makes the folder first.
TEST_F(ShellEndToEnd, onItsFirstStartEverythingItKeepsIsTheUsersAlone)
{
    const mode_t before = ::umask(022);
    startApp();
    ::umask(before);
    const QString data = root + QStringLiteral("/home/.local/share/Kettlewing");
    // The tools have started once the request token is saved; the folders are made by then.
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    ASSERT_TRUE(waitFor([&] {
        return QFileInfo::exists(data + QStringLiteral("/Templates")) &&
               QFileInfo::exists(data + QStringLiteral("/Tapes"));
    })) << "the templates and tapes folders are made at the start";
    const QStringList tops = {data, root + QStringLiteral("/home/.config/Kettlewing"),
                              root + QStringLiteral("/home/.local/state/Kettlewing")};
    int seen = 0;
    for (const QString& top : tops) {
        if (!QFileInfo::exists(top)) continue;
        QStringList all = {top};
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        for (const QString& path : all) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
            ++seen;
            if (S_ISDIR(st.st_mode))
                EXPECT_EQ(st.st_mode & 07777, 0700u) << path.toStdString();
            else
                EXPECT_EQ(st.st_mode & 07777, 0600u) << path.toStdString();
        }
    }
    EXPECT_GE(seen, 4) << "the data folder, its templates and tapes, and the preferences at least";
}

TEST_F(ShellEndToEnd, aSecondStartHandsOverItsUrlAndAWrongTokenIsRefusedWithoutTheToken)
{
    startApp();
    const QString url = QStringLiteral("kettlewing://finder/rename?token=WRONG-TOKEN-4711&p=/tmp/a.txt");
    QByteArray said;
    EXPECT_EQ(runAnother({url}, &said), 0);
    EXPECT_TRUE(said.isEmpty()) << said.constData();
    QByteArray log;
    ASSERT_TRUE(waitFor([&] {
        app.waitForReadyRead(25);
        log += app.readAll();
        return log.contains("without the right token");
    })) << log.constData();
    EXPECT_TRUE(log.contains("Kettlewing: ignored a kettlewing:// address without the right token"))
        << log.constData();
    EXPECT_FALSE(log.contains("WRONG-TOKEN-4711"));
    EXPECT_FALSE(log.contains("/tmp/a.txt"));
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(ShellEndToEnd, dolphinsEntryStartsTheSmallHandOverProgramWhichReachesTheAppOrStartsIt)
{
    // Dolphin present (on the PATH), the welcome done and the locksmith on.
    const QString tools = root + QStringLiteral("/tools");
    QDir().mkpath(tools);
    QFile dolphin(tools + QStringLiteral("/dolphin"));
    ASSERT_TRUE(dolphin.open(QIODevice::WriteOnly));
    dolphin.write("#!/bin/sh\nexit 0\n");
    dolphin.close();
    dolphin.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["fileLocksmith"]})");
    const QString held = root + QStringLiteral("/held file.txt");
    QFile(held).open(QIODevice::WriteOnly);
    const QString handOver =
        QFileInfo(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-finder")))
            .canonicalFilePath();
    ASSERT_FALSE(handOver.isEmpty()) << "kettlewing-finder is built beside kettlewing";
    const QStringList request = {QStringLiteral("--finder"), QStringLiteral("locksmith"),
                                 QStringLiteral("--"), held};
    auto locksmithShown = [&] { return desktop->tree().contains(QStringLiteral("\"File Locksmith\"")); };

    startApp();
    QFile entry(root + QStringLiteral("/home/.local/share/kio/servicemenus/kettlewing-4-locksmith.desktop"));
    ASSERT_TRUE(waitFor([&] { return entry.exists(); })) << "the app writes Dolphin's entries";
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(
        (QStringLiteral("\nExec=\"") + handOver + QStringLiteral("\" --finder locksmith -- %F\n")).toUtf8()));
    ASSERT_FALSE(locksmithShown());

    // A copy with no app beside it can only hand over: it can't fall back on starting one.
    const QString alone = root + QStringLiteral("/alone");
    QDir().mkpath(alone);
    ASSERT_TRUE(QFile::copy(handOver, alone + QStringLiteral("/kettlewing-finder")));
    QProcess click;
    click.setProcessEnvironment(env);
    click.setProcessChannelMode(QProcess::MergedChannels);
    click.start(alone + QStringLiteral("/kettlewing-finder"), request);
    ASSERT_TRUE(click.waitForFinished(10000));
    EXPECT_EQ(click.exitCode(), 0) << click.readAll().constData();
    EXPECT_TRUE(waitFor(locksmithShown)) << desktop->tree().toStdString();

    // Not running: the entry starts the app with the request.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(5000));
    ASSERT_TRUE(waitFor([&] { return !locksmithShown(); }));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(handOver, request);
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_TRUE(waitFor(locksmithShown)) << desktop->tree().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running) << "it became the app";
    EXPECT_TRUE(waitFor([&] { return desktop->trayIconDocked(); }));
}

namespace {
// What xdotool says, run on the test's display.
QByteArray xdotool(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000)) tool.kill();
    return tool.readAllStandardOutput();
}

// How many windows of process `pid` are titled `name`, on the test's display.
int windowsNamed(const QProcessEnvironment& env, qint64 pid, const QString& name)
{
    return int(xdotool(env, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                             QString::number(pid), QStringLiteral("--name"),
                             QLatin1Char('^') + name + QLatin1Char('$')})
                   .count('\n'));
}

// A connection to the app's socket, as any program of the user's may open it.
int connectTo(const QString& socket)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The names in a folder that start with `prefix`.
int namesStartingWith(const QString& folder, const QString& prefix)
{
    return int(QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden).size());
}

// What a rename of `count` photos in `folder` cut short by a kill leaves: every item under its
// hidden name, and the record naming them all, written to `record`.
bool leaveRenameCutShort(const QString& folder, const QString& record, int count)
{
    QJsonArray moves;
    for (int i = 0; i < count; ++i) {
        const QString temp = folder + QStringLiteral("/.kwrename-ABCDEF12-%1").arg(i);
        QFile hidden(temp);
        if (!QDir().mkpath(folder) || !hidden.open(QIODevice::WriteOnly)) return false;
        hidden.write("photo");
        moves.append(QJsonObject{{QStringLiteral("from"), folder + QStringLiteral("/photo-%1.jpg").arg(i)},
                                 {QStringLiteral("to"), folder + QStringLiteral("/trip-%1.jpg").arg(i)},
                                 {QStringLiteral("temp"), temp}});
    }
    QFile file(record);
    if (!QDir().mkpath(QFileInfo(record).path()) || !file.open(QIODevice::WriteOnly)) return false;
    return file.write(QJsonDocument(QJsonObject{{QStringLiteral("token"), QStringLiteral("ABCDEF12")},
                                                {QStringLiteral("undo"), false},
                                                {QStringLiteral("moves"), moves}})
                          .toJson()) > 0;
}

constexpr const char* renameNotice = "\"Glenrow settled a rename that was cut short\"";
} // namespace

// A rename record that is a link is never followed, though it leads to a whole record: the items
// stay under their hidden names, the link is kept aside, and the start says so once.
TEST_F(ShellEndToEnd, aRenameRecordThatIsALinkIsToldOnceAndNotFollowed)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["glenrow"]})");
    const QString trip = root + QStringLiteral("/home/Pictures/Trip");
    const QString journal = root + QStringLiteral("/home/.local/share/Kettlewing/rename-journal");
    const QString elsewhere = root + QStringLiteral("/elsewhere.json");
    ASSERT_TRUE(leaveRenameCutShort(trip, elsewhere, 12));
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(QFile::link(elsewhere, journal + QStringLiteral("/rename-ABCDEF12.json")));

    startApp();
    QByteArray log;
    ASSERT_TRUE(waitFor([&] {
        app.waitForReadyRead(25);
        log += app.readAll();
        return desktop->tree().contains(QLatin1String(renameNotice)) &&
               log.contains("couldn't read the record of a rename cut short (it is a link)");
    })) << log.constData();
    EXPECT_EQ(namesStartingWith(trip, QStringLiteral(".kwrename-ABCDEF12-")), 12) << "the link was followed";
    const QStringList kept = QDir(journal).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("rename-ABCDEF12.json.damaged-"))) << kept[0].toStdString();
    EXPECT_TRUE(QFileInfo(journal + QLatin1Char('/') + kept[0]).isSymLink());
}

// Dolphin's rename entry on a selection of 5,000 files of ordinary names, several times what
// one line of the hand-over holds: Glenrow gets every one of them, from the running app and
// from the app the entry starts, and renames all 5,000. The app started for it holds no path
// on its command line, and nothing of the request is left in its folder.
TEST_F(ShellEndToEnd, aSelectionOfThousandsFromTheFileManagerReachesGlenrowWhole)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["glenrow"]})");
    const QString photos = root + QStringLiteral("/Pictures/Holidays in the hills");
    ASSERT_TRUE(QDir().mkpath(photos));
    constexpr int count = 5000;
    auto selection = [&](const QString& name) {
        QStringList request = {QStringLiteral("--finder"), QStringLiteral("rename"), QStringLiteral("--")};
        for (int i = 0; i < count; ++i)
            request << photos + QLatin1Char('/') + name.arg(i);
        return request;
    };
    for (const QString& path : selection(QStringLiteral("Holiday in the hills, day %1.jpg")).mid(3))
        ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    const QString handOver = QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-finder"));
    const QString channel = root + QStringLiteral("/runtime/kettlewing");
    auto glenrowShown = [&] { return desktop->tree().contains(QStringLiteral("\"Glenrow\"")); };
    // Types into the window's find field, renames, and closes the window with Return.
    auto renameAway = [&](const QString& find, const QString& left) {
        xdotool(env, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                      QStringLiteral("^Glenrow$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        xdotool(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), find});
        xdotool(env, {QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] { return namesStartingWith(photos, left) == count; }, 30000))
            << namesStartingWith(photos, left) << " of " << count << " renamed";
        xdotool(env, {QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] { return !glenrowShown(); }));
    };

    startApp();
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    QProcess click;
    click.setProcessEnvironment(env);
    click.setProcessChannelMode(QProcess::MergedChannels);
    click.start(handOver, selection(QStringLiteral("Holiday in the hills, day %1.jpg")));
    ASSERT_TRUE(click.waitForFinished(10000));
    EXPECT_EQ(click.exitCode(), 0) << click.readAll().constData();
    ASSERT_TRUE(waitFor(glenrowShown)) << desktop->tree().toStdString();
    renameAway(QStringLiteral("Holiday in the hills, "), QStringLiteral("day "));

    // Not running: the entry starts the app with the selection.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(5000));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(handOver, selection(QStringLiteral("day %1.jpg")));
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(waitFor(glenrowShown)) << desktop->tree().toStdString() << app.readAll().constData();
    EXPECT_EQ(app.state(), QProcess::Running) << "it became the app";
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(app.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray words = cmdline.readAll();
    EXPECT_FALSE(words.contains("day 1.jpg")) << words.constData();
    EXPECT_FALSE(words.contains("Pictures")) << words.constData();
    EXPECT_TRUE(
        QDir(channel).entryList({QStringLiteral("request-*")}, QDir::AllEntries | QDir::System).isEmpty());
    renameAway(QStringLiteral("day "), QString());
    EXPECT_EQ(namesStartingWith(photos, QStringLiteral("4999.jpg")), 1);
}

// A request that comes to nothing is said to the user: by the running app when it refuses it,
// and by the entry's own program when the app can't be reached.
TEST_F(ShellEndToEnd, aRequestThatComesToNothingIsToldToTheUser)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["fileLocksmith"]})");
    startApp();
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    auto windowsOf = [&](qint64 pid, const QString& name) {
        return xdotool(env, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                             QString::number(pid), QStringLiteral("--name"),
                             QLatin1Char('^') + name + QLatin1Char('$')})
            .count('\n');
    };

    // The file a later start left its request in was replaced by a link.
    const QString reference = QStringLiteral("@request-00000000000000000000000000000abc");
    ASSERT_TRUE(
        QFile::link(preferencesFile(), root + QStringLiteral("/runtime/kettlewing/") + reference.mid(1)));
    const int before = windowsOf(app.processId(), QStringLiteral("Kettlewing"));
    QByteArray said;
    EXPECT_EQ(runAnother({QStringLiteral("--request-file"), reference}, &said), 1) << said.constData();
    EXPECT_TRUE(said.contains("refused")) << said.constData();
    EXPECT_TRUE(waitFor([&] {
        return windowsOf(app.processId(), QStringLiteral("Kettlewing")) == before + 1;
    })) << "the app says it refused the request; "
        << desktop->tree().toStdString();

    // The app doesn't answer: the entry's program, become the app, says so in a window.
    ASSERT_EQ(::kill(pid_t(app.processId()), SIGSTOP), 0);
    const std::shared_ptr<void> resume(nullptr, [&](void*) { ::kill(pid_t(app.processId()), SIGCONT); });
    QProcess click;
    click.setProcessEnvironment(env);
    click.setProcessChannelMode(QProcess::MergedChannels);
    click.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-finder")),
                {QStringLiteral("--finder"), QStringLiteral("locksmith"), QStringLiteral("--"),
                 root + QStringLiteral("/held.txt")});
    ASSERT_TRUE(click.waitForStarted());
    EXPECT_TRUE(
        waitFor([&] { return windowsOf(click.processId(), QStringLiteral("Kettlewing")) == 1; }, 20000))
        << desktop->tree().toStdString();
    EXPECT_EQ(click.state(), QProcess::Running) << "the window waits for the user";
    click.kill();
    click.waitForFinished();
}

// A busy app (stopped here) misses the first hand-over of a selection too long for a line: the
// entry's program gives up on it, takes its file back and tries again as the app, and that
// reaches the app once it runs. What the app finds of the first is no refusal of the user's.
TEST_F(ShellEndToEnd, aRequestARetryDeliveredIsNotSaidToBeRefused)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["glenrow"]})");
    const QString photos = root + QStringLiteral("/Pictures/Summer in the hills");
    ASSERT_TRUE(QDir().mkpath(photos));
    QStringList request = {QStringLiteral("--finder"), QStringLiteral("rename"), QStringLiteral("--")};
    for (int i = 0; i < 1500; ++i) {
        request << photos + QStringLiteral("/Summer in the hills, day %1.jpg").arg(i);
        ASSERT_TRUE(QFile(request.back()).open(QIODevice::WriteOnly));
    }
    startApp();
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    ASSERT_EQ(::kill(pid_t(app.processId()), SIGSTOP), 0);
    std::shared_ptr<void> resume(nullptr, [&](void*) { ::kill(pid_t(app.processId()), SIGCONT); });
    QProcess click;
    click.setProcessEnvironment(env);
    click.setProcessChannelMode(QProcess::MergedChannels);
    click.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing-finder")), request);
    ASSERT_TRUE(click.waitForStarted());
    // Its first try timed out: it has become the app, trying again.
    ASSERT_TRUE(waitFor(
        [&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(click.processId()));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--request-file");
        },
        15000));
    QThread::msleep(300);
    resume.reset();
    ASSERT_TRUE(click.waitForFinished(15000));
    EXPECT_EQ(click.exitCode(), 0) << click.readAll().constData();
    EXPECT_TRUE(waitFor([&] { return desktop->tree().contains(QStringLiteral("\"Glenrow\"")); }))
        << desktop->tree().toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")), 0)
        << "a notice says a request was refused";
}

TEST_F(ShellEndToEnd, aSecondStartWithoutUrlOpensThePanel)
{
    // With the welcome done, the first start opens no window of its own.
    writePreferences(R"({"welcomeDone": true})");
    startApp();
    EXPECT_EQ(desktop->wideWindows(100), 0);
    EXPECT_EQ(runAnother({}), 0);
    EXPECT_TRUE(waitFor([&] { return desktop->wideWindows(100) == 1; })) << desktop->tree().toStdString();
}

TEST_F(ShellEndToEnd, atRestItMapsNoEngineNorALibraryOnlyAnEngineNeeds)
{
    startApp();
    // Once the tools have started (the first save holds the request token).
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); }));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("libQt6Core.so")) << "the maps of the app itself";
    // Each engine, with what it pulls in, loads at its first use: an invite or the remote, a web
    // request, a launch, a print, a read of text, a picture, a sound, a tape.
    for (const char* library :
         {"libKettlewingGuestEngine.so", "libQt6WebSockets.so", "libZXing.so", "libKettlewingHttpEngine.so",
          "libQt6Network.so", "libKettlewingDesktopEngine.so", "libgio-2.0.so",
          "libKettlewingDocumentEngine.so", "libQt6PrintSupport.so", "libcups.so",
          "libKettlewingTextEngine.so", "libtesseract.so", "libKettlewingImageEngine.so", "libvips.so",
          "libKettlewingSoundEngine.so", "libcanberra.so", "libKettlewingMovieEngine.so", "libavcodec.so"})
        EXPECT_FALSE(mapped.contains(library)) << library;
}

// Start-up runs most of the program's code once; at rest the app lets those pages go (they stay
// in the page cache) and still answers at once.
TEST_F(ShellEndToEnd, atRestItHoldsLittleOfItsOwnCodeAndStillAnswers)
{
    // With the welcome done, the start opens no window of its own.
    writePreferences(R"({"welcomeDone": true})");
    startApp();
    const QByteArray program = QFile::encodeName(
        QDir::cleanPath(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing"))));
    // Resident KiB of the program file's mappings that cannot be written, less pages it wrote.
    auto codeKb = [&] {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(app.processId()));
        if (!smaps.open(QIODevice::ReadOnly)) return -1L;
        long kb = 0;
        bool counting = false;
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() >= 5 && f[0].contains('-') && !line.endsWith(':'))
                counting = f.size() >= 6 && f[5] == program && !f[1].contains('w');
            else if (counting && line.startsWith("Rss:"))
                kb += f.value(1).toLong();
            else if (counting && line.startsWith("Anonymous:"))
                kb -= f.value(1).toLong();
        }
        return kb;
    };
    ASSERT_GT(codeKb(), 0) << "the program's own mappings";
    ASSERT_TRUE(waitFor([&] { return codeKb() < 1536; })) << codeKb() << " KiB of its code resident";
    EXPECT_EQ(runAnother({}), 0);
    EXPECT_TRUE(waitFor([&] { return desktop->wideWindows(100) == 1; })) << "the panel opens";
}

TEST_F(ShellEndToEnd, sigtermEndsItCleanlyWithinASecond)
{
    startApp();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(1000)) << "still running a second after SIGTERM";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The next start is the one instance again, not a hand-off to a dead one.
    startApp();
}

TEST_F(ShellEndToEnd, withoutADisplayItSaysSoInOneLineAndFails)
{
    for (const QString& display : {QString(), QStringLiteral(":4999")}) {
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        QByteArray said;
        const int code = runAnother({}, &said);
        EXPECT_EQ(code, 1) << said.constData();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.startsWith("Kettlewing needs a graphical (X11) session: ")) << said.constData();
        EXPECT_FALSE(said.contains("Reinstalling")) << said.constData();
    }
}

TEST_F(ShellEndToEnd, aWindowSystemQtCannotStartIsSaidInItsOwnWordsInsteadOfAnAbort)
{
    // From a text console: Wayland named, no compositor, no X server; and a name Qt has no
    // plugin for. Qt itself would abort (134) before the app says a word.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* named : {"wayland", "nosuchplatform", "nosuchplatform;wayland"}) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(named));
        QByteArray said;
        EXPECT_EQ(runAnother({}, &said), 1) << named << ": " << said.constData();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.startsWith("Kettlewing can't start on the window system that QT_QPA_PLATFORM names"))
            << said.constData();
        EXPECT_TRUE(said.contains("Unset QT_QPA_PLATFORM")) << said.constData();
    }
}

TEST_F(ShellEndToEnd, aWaylandSessionWithoutXwaylandSaysToChooseAnX11SessionAtLogin)
{
    WaylandSession wayland(false);
    if (!wayland.start()) KW_UNAVAILABLE() << wayland.error().toStdString();
    for (const auto& [name, value] : wayland.variables())
        env.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QByteArray said;
    EXPECT_EQ(runAnother({}, &said), 1) << said.constData();
    EXPECT_EQ(said.count('\n'), 1) << said.constData();
    EXPECT_TRUE(said.startsWith("Kettlewing needs an X11 session")) << said.constData();
    EXPECT_TRUE(said.contains("choose an X11 session on the login screen")) << said.constData();
    EXPECT_FALSE(said.contains("DISPLAY")) << said.constData();

    // Wayland named on purpose, with the compositor there: only a missing plugin can stop it.
    const bool plugin = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                          QStringLiteral("/platforms/libqwayland-generic.so"));
    if (plugin) return;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    EXPECT_EQ(runAnother({}, &said), 1) << said.constData();
    EXPECT_TRUE(said.contains("plugin for it is not installed")) << said.constData();
}

TEST_F(ShellEndToEnd, inAWaylandSessionItRunsThroughXwayland)
{
    WaylandSession wayland(true);
    if (!wayland.start()) KW_UNAVAILABLE() << wayland.error().toStdString();
    for (const auto& [name, value] : wayland.variables())
        env.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    // Unset, as a login leaves it: Qt is not left to pick a Wayland plugin of its own.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(app.waitForStarted());
    // Up once the first save holds the request token; still running after it.
    ASSERT_TRUE(waitFor([&] { return app.state() == QProcess::Running && toolsStarted(); }))
        << app.readAll().constData();
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAll().constData();
}

// Started from a menu or at login, where no terminal shows a line: the refusal is said in a window
// as well, with what to do.
TEST_F(ShellEndToEnd, withoutARuntimeFolderAnotherUsersInstanceFolderIsNamedWithWhatToDo)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user owns";
    // Another user came first to the folder this start would use in the temporary folder.
    const QString temporary = root + QStringLiteral("/tmp");
    const QString folder = temporary + QStringLiteral("/kettlewing-%1").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_TRUE(waitFor([&] {
        return windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")) == 1;
    })) << desktop->tree().toStdString();
    QByteArray said;
    waitFor([&] {
        app.waitForReadyRead(25);
        said += app.readAll();
        return said.contains('\n');
    });
    EXPECT_TRUE(said.startsWith("Kettlewing: the instance folder " + QFile::encodeName(folder) +
                                " belongs to another user"))
        << said.constData();
    EXPECT_TRUE(said.contains("set XDG_RUNTIME_DIR to a private folder")) << said.constData();
    EXPECT_EQ(app.state(), QProcess::Running) << "the window waits for the user";
}

// A runtime folder named that isn't there (a session that lost it) is made, as Qt makes it;
// one that can't be made (its parent is gone too) is as none, and the temporary folder's
// instance folder is used. Either way the app starts and a later start finds it.
TEST_F(ShellEndToEnd, aRuntimeFolderThatIsMissingIsMadeOrDoneWithout)
{
    writePreferences(R"({"welcomeDone": true})");
    const QString temporary = root + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    const QString made = root + QStringLiteral("/gone"), unmade = root + QStringLiteral("/gone too/run");
    for (const QString& runtime : {made, unmade}) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        startApp();
        const QString socket =
            runtime == made ? made + QStringLiteral("/kettlewing/instance.sock")
                            : temporary + QStringLiteral("/kettlewing-%1/instance.sock").arg(::getuid());
        EXPECT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
        EXPECT_EQ(runAnother({}), 0);
        EXPECT_TRUE(waitFor([&] { return desktop->wideWindows(100) == 1; })) << desktop->tree().toStdString();
        EXPECT_EQ(app.state(), QProcess::Running);
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(5000));
        ASSERT_TRUE(waitFor([&] { return desktop->wideWindows(100) == 0 && !desktop->trayIconDocked(); }));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What saves cut short by a kill left beside the app's files goes at the next start, by the exact
// names its saves use, in every folder it writes; what it didn't make stays, and so does one a
// save holds now, and a link is not followed.
TEST_F(ShellEndToEnd, theNextStartRemovesWhatSavesCutShortLeftAndNothingElse)
{
    writePreferences(R"({"welcomeDone": true})");
    const QString config = root + QStringLiteral("/home/.config"),
                  data = root + QStringLiteral("/home/.local/share");
    const QString own = data + QStringLiteral("/Kettlewing");
    const QString tape = own + QStringLiteral("/Tapes/0E3C6B1A-8F2D-4C5B-9A7E-1D2F3A4B5C6D");
    const QStringList gone = {
        config + QStringLiteral("/Kettlewing/.preferences.json.tmp-2718281828"),
        own + QStringLiteral("/.clipboard-history.json.tmp-1234"),
        own + QStringLiteral("/.file-journal.json.tmp-99"),
        own + QStringLiteral("/rename-journal/.rename-ABCDEF12.json.tmp-5"),
        own + QStringLiteral("/outbox/.7c9e6679-7425-40de-944b-e07fc1f90ae7.json.tmp-3"),
        own + QStringLiteral("/Hosts Backups/.hosts-2026-01-01-090000.tmp-4"),
        tape + QStringLiteral("/.tape.json.tmp-6"),
        tape + QStringLiteral("/.track-2.json.tmp-7"),
        data + QStringLiteral("/kio/servicemenus/.kettlewing-4-locksmith.desktop.tmp-8"),
        config + QStringLiteral("/autostart/.kettlewing.desktop.tmp-9")};
    const QString held = own + QStringLiteral("/.clipboard-history.json.tmp-55");
    const QString link = own + QStringLiteral("/.file-journal.json.tmp-4");
    const QStringList stay = {data + QStringLiteral("/kio/servicemenus/.other-app.desktop.tmp-8"),
                              config + QStringLiteral("/autostart/.other.desktop.tmp-2"),
                              own + QStringLiteral("/.notes.txt.tmp-3"),
                              tape + QStringLiteral("/.movie.mov.tmp-1"),
                              own + QStringLiteral("/.file-journal.json.tmp-x"),
                              held};
    for (const QString& file : gone + stay) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(QByteArray(64 * 1024, 'x'));
    }
    const QString outside = root + QStringLiteral("/outside.json");
    QFile(outside).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside, link));
    // Another instance's save under way (one on another runtime folder, say) holds its file.
    const int holding = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holding, 0);
    const std::shared_ptr<void> release(nullptr, [holding](void*) { ::close(holding); });
    ASSERT_EQ(::flock(holding, LOCK_EX), 0);

    startApp();
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    for (const QString& file : gone)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString& file : stay)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// A program that opens connections to the app's socket and sends nothing asks for nothing: no
// notice. A burst of refusals opens one notice, not one each.
TEST_F(ShellEndToEnd, idleConnectionsOpenNoNoticeAndABurstOfRefusalsOnlyOne)
{
    writePreferences(R"({"welcomeDone": true})");
    startApp();
    ASSERT_TRUE(waitFor([&] { return toolsStarted(); })) << "the tools never started";
    const QString socket = root + QStringLiteral("/runtime/kettlewing/instance.sock");
    std::vector<int> idle;
    const std::shared_ptr<void> closeAll(nullptr, [&](void*) {
        for (int fd : idle)
            ::close(fd);
    });
    for (int i = 0; i < 41; ++i) {
        const int fd = connectTo(socket);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // Past the five seconds the app waits for a request.
    QThread::msleep(6500);
    EXPECT_EQ(windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")), 0);

    // Three requests longer than any line: each refused, one notice.
    const QByteArray tooLong(70 * 1024, 'x');
    for (int i = 0; i < 3; ++i) {
        const int fd = connectTo(socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        ASSERT_EQ(::send(fd, tooLong.constData(), size_t(tooLong.size()), MSG_NOSIGNAL), tooLong.size());
    }
    EXPECT_TRUE(
        waitFor([&] { return windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")) == 1; }));
    QThread::msleep(1000);
    EXPECT_EQ(windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")), 1);
    EXPECT_EQ(app.state(), QProcess::Running);
}

// Request files a start killed on its way left in the runtime folder go at the next start: the
// app's own names only, regular files only, and only stale ones (a fresh one may be a start's
// handing over right now).
TEST_F(ShellEndToEnd, staleRequestFilesAreRemovedAtTheStart)
{
    const QString folder = root + QStringLiteral("/runtime/kettlewing");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString stale = folder + QStringLiteral("/request-0123456789abcdef0123456789abcdef"),
                  fresh = folder + QStringLiteral("/request-fedcba9876543210fedcba9876543210"),
                  other = folder + QStringLiteral("/request-notours"),
                  link = folder + QStringLiteral("/request-00000000000000000000000000000abc");
    for (const QString& file : {stale, fresh, other}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kettlewing://finder/rename");
    }
    ASSERT_TRUE(QFile::link(stale, link));
    const utimbuf hourAgo{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    for (const QString& file : {stale, other})
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &hourAgo), 0);
    startApp();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(ShellEndToEnd, aFifoAtThePreferencesPathDoesNotBlockStartUp)
{
    QDir().mkpath(QFileInfo(preferencesFile()).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(preferencesFile()).constData(), 0600), 0);
    startApp();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo(preferencesFile()).isFile() == false) << "the FIFO stays as it was";
}

TEST_F(ShellEndToEnd, withoutATrayThePanelOpensAsAWindow)
{
    Desktop bare;
    QString why;
    ASSERT_TRUE(bare.start(why, false)) << why.toStdString();
    env.insert(QStringLiteral("DISPLAY"), bare.display);
    writePreferences(R"({"welcomeDone": true})");
    app.setProcessEnvironment(env);
    app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return bare.wideWindows(100) == 1; })) << bare.tree().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
}

namespace {
// Whether exactly one window of the app shows, and it is of the kind asked for.
bool showsOne(const Desktop& desktop, bool popup)
{
    const auto shown = desktop.shownWindows(100);
    return shown.size() == 1 && shown.front().popup == popup;
}
} // namespace

TEST_F(ShellEndToEnd, aTrayThatComesLateTakesThePanelBackToItsIcon)
{
    Desktop late;
    QString why;
    ASSERT_TRUE(late.start(why, false)) << why.toStdString();
    env.insert(QStringLiteral("DISPLAY"), late.display);
    writePreferences(R"({"welcomeDone": true})");
    app.setProcessEnvironment(env);
    app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(app.waitForStarted());
    // Started before the tray: the panel stands in as a window.
    ASSERT_TRUE(waitFor([&] { return showsOne(late, false); })) << late.tree().toStdString();

    ASSERT_TRUE(late.startTray(why)) << why.toStdString();
    ASSERT_TRUE(waitFor([&] { return late.trayIconDocked(); })) << "no tray icon docked";
    EXPECT_TRUE(waitFor([&] { return late.shownWindows(100).empty(); }))
        << "the window that stood in for the tray is still there";
    // The icon opens the panel at itself now, as a popup, not the framed window.
    std::optional<QRect> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = late.dockedIcon()) && icon->width() > 0; }));
    // A freshly docked icon may not take clicks yet: click again while nothing opens, after long
    // enough that a loaded machine's slow panel is not closed by the next click.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        // Where the icon is now: the tray may still be laying it out.
        if (const auto now = late.dockedIcon(); now && now->width() > 0) icon = now;
        late.click(icon->center());
        opened = waitFor([&] { return !late.shownWindows(100).empty(); }, 3000);
    }
    EXPECT_TRUE(opened) << "a click on the tray icon opened nothing";
    EXPECT_TRUE(waitFor([&] { return showsOne(late, true); })) << late.tree().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(ShellEndToEnd, withoutATrayThePanelWindowWithEveryToolOnFitsTheScreen)
{
    Desktop bare;
    QString why;
    ASSERT_TRUE(bare.start(why, false)) << why.toStdString();
    env.insert(QStringLiteral("DISPLAY"), bare.display);
    QByteArray every;
    for (const char* tool :
         {"awake",         "colorPicker",     "textExtractor", "screenRuler",  "glenrow",     "imageResizer",
          "fileLocksmith", "newFromTemplate", "print",         "zones",        "workspaces",  "shortcutGuide",
          "zoomDraw",      "mouseTools",      "windowMirror",  "keyboard",     "hostsEditor", "advancedPaste",
          "run",           "fileJournal",     "shortcutCoach", "reopenWindow", "stage"})
        every += (every.isEmpty() ? "\"" : ", \"") + QByteArray(tool) + '"';
    writePreferences(R"({"welcomeDone": true, "tools.enabled": [)" + every + "]}");
    app.setProcessEnvironment(env);
    app.start(QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")), {});
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return showsOne(bare, false); })) << bare.tree().toStdString();
    // Settled: the cards are in and measured (a queued re-measure may follow the first show).
    QRect window;
    int same = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto shown = bare.shownWindows(100);
        if (shown.size() != 1) return false;
        same = shown.front().rect == window ? same + 1 : 0;
        window = shown.front().rect;
        return same >= 8;
    }));
    // Taller than the screen, its last line (the note that is the only way back) was cut off.
    EXPECT_GT(window.height(), 400) << "the cards are in";
    EXPECT_GE(window.top(), 0);
    EXPECT_LE(window.bottom(), 799) << window.height();
}

namespace {
// The app as an ordinary user, as the stored files of a real home meet it: when the test runs as
// root (as in CI), the app runs as uid and gid 65534 in a home of that user's own, so a folder
// of mode 000 really is out of its reach.
class ShellAsUser : public ShellEndToEnd {
protected:
    static constexpr uid_t unprivileged = 65534;

    void SetUp() override
    {
        ShellEndToEnd::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() == 0) {
            // The test's own root is closed to other users: this one lives beside it.
            std::string folder = (std::filesystem::temp_directory_path() / "kettlewing-user-XXXXXX").string();
            ASSERT_NE(::mkdtemp(folder.data()), nullptr);
            userRoot = QString::fromStdString(folder);
        } else {
            userRoot = QString::fromStdString(TestEnvironment::freshFolder("user"));
        }
        useHome(userRoot);
        ASSERT_TRUE(QDir().mkpath(data()));
    }
    void TearDown() override
    {
        ShellEndToEnd::TearDown();
        if (userRoot.isEmpty()) return;
        // Open again what the test closed, so the folder can go.
        for (const QString& closed : std::as_const(closedFolders))
            ::chmod(QFile::encodeName(closed).constData(), 0700);
        std::error_code ec;
        std::filesystem::remove_all(QFile::encodeName(userRoot).toStdString(), ec);
    }

    QString data() const { return root + QStringLiteral("/home/.local/share/Kettlewing"); }
    // A folder the app's user can't read or enter.
    void closeFolder(const QString& folder)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        closedFolders << folder;
    }
    void makeFifo(const QString& file)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0) << file.toStdString();
    }

    // Starts the app as the ordinary user once everything in its home is that user's, but for
    // `leftToRoot` (as root); answers whether it started.
    bool launchAsUser(const QStringList& leftToRoot = {})
    {
        if (::geteuid() == 0) {
            const QByteArray top = QFile::encodeName(userRoot);
            [[maybe_unused]] const int owned = ::lchown(top.constData(), unprivileged, unprivileged);
            QDirIterator it(userRoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (leftToRoot.contains(path)) continue;
                [[maybe_unused]] const int each =
                    ::lchown(QFile::encodeName(path).constData(), unprivileged, unprivileged);
            }
            app.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged) != 0 ||
                    ::setuid(unprivileged) != 0)
                    ::_exit(126);
            });
        }
        for (const QString& closed : std::as_const(closedFolders))
            ::chmod(QFile::encodeName(closed).constData(), 0);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program(), {});
        return app.waitForStarted();
    }
    // As launchAsUser; answers whether it started its tools (the request token is saved by then).
    bool startAsUser()
    {
        if (!launchAsUser()) return false;
        const bool started = waitFor([&] {
            // Also takes in the news of its end: this loop runs no event loop.
            if (app.waitForFinished(1)) return true;
            return toolsStarted();
        });
        // Written by the app, as the user it runs as.
        struct stat st {};
        return started && app.state() == QProcess::Running &&
               ::stat(QFile::encodeName(preferencesFile()).constData(), &st) == 0 &&
               st.st_uid == (::geteuid() == 0 ? unprivileged : ::geteuid());
    }
    // What became of the app, for a failure's message.
    // The program the other user can run: the build's, when every folder above it lets others
    // through (a clone under root's own home does not), else the program and the engine modules
    // beside it linked or copied into that user's folder.
    QString program()
    {
        const QString built = QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing"));
        if (::geteuid() != 0 || reachableByOthers(built)) return built;
        const QString bin = userRoot + QStringLiteral("/bin");
        QDir().mkpath(bin);
        ::chmod(QFile::encodeName(bin).constData(), 0755);
        const QFileInfo beside(built);
        QStringList names{beside.fileName()};
        names += beside.dir().entryList({QStringLiteral("libKettlewing*Engine.so")}, QDir::Files);
        for (const QString& name : std::as_const(names)) {
            const QByteArray from = QFile::encodeName(beside.dir().filePath(name));
            const QByteArray to = QFile::encodeName(bin + QLatin1Char('/') + name);
            if (::link(from.constData(), to.constData()) != 0)
                QFile::copy(QString::fromLocal8Bit(from), bin + QLatin1Char('/') + name);
            ::chmod(to.constData(), 0755);
        }
        return bin + QLatin1Char('/') + beside.fileName();
    }
    static bool reachableByOthers(const QString& file)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        for (QDir d = QFileInfo(file).absoluteDir();;) {
            if (::stat(QFile::encodeName(d.absolutePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
                return false;
            if (d.isRoot()) return true;
            d.cdUp();
        }
    }
    QString said()
    {
        const QString state = app.state() == QProcess::NotRunning
                                  ? QStringLiteral("it ended (%1, code %2)")
                                        .arg(app.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                                        .arg(app.exitCode())
                                  : QStringLiteral("it still runs");
        return state + QStringLiteral(", saying: ") + QString::fromLocal8Bit(app.readAll());
    }
    // SIGTERM ends it cleanly: a main thread stuck on a file would never take the signal.
    void expectCleanEndOnSigterm()
    {
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().constData();
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(5000)) << "still running five seconds after SIGTERM";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAll().constData();
        EXPECT_EQ(app.exitCode(), 0);
    }

    QString userRoot;
    QStringList closedFolders;
};
} // namespace

// Under umask 000, as a user who is not root: no folder the app makes at its start is open to
// others' writing, neither its own nor those other programs read (Dolphin's service menus and
// the folders above them, the Trash the journal watches), so no one else can drop in a menu
// entry that runs as this user.
TEST_F(ShellAsUser, underUmaskZeroNoFolderItMakesCanBeWrittenByOthers)
{
    const QString tools = userRoot + QStringLiteral("/tools");
    QDir().mkpath(tools);
    ::chmod(QFile::encodeName(tools).constData(), 0755);
    QFile dolphin(tools + QStringLiteral("/dolphin"));
    ASSERT_TRUE(dolphin.open(QIODevice::WriteOnly));
    dolphin.write("#!/bin/sh\nexit 0\n");
    dolphin.close();
    ::chmod(QFile::encodeName(dolphin.fileName()).constData(), 0755);
    env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["fileJournal", "newFromTemplate", "glenrow",
                         "print", "imageResizer", "fileLocksmith"]})");
    const QString home = root + QStringLiteral("/home");
    const QString menus = home + QStringLiteral("/.local/share/kio/servicemenus");
    const mode_t before = ::umask(0);
    const bool started = startAsUser();
    ::umask(before);
    ASSERT_TRUE(started) << "the tools never started; " << said().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return !QDir(menus).entryList({QStringLiteral("kettlewing-*.desktop")}, QDir::Files).isEmpty() &&
               QFileInfo::exists(home + QStringLiteral("/.local/share/Trash/files"));
    })) << "Dolphin's menus and the Trash are made at the start";
    QStringList folders = {home};
    QDirIterator it(home, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    for (const QString& folder : std::as_const(folders)) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 022, 0u)
            << folder.toStdString() << " is open to others: " << std::oct << (st.st_mode & 0777);
    }
    EXPECT_TRUE(folders.contains(home + QStringLiteral("/.local/share/kio")));
    expectCleanEndOnSigterm();
}

// A tape folder left unreadable (mode 000, or root's after a run under sudo) is left out of the
// list; the app starts with Stage on and every readable tape still listed.
TEST_F(ShellAsUser, anUnreadableTapeFolderIsLeftOutAndTheAppStarts)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["stage"]})");
    closeFolder(data() + QStringLiteral("/Tapes/0E3C6B1A-8F2D-4C5B-9A7E-1D2F3A4B5C6D"));
    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    expectCleanEndOnSigterm();
}

// A recording cut short whose movie the user can't read now stays where it is, movie and all, as
// do one whose movie's header is damaged (the pictures after it whole) and a tape whose
// description is damaged; only a recording that holds nothing goes to the Trash.
TEST_F(ShellAsUser, aTapeWhoseMovieCantBeReadIsNeverTrashed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_FAIL() << "ffmpeg is installed with the project's packages";
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["stage"]})");
    const QString tapes = data() + QStringLiteral("/Tapes/");
    const auto unfinished = [&](const QString& id) {
        const QString json =
            QStringLiteral(R"({"current":1,"displayFrame":[[0,0],[800,600]],"duration":0,"id":"%1",)"
                           R"("made":"2026-01-01T09:00:00Z","name":"Lesson, cut short",)"
                           R"("versions":[{"made":"2026-01-01T09:00:00Z","note":"Recorded","number":1}]})")
                .arg(id);
        QDir().mkpath(tapes + id);
        QFile f(tapes + id + QStringLiteral("/unfinished.json"));
        return f.open(QIODevice::WriteOnly) && f.write(json.toUtf8()) > 0;
    };
    const auto movieIn = [&](const QString& id) {
        QDir().mkpath(tapes + id);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=blue:s=64x48:r=30:d=1"), QStringLiteral("-movflags"),
                      QStringLiteral("+frag_keyframe+empty_moov"),
                      tapes + id + QStringLiteral("/movie.mov")});
        return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
    };
    const QString denied = QStringLiteral("6A1F0C3E-2B4D-4E5F-8A9B-0C1D2E3F4A5B"),
                  damaged = QStringLiteral("7B2E1D4F-3C5A-4F6E-9B0C-1D2E3F4A5B6C"),
                  nothing = QStringLiteral("8C3F2E5A-4D6B-4A7F-8C1D-2E3F4A5B6C7D"),
                  header = QStringLiteral("9D4A3F6B-5E7C-4B8A-9D2E-3F4A5B6C7D8E");
    ASSERT_TRUE(unfinished(denied) && movieIn(denied));
    ASSERT_TRUE(unfinished(header) && movieIn(header));
    const QString headerMovie = tapes + header + QStringLiteral("/movie.mov");
    {
        QFile f(headerMovie);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(QByteArray(32, '\0')), 32);
    }
    const qint64 headerSize = QFileInfo(headerMovie).size();
    ASSERT_TRUE(movieIn(damaged));
    {
        QFile f(tapes + damaged + QStringLiteral("/tape.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"current":1,"name":"cut)");
    }
    ASSERT_TRUE(unfinished(nothing));
    const QByteArray movie = QFile::encodeName(tapes + denied + QStringLiteral("/movie.mov"));
    const qint64 size = QFileInfo(QString::fromLocal8Bit(movie)).size();
    ASSERT_EQ(::chmod(movie.constData(), 0), 0);

    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    const QString trash = root + QStringLiteral("/home/.local/share/Trash/files/");
    // The tape store looks at what recordings left as the tools start, after the token is saved.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(trash + nothing); }))
        << "a recording that holds nothing goes to the Trash";
    EXPECT_FALSE(QFileInfo::exists(tapes + nothing));
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(movie)).size(), size)
        << "the unreadable movie is where it was";
    EXPECT_TRUE(QFileInfo::exists(tapes + denied + QStringLiteral("/unfinished.json")));
    EXPECT_FALSE(QFileInfo::exists(trash + denied));
    EXPECT_TRUE(QFileInfo::exists(tapes + damaged + QStringLiteral("/movie.mov")));
    EXPECT_FALSE(QFileInfo::exists(trash + damaged));
    EXPECT_EQ(QFileInfo(headerMovie).size(), headerSize) << "a movie whose header is damaged is kept";
    EXPECT_TRUE(QFileInfo::exists(tapes + header + QStringLiteral("/unfinished.json")));
    EXPECT_FALSE(QFileInfo::exists(trash + header));
    expectCleanEndOnSigterm();
}

// A rename record the user can't read (mode 000) is told once, with how many hidden items the
// folder of the last rename holds; the record is kept aside, nothing is moved.
TEST_F(ShellAsUser, aRenameRecordItCantReadIsToldOnceWithTheHiddenItemsOfTheFoldersItKnows)
{
    const QString trip = root + QStringLiteral("/home/Pictures/Trip");
    const QString journal = data() + QStringLiteral("/rename-journal");
    const QString record = journal + QStringLiteral("/rename-ABCDEF12.json");
    ASSERT_TRUE(leaveRenameCutShort(trip, record, 10));
    ::chmod(QFile::encodeName(journal).constData(), 0700);
    ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0), 0);
    writePreferences(QStringLiteral(R"({"welcomeDone": true, "tools.enabled": ["glenrow"],
                                        "rename.last": [{"from": "%1/old.jpg", "to": "%1/new.jpg"}]})")
                         .arg(trip)
                         .toUtf8());
    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    QByteArray log;
    ASSERT_TRUE(waitFor([&] {
        app.waitForReadyRead(25);
        log += app.readAll();
        return desktop->tree().contains(QLatin1String(renameNotice)) &&
               log.contains("couldn't read the record of a rename cut short (Permission denied)");
    })) << log.constData();
    EXPECT_EQ(namesStartingWith(trip, QStringLiteral(".kwrename-ABCDEF12-")), 10);
    const QStringList kept = QDir(journal).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("rename-ABCDEF12.json.damaged-"))) << kept[0].toStdString();

    // Said once: the next start has nothing to say.
    app.kill();
    app.waitForFinished(5000);
    ASSERT_TRUE(waitFor([&] { return !desktop->tree().contains(QLatin1String(renameNotice)); }));
    ASSERT_TRUE(startAsUser()) << said().toStdString();
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    QThread::msleep(1500);
    EXPECT_FALSE(desktop->tree().contains(QLatin1String(renameNotice)));
    expectCleanEndOnSigterm();
}

// As a user who is not root: a runtime folder named that isn't there is as none, and the app
// starts; an instance folder refused as unsafe (open to others, another user's) is said in a
// window, with what to do, as well as on standard error.
TEST_F(ShellAsUser, aMissingRuntimeFolderIsAsNoneAndARefusedInstanceFolderIsSaidInAWindow)
{
    writePreferences(R"({"welcomeDone": true})");
    const QString temporary = userRoot + QStringLiteral("/tmp"),
                  runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    // Its parent gone too: it can't be made.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), userRoot + QStringLiteral("/gone/run"));
    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    const uid_t user = ::geteuid() == 0 ? unprivileged : ::geteuid();
    EXPECT_TRUE(QFileInfo::exists(temporary + QStringLiteral("/kettlewing-%1/instance.sock").arg(user)));
    expectCleanEndOnSigterm();
    // Missing alone: made, the user's own.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), userRoot + QStringLiteral("/lost"));
    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    // The tools' first save was the first start's: the socket says this one is up.
    const QByteArray socket = QFile::encodeName(userRoot + QStringLiteral("/lost/kettlewing/instance.sock"));
    struct stat st {};
    ASSERT_TRUE(waitFor([&] { return ::stat(socket.constData(), &st) == 0; })) << said().toStdString();
    EXPECT_EQ(st.st_uid, user);
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    expectCleanEndOnSigterm();

    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString folder = runtime + QStringLiteral("/kettlewing");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Refusal {
        mode_t mode;
        bool root;
        const char* says;
    };
    std::vector<Refusal> refusals = {{0777, false, " can be opened by other users"}};
    if (::geteuid() == 0) refusals.push_back({0700, true, " belongs to another user"});
    for (const Refusal& r : refusals) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), r.mode), 0);
        if (r.root) ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
        ASSERT_TRUE(launchAsUser(r.root ? QStringList{folder} : QStringList{}));
        EXPECT_TRUE(waitFor([&] {
            return windowsNamed(env, app.processId(), QStringLiteral("Kettlewing")) == 1;
        })) << said().toStdString();
        QByteArray out;
        EXPECT_TRUE(waitFor([&] {
            app.waitForReadyRead(25);
            out += app.readAll();
            return out.contains("Kettlewing: the instance folder " + QFile::encodeName(folder) + r.says);
        })) << out.constData();
        EXPECT_EQ(app.state(), QProcess::Running) << "the window waits for the user";
        app.kill();
        app.waitForFinished(5000);
    }
}

// A FIFO where a stored file should be is refused as no regular file, never opened to wait on:
// the journal, the clipboard history, a tape's description and unfinished description, and a
// waiting report (with an endpoint set, so the outbox is read at the start).
TEST_F(ShellAsUser, fifosInPlaceOfStoredFilesNeitherStopTheStartNorTheQuit)
{
    writePreferences(R"({"welcomeDone": true, "tools.enabled": ["stage", "fileJournal", "advancedPaste"],
                         "FeedbackURL": "http://127.0.0.1:9/feedback"})");
    makeFifo(data() + QStringLiteral("/file-journal.json"));
    makeFifo(data() + QStringLiteral("/clipboard-history.json"));
    makeFifo(data() + QStringLiteral("/Tapes/0E3C6B1A-8F2D-4C5B-9A7E-1D2F3A4B5C6D/tape.json"));
    makeFifo(data() + QStringLiteral("/Tapes/1F4D7C2B-9A3E-4D6C-8B8F-2E3A4B5C6D7E/unfinished.json"));
    makeFifo(data() + QStringLiteral("/outbox/7c9e6679-7425-40de-944b-e07fc1f90ae7.json"));
    ASSERT_TRUE(startAsUser()) << "the tools never started; " << said().toStdString();
    ASSERT_TRUE(waitFor([&] { return desktop->trayIconDocked(); })) << "no tray icon docked";
    expectCleanEndOnSigterm();
}
