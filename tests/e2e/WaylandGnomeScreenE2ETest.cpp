// The screen stills on mutter, headless, as GNOME 43 allows them: the real xdg-desktop-portal
// with XDG_CURRENT_DESKTOP=GNOME, and behind it a backend of the test's own in place of
// xdg-desktop-portal-gnome, whose screenshots need GNOME Shell (org.gnome.Shell.Screenshot),
// which does not run here. The frontend asks its one question through the backend's Access
// dialog the first time and keeps the answer in the permission store.
#include "Kettlewing/Settings/PermissionTour.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/ScreenGrab.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {
constexpr QRgb stillColor = 0x2a5d8f;
const char* const backendName = "org.freedesktop.impl.portal.desktop.kwgnome";

// The backend is found as GNOME's would be: a portal description naming it for GNOME, and a
// service file that starts it when the frontend first asks.
struct MutterBeforeMain {
    std::string why = "not started for the test listing";
    std::unique_ptr<WaylandBeforeMain> session;
    QString log;

    MutterBeforeMain()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        why.clear();
        if (!WaylandSession::runAsTestUser(&why)) return;
        TestEnvironment::isolate();
        const QString portals = QString::fromStdString(TestEnvironment::freshFolder("portals"));
        log = portals + QStringLiteral("/calls");
        TestEnvironment::put((portals + QStringLiteral("/kwgnome.portal")).toStdString(),
                             std::string("[portal]\nDBusName=") + backendName +
                                 "\nInterfaces=org.freedesktop.impl.portal.Screenshot;"
                                 "org.freedesktop.impl.portal.Access;\nUseIn=gnome\n");
        const QString services = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dbus-1/services");
        QDir().mkpath(services);
        TestEnvironment::put(
            (services + QStringLiteral("/") + QLatin1String(backendName) + QStringLiteral(".service"))
                .toStdString(),
            std::string("[D-BUS Service]\nName=") + backendName +
                "\nExec=" + TestEnvironment::besideThisBinary("KettlewingFakeScreenshotPortal") + " " +
                backendName + " " + log.toStdString() + " " + std::to_string(WaylandSession::width) + " " +
                std::to_string(WaylandSession::height) + " 2a5d8f\n");
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::mutter;
        o.portal = true;
        o.portalDescriptions = portals.toStdString();
        session = std::make_unique<WaylandBeforeMain>(o);
        if (!session->session()) why = session->why();
    }
};

MutterBeforeMain& mutter()
{
    static MutterBeforeMain m;
    return m;
}

const bool startedBeforeMain = (mutter(), true);

QStringList calls()
{
    QFile file(mutter().log);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

class ScreenOnGnome : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mutter().session || !mutter().session->session() ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << mutter().why;
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    }
    void TearDown() override { Platform::reset(); }
};
} // namespace

TEST_F(ScreenOnGnome, theFirstStillAsksTheDesktopsOneQuestionAndLaterOnesAskNothing)
{
    const PermissionProbe& probe = Platform::get<PermissionProbe>();
    EXPECT_TRUE(probe.isGranted(Permission::screenRecording));
    EXPECT_EQ(
        PermissionTourView::hereLine(Permission::screenRecording, true),
        QStringLiteral("The first time a tool looks at the screen, GNOME asks whether applications may take "
                       "screenshots: choose Allow."));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first still" : "second still");
        const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
        ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
        ASSERT_EQ(outcome.shots.size(), 1);
        EXPECT_EQ(outcome.shots[0].image.size(), QSize(WaylandSession::width, WaylandSession::height));
        EXPECT_EQ(outcome.shots[0].image.pixel(10, 10) & 0xFFFFFF, stillColor);
    }
    const QStringList said = calls();
    ASSERT_EQ(said.size(), 3) << said.join(u'|').toStdString();
    // The frontend's own question for apps it knows no id of, once.
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("access Allow "))) << said[0].toStdString();
    EXPECT_TRUE(said[0].endsWith(QStringLiteral("to Take Screenshots?"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].endsWith(QStringLiteral("interactive=false")));
    EXPECT_TRUE(said[2].startsWith(QStringLiteral("screenshot ")));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/Pictures/Screenshot.png")))
        << "the still stays in the user's pictures";
}
