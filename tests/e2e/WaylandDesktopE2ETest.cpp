// The Wayland desktops the tests start, as the tests rely on them: sway and mutter headless as a
// user who is not root, each with its session bus and portal; wtype's keys reach sway's bindings
// while a native window has the focus, grim reads what sway painted, and a GSettings value a
// session's program writes lands in the test's own home.
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Before main: a root test process becomes the test user, and the test's home exists before any
// session starts.
const WaylandTestUser asTestUser;

WaylandSession::Options options(WaylandSession::Compositor compositor)
{
    WaylandSession::Options o;
    o.compositor = compositor;
    o.portal = true;
    o.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    return o;
}

bool waitForFile(const QString& path)
{
    for (int i = 0; i < 500 && !QFileInfo::exists(path); ++i)
        QThread::msleep(10);
    return QFileInfo::exists(path);
}
} // namespace

TEST(WaylandDesktops, swayRunsAsAUserWhoIsNotRootAndItsBindingsSeeTypedKeysOverANativeWindow)
{
    if (!asTestUser.why.empty()) KW_UNAVAILABLE() << asTestUser.why;
    ASSERT_NE(::geteuid(), 0u);
    const QString fired = QString::fromStdString(TestEnvironment::freshFolder()) + QStringLiteral("/fired");
    WaylandSession::Options o = options(WaylandSession::Compositor::sway);
    o.swayConfig = "bindsym --no-repeat Ctrl+Alt+Mod4+c exec touch " + fired.toStdString();
    WaylandSession sway(o);
    if (!sway.start()) KW_UNAVAILABLE() << sway.error().toStdString();
    EXPECT_FALSE(sway.display().isEmpty()) << "no Xwayland";

    // What sway painted itself, before any window covers it.
    const QImage still = QImage::fromData(sway.grim(5, 5, 1, 1), "PNG");
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still.pixel(0, 0) & 0xFFFFFF, WaylandSession::swayBackground);

    ASSERT_GT(sway.foot(QStringLiteral("kw-native")), 0) << sway.error().toStdString();
    EXPECT_TRUE(sway.type(
        {"-M", "ctrl", "-M", "alt", "-M", "logo", "-k", "c", "-m", "logo", "-m", "alt", "-m", "ctrl"}));
    EXPECT_TRUE(waitForFile(fired)) << "the binding didn't fire";
    EXPECT_EQ(sway.focusedWindow(), QStringLiteral("kw-native"));

    // A binding added while sway runs, as the app adds its own.
    const QString added = fired + QStringLiteral("2");
    int status = -1;
    sway.swaymsg({"bindsym --no-repeat Ctrl+Alt+d exec touch " + added.toStdString()}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sway.type({"-M", "ctrl", "-M", "alt", "-k", "d", "-m", "alt", "-m", "ctrl"}));
    EXPECT_TRUE(waitForFile(added));
}

TEST(WaylandDesktops, mutterRunsWithItsBusAndXwaylandAndTheSessionsSettingsStayInTheTestsHome)
{
    if (!asTestUser.why.empty()) KW_UNAVAILABLE() << asTestUser.why;
    WaylandSession mutter(options(WaylandSession::Compositor::mutter));
    if (!mutter.start()) KW_UNAVAILABLE() << mutter.error().toStdString();
    EXPECT_EQ(mutter.currentDesktop(), "GNOME");
    EXPECT_FALSE(mutter.display().isEmpty());
    EXPECT_EQ(mutter.run({"xset", "q"}), 0) << "Xwayland doesn't take clients";
    // dconf's service, activated on the session's bus, writes where the test's home is.
    EXPECT_EQ(mutter.run({"gsettings", "set", "org.gnome.desktop.interface", "cursor-size", "48"}), 0);
    QByteArray read;
    EXPECT_EQ(mutter.run({"gsettings", "get", "org.gnome.desktop.interface", "cursor-size"}, &read), 0);
    EXPECT_EQ(read.trimmed(), "48");
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/dconf/user")));
}
