// The whole app on mutter, headless, as a user who is not root, with its session bus and
// dconf: GNOME 43's portal has no global shortcuts, so a tool's shortcut becomes a custom key
// binding of GNOME's settings, whose command hands the run to the app. Mutter alone runs no
// settings daemon (gnome-shell and gsd-media-keys press the keys in a full GNOME), so the
// binding's command is run here as the daemon runs it.
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {
WaylandBeforeMain& mutter()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::mutter;
        return o;
    }());
    return w;
}
const bool startedBeforeMain = (mutter(), true);

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QThread::msleep(25);
    }
    return true;
}

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string ours = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kettlewing-19/";

class OnMutter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mutter().session()) KW_UNAVAILABLE() << mutter().why();
        const QString preferences =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kettlewing/preferences.json");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
        TestEnvironment::put(
            preferences.toStdString(),
            R"({"tools.enabled": ["run"], "tools.shortcuts": {"run": {"keyCode": 49, "modifiers": 2048}}})");
    }
    WaylandSession& session() { return *mutter().session(); }
    QString gsettings(const std::string& schema, const std::string& key)
    {
        QByteArray out;
        session().run({"gsettings", "get", schema, key}, &out);
        return QString::fromUtf8(out).trimmed();
    }
    QString entry(const char* key) { return gsettings(std::string(entrySchema) + ':' + ours, key); }
    bool listed()
    {
        return gsettings(listSchema, "custom-keybindings").contains(QString::fromStdString(ours));
    }
    pid_t startApp() { return session().spawn({TestEnvironment::besideThisBinary("kettlewing")}); }
    bool ends(pid_t app, int signal)
    {
        ::kill(app, signal);
        bool ended = false;
        return waitFor([&] { return ended = ended || ::waitpid(app, nullptr, WNOHANG) == app; });
    }
    bool runWindowShown() { return session().run({"xdotool", "search", "--name", "^Run$"}) == 0; }
};
} // namespace

TEST_F(OnMutter, aToolsShortcutIsAGnomeCustomBindingWhoseCommandRunsTheToolAndGoesWithTheApp)
{
    const pid_t app = startApp();
    ASSERT_TRUE(waitFor([&] { return listed(); }, 20000)) << "no custom binding made";
    EXPECT_EQ(entry("binding"), QStringLiteral("'<Alt>space'"));
    EXPECT_EQ(entry("name"), QStringLiteral("'Kettlewing: Run'"));
    const QString command = entry("command");
    const QString expected = QString::fromStdString(TestEnvironment::besideThisBinary("kettlewing")) +
                             QStringLiteral(" --hotkey 19");
    ASSERT_EQ(command, QLatin1Char('\'') + expected + QLatin1Char('\''));

    // As GNOME's settings daemon runs it, split as a shell would: the plain words.
    ASSERT_FALSE(runWindowShown());
    std::vector<std::string> argv;
    for (const QString& word : expected.split(QLatin1Char(' ')))
        argv.push_back(word.toStdString());
    EXPECT_EQ(session().run(argv), 0);
    EXPECT_TRUE(waitFor([&] { return runWindowShown(); })) << "the command didn't open the tool";

    ASSERT_TRUE(ends(app, SIGTERM));
    EXPECT_FALSE(listed()) << "the binding stayed after the app quit";
    EXPECT_EQ(entry("command"), QStringLiteral("''"));
    // With no app to take it, the command starts nothing.
    EXPECT_EQ(session().run(argv), 0);
    EXPECT_FALSE(runWindowShown());
}

TEST_F(OnMutter, theBindingsACrashedRunLeftAreGoneAtTheNextStart)
{
    const pid_t crashed = startApp();
    ASSERT_TRUE(waitFor([&] { return listed(); }, 20000));
    ASSERT_TRUE(ends(crashed, SIGKILL));
    ASSERT_TRUE(listed());
    // The next start, with the tool off.
    TestEnvironment::put(
        (qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kettlewing/preferences.json"))
            .toStdString(),
        R"({"tools.enabled": []})");
    const pid_t next = startApp();
    EXPECT_TRUE(waitFor([&] { return !listed(); }, 20000)) << "a crashed run's binding stayed";
    EXPECT_EQ(entry("binding"), QStringLiteral("''"));
    ASSERT_TRUE(ends(next, SIGTERM));
}
