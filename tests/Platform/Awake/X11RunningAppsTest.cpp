// The running-applications backend against an Xvfb of its own with openbox and real xterm
// windows, one launched as from a desktop entry, one that only inherited such a launch, one
// known by its window class alone.
#include "Platform/Linux/X11RunningApps.h"

#include "tests/Platform/Registry/XServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::unique_ptr<XServer> server;

pid_t spawnXterm(const QByteArray& windowClass, const QByteArray& desktopFile, bool launchedItself)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", server->display().constData(), 1);
        if (!desktopFile.isEmpty()) {
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.constData(), 1);
            // exec keeps the pid: this is the pid the window will carry.
            const pid_t launched = launchedItself ? ::getpid() : ::getppid();
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", QByteArray::number(launched).constData(), 1);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("xterm", "xterm", "-class", windowClass.constData(), "-geometry", "20x4", "-e", "sleep", "600",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t& pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

void writeEntry(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class X11RunningAppsTest : public ::testing::Test {
protected:
    static inline pid_t launched = -1, inherited = -1, plain = -1;
    static inline QString launchedEntry;
    static inline bool ready = false;
    static inline std::string why;

    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty()) {
            why = "needs xterm and openbox";
            return;
        }
        server = std::make_unique<XServer>();
        if (!server->start() || !server->startWindowManager()) {
            why = "couldn't start Xvfb with openbox: " + server->error().toStdString();
            return;
        }
        const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
        launchedEntry = apps + "/org.example.KwLaunched.desktop";
        writeEntry(launchedEntry, "[Desktop Entry]\nType=Application\nName=Launched Probe\nExec=xterm\n");
        writeEntry(apps + "/kw-plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain Probe\n"
                                               "StartupWMClass=KwPlain\nExec=xterm\n");
        launched = spawnXterm("KwLaunched", QFile::encodeName(launchedEntry), true);
        inherited = spawnXterm("KwInherited", QFile::encodeName(launchedEntry), false);
        plain = spawnXterm("KwPlain", {}, false);
        ready = true;
    }
    static void TearDownTestSuite()
    {
        stop(launched);
        stop(inherited);
        stop(plain);
        server.reset();
    }
    void SetUp() override
    {
        if (!ready)
            KW_UNAVAILABLE() << why;
    }

    // Windows appear when their clients get round to it; nothing tells us, so look again.
    static QList<RunningApp> appsOnceShown(X11RunningApps& backend, qsizetype count)
    {
        QDeadlineTimer deadline(20000);
        QList<RunningApp> apps;
        while (!deadline.hasExpired()) {
            apps = backend.runningApps();
            if (apps.size() >= count)
                break;
            QThread::msleep(20);
        }
        return apps;
    }
};

TEST_F(X11RunningAppsTest, shouldListEachAppByDesktopIdOrWindowClassWithItsName)
{
    X11RunningApps backend(server->display());
    auto apps = appsOnceShown(backend, 3);
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const QList<RunningApp> expected{{"KwInherited", "KwInherited", inherited},
                                     {"KwPlain", "Plain Probe", plain},
                                     {"org.example.KwLaunched", "Launched Probe", launched}};
    ASSERT_EQ(apps.size(), expected.size());
    for (int i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].id, expected[i].id);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].pid, expected[i].pid);
    }
    EXPECT_EQ(backend.runningIDs(), (QSet<QString>{"KwInherited", "KwPlain", "org.example.KwLaunched"}));
}

TEST_F(X11RunningAppsTest, shouldDropAnAppOnceItsWindowIsGone)
{
    X11RunningApps backend(server->display());
    ASSERT_EQ(appsOnceShown(backend, 3).size(), 3);
    pid_t extra = spawnXterm("KwShortLived", {}, false);
    ASSERT_EQ(appsOnceShown(backend, 4).size(), 4);
    EXPECT_TRUE(backend.runningIDs().contains("KwShortLived"));
    stop(extra);
    QDeadlineTimer deadline(20000);
    while (backend.runningIDs().contains("KwShortLived") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(backend.runningIDs().contains("KwShortLived"));
    EXPECT_EQ(backend.runningIDs().size(), 3);
}

TEST_F(X11RunningAppsTest, shouldListNothingWithoutAnXServer)
{
    X11RunningApps backend(":65000");
    EXPECT_TRUE(backend.runningApps().isEmpty());
    EXPECT_TRUE(backend.runningIDs().isEmpty());
}

} // namespace
