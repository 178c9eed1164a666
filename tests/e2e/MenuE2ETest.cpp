// The menu on a real X server with a tray and a private session bus: the tray icon, the
// panel it opens, and a keep-awake plan started from the panel reaching the (stand-in)
// inhibitors on the bus. The app's objects live in this process with the Linux backends;
// every click goes through the X server as a user's would.
#include "Kettlewing/Awake/AwakeCard.h"
#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Shell/KettlewingApp.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "KettlewingKit/Awake/AwakePlan.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/Platform/Awake/FakeSleepServices.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {
// Started before the test main makes the application, so that Qt connects to its display.
// Not started for the test listing at build time.
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    bool up = false;

    PrivateDesktop()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus.isEmpty() || bus.startsWith("disabled:")) {
            skipReason = QStringLiteral("needs a private bus: run under dbus-run-session");
            return;
        }
        if (!desktop.start(skipReason)) return;
        qputenv("DISPLAY", desktop.display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // logind is asked on the system bus: here that is the private bus too, never the host's.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
        up = true;
    }
};

PrivateDesktop& privateDesktop()
{
    static PrivateDesktop d;
    return d;
}

const bool startedBeforeMain = (privateDesktop(), true);

MenuPanelWindow* openPanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<MenuPanelWindow*>(w); panel && panel->isVisible()) return panel;
    return nullptr;
}

class MenuOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!privateDesktop().up || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << privateDesktop().skipReason.toStdString();
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        auto loginBus = QDBusConnection::connectToBus(address, QStringLiteral("login"));
        ASSERT_TRUE(
            loginBus.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(loginBus.registerService("org.freedesktop.login1"));
        auto saverBus = QDBusConnection::connectToBus(address, QStringLiteral("saver"));
        ASSERT_TRUE(
            saverBus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(saverBus.registerService("org.freedesktop.ScreenSaver"));

        Platform::reset();
        Platform::installLinuxBackends();
        // The welcome has been seen: the first start opens no window of its own.
        Platform::get<Defaults>().setValue(QStringLiteral("welcomeDone"), true);
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("login"));
        QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
    }

    // The registry, the tray icon and its panel, as the app starts them.
    Scenes& startMenu()
    {
        Caddow& caddow = Caddow::shared();
        scenes = std::make_unique<Scenes>(updates);
        installMenu(*scenes, caddow);
        caddow.startOnTools();
        scenes->showTrayIcon();
        return *scenes;
    }

    FakeLogin login;
    FakeScreenSaver saver;
    Updates updates{Updates::Settings{}};
    std::unique_ptr<Scenes> scenes;
};
} // namespace

TEST_F(MenuOnX, aClickOnTheTrayOpensThePanelAndOneHourThereKeepsTheComputerAwake)
{
    Scenes& scenes = startMenu();
    ASSERT_TRUE(Caddow::shared().isOn(ToolID::awake)) << "only Awake is on after the first start";

    std::optional<QRect> icon;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (icon = privateDesktop().desktop.dockedIcon()).has_value(); }, 10000))
        << "no tray icon docked";
    EXPECT_EQ(scenes.trayIcon()->toolTip(), "Kettlewing");

    // A freshly docked icon may not take clicks yet: click again while the icon hears none. Not
    // while the panel is merely slow to show on a loaded machine: a second click would close it.
    int clicks = 0;
    QObject::connect(scenes.trayIcon(), &QSystemTrayIcon::activated, [&] { ++clicks; });
    for (int attempt = 0; attempt < 10 && clicks == 0; ++attempt) {
        // Where the icon is now: the tray may still be laying it out.
        if (const auto now = privateDesktop().desktop.dockedIcon()) icon = now;
        privateDesktop().desktop.click(icon->center());
        (void)QTest::qWaitFor([&] { return clicks > 0; }, 1000);
    }
    ASSERT_GT(clicks, 0) << "the tray icon heard no click";
    MenuPanelWindow* panel = nullptr;
    (void)QTest::qWaitFor([&] { return (panel = openPanel()) != nullptr; }, 10000);
    ASSERT_NE(panel, nullptr) << "a click on the tray icon opened no panel";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 10000));
    auto* card = panel->findChild<AwakeCard*>();
    ASSERT_NE(card, nullptr) << "Awake is on, so the Everyday card shows";
    EXPECT_EQ(card->statusText(), "Off \u00B7 the computer sleeps as usual");
    // Opened above the bottom tray, and within the display.
    EXPECT_LE(panel->frameGeometry().bottom(), icon->top());
    EXPECT_TRUE(panel->screen()->geometry().contains(panel->frameGeometry()));

    // What the user sees, read back from the X server once the panel has painted itself there:
    // its background at the top-left corner, not the black root behind it.
    const QRect box = panel->frameGeometry();
    const QColor background = panel->palette().color(QPalette::Window);
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = panel->screen()->grabWindow(0, box.x(), box.y(), box.width(), box.height()).toImage();
            return shot.size() == box.size() && shot.pixelColor(4, 4) == background;
        },
        10000))
        << "the panel's background never reached the screen";
    ASSERT_EQ(shot.size(), box.size());
    const QString artifact = QDir::current().filePath(QStringLiteral("menu-panel.png"));
    ASSERT_TRUE(shot.save(artifact));
    std::cout << "panel screenshot: " << artifact.toStdString() << std::endl;
    RecordProperty("screenshot", artifact.toStdString());
    EXPECT_EQ(shot.pixelColor(4, 4), background);

    QAbstractButton* oneHour = card->quickButtons().value(0);
    ASSERT_NE(oneHour, nullptr);
    ASSERT_EQ(oneHour->text(), "1 hour");
    const double clicked = Platform::get<Clock>().now();
    privateDesktop().desktop.click(oneHour->mapToGlobal(oneHour->rect().center()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibits.size() == 1 && login.locks.size() == 1; }, 10000))
        << "the plan reached no inhibitor";
    EXPECT_EQ(saver.inhibits[0].value(0), "Kettlewing");
    EXPECT_EQ(login.locks[0].args.value(0), "idle:sleep");
    AwakeController& awake = AwakeController::shared();
    ASSERT_TRUE(awake.isOn());
    EXPECT_EQ(awake.plan()->kind(), AwakePlan::Kind::Until);
    EXPECT_NEAR(awake.plan()->end(), clicked + 3600, 5);
    EXPECT_EQ(scenes.trayIcon()->toolTip(), "Kettlewing, computer kept awake");
    EXPECT_EQ(card->tileSymbol(), "cup.and.saucer.fill");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->frameGeometry().height() < box.height(); }, 5000))
        << "the quick row goes while a plan runs, and the panel shrinks with it";
    // The panel moves to keep its bottom edge a moment after it shrinks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->frameGeometry().bottom() == box.bottom(); }, 5000));
    const QRect onBox = panel->frameGeometry();
    EXPECT_EQ(onBox.bottom(), box.bottom()) << "it keeps its bottom edge above the tray";
    const QString onArtifact = QDir::current().filePath(QStringLiteral("menu-panel-awake.png"));
    ASSERT_TRUE(
        panel->screen()->grabWindow(0, onBox.x(), onBox.y(), onBox.width(), onBox.height()).save(onArtifact));
    std::cout << "panel screenshot with a plan running: " << onArtifact.toStdString() << std::endl;

    awake.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.uninhibits.size() == 1 && login.released(0); }, 10000))
        << "ending the plan gives both back";
    EXPECT_EQ(scenes.trayIcon()->toolTip(), "Kettlewing");
}

// The icon is what a user waits for at start-up: the tools start, and the jobs that wait for the
// icon run, only once it is on screen, so that none of them holds it up.
TEST_F(MenuOnX, theToolsStartOnceTheTrayIconIsOnScreen)
{
    const Desktop& desktop = privateDesktop().desktop;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.trayIconShown(); }, 10000))
        << "an icon of before stays";
    Caddow& caddow = Caddow::shared();
    std::optional<bool> shownAtToolsStart;
    KettlewingApp app({[&] {
                           shownAtToolsStart = desktop.trayIconShown();
                           caddow.startOnTools();
                       },
                       {}},
                      Updates::Settings{});
    installMenu(app.scenes(), caddow);
    app.finishLaunching();
    EXPECT_FALSE(app.hasFinishedLaunching()) << "start-up went on before the icon was on screen";
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.hasFinishedLaunching(); }, 10000))
        << "start-up never finished";
    ASSERT_TRUE(shownAtToolsStart.has_value());
    EXPECT_TRUE(*shownAtToolsStart) << "the tools started before the tray icon was on screen";
    EXPECT_TRUE(desktop.trayIconShown());
}

namespace {
// Hands each request to the backend the test picks: the buses, or none at all.
class PickedPower : public PowerAssertion {
public:
    std::unique_ptr<Hold> take(const QString& reason, bool keepDisplayOn, RefusedHandler onRefused,
                               QString* problem) override
    {
        return now->take(reason, keepDisplayOn, std::move(onRefused), problem);
    }
    std::shared_ptr<PowerAssertion> now;
};
} // namespace

// The symbol in the tray follows the plan: a plan the power service refused is still on, so the
// tray shows the cup as it does for a plan that holds (the card says what went wrong).
TEST_F(MenuOnX, theTrayShowsTheCupWhileAPlanIsOnAlsoWhenThePowerServiceRefusedIt)
{
    const auto buses =
        std::make_shared<DBusPowerAssertion>(DBusPowerAssertion::Bus(&QDBusConnection::systemBus),
                                             DBusPowerAssertion::Bus(&QDBusConnection::sessionBus));
    // No bus and no X screen saver to fall back on: refused at once, as on a desktop without D-Bus.
    const auto nothing = std::make_shared<DBusPowerAssertion>(QDBusConnection(QStringLiteral("nothing")),
                                                              QDBusConnection(QStringLiteral("nothing")));
    const auto power = std::make_shared<PickedPower>();
    power->now = buses;
    Platform::install<PowerAssertion>(power);
    Scenes& scenes = startMenu();
    AwakeController& awake = AwakeController::shared();
    ASSERT_FALSE(awake.isOn());

    // What the tray shows of the icon now, read back from the X server; two reads alike, so a
    // repaint under way is not taken for what it ends as.
    QImage shown;
    const auto settled = [&] {
        const auto at = privateDesktop().desktop.dockedIcon();
        if (!at) return false;
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage first = screen->grabWindow(0, at->x(), at->y(), at->width(), at->height()).toImage();
        const QImage again = screen->grabWindow(0, at->x(), at->y(), at->width(), at->height()).toImage();
        if (first.isNull() || first != again) return false;
        shown = first;
        return true;
    };
    const auto painted = [&] {
        if (!settled()) return false;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != shown.pixel(0, 0)) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(painted, 10000)) << "no tray icon shown";
    const QImage off = shown;

    awake.start(AwakePlan::indefinitely());
    ASSERT_TRUE(QTest::qWaitFor([&] { return login.locks.size() == 1; }, 10000)) << "logind was not asked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && shown != off; }, 10000))
        << "the icon never changed while the computer was kept awake";
    const QImage cup = shown;
    awake.stop(QStringLiteral("Turned off"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && shown == off; }, 10000));

    power->now = nothing;
    awake.start(AwakePlan::indefinitely());
    ASSERT_FALSE(awake.problem().isEmpty()) << "nothing refused the plan";
    EXPECT_TRUE(awake.isOn());
    EXPECT_EQ(scenes.trayIcon()->toolTip(), "Kettlewing, computer kept awake");
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled() && shown != off; }, 10000))
        << "the tray still shows the icon of Awake off";
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled() && shown == cup; }, 10000))
        << "the tray shows another icon than the cup while the refused plan is on";
    awake.stop(QStringLiteral("Turned off"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled() && shown == off; }, 10000));
}
