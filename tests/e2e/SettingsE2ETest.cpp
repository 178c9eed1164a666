// The settings window on a real X server with a tray: the whole app started in this process
// over the Linux backends, driven with XTest as a user would. Skips when the private desktop
// cannot start. Saves screenshots of the General page, a tool page and the welcome in this
// test's build folder.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/KettlewingApp.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Xvfb and a tray for the whole binary, started before the test main makes the application so
// that Qt connects to them. Not started for the test listing at build time.
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    QByteArray display;

    PrivateDesktop()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!desktop.start(skipReason)) return;
        display = desktop.display.toLatin1();
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

PrivateDesktop& desktop()
{
    static PrivateDesktop d;
    return d;
}

const bool startedBeforeMain = (desktop(), true);

// Keycodes of the server's default keymap.
constexpr uint8_t controlKey = 37, altKey = 64, superKey = 133, mKey = 58, escapeKey = 9;

// Keys pressed and released through XTest, in order.
void fake(const std::vector<std::pair<uint8_t, uint8_t>>& events)
{
    xcb_connection_t* c = xcb_connect(desktop().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const auto& [type, detail] : events)
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

bool keyboardIsFree()
{
    return keyboardIsFree(desktop().display);
}

// A left click at a point of the screen, through the X server.
void clickAt(QPoint global)
{
    desktop().desktop.click(global);
}

void clickOn(const QWidget* w)
{
    clickAt(w->mapToGlobal(w->rect().center()));
}

// Saves a picture of the window in this test's build folder and says where.
QString screenshot(QWidget* window, const QString& name)
{
    const QString path = QDir::current().filePath(name);
    // Widgets added by the last change are shown by queued calls.
    QCoreApplication::processEvents();
    window->grab().save(path);
    std::printf("Screenshot: %s\n", qPrintable(path));
    ::testing::Test::RecordProperty(name.toStdString(), path.toStdString());
    return path;
}

// The page has finished fading in.
bool settled(QWidget* page)
{
    return page && !page->graphicsEffect();
}

TEST(SettingsOnX, opensFromThePanelAndAToolSwitchedOnThereAnswersItsKey)
{
    if (desktop().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        KW_UNAVAILABLE() << desktop().skipReason.toStdString();
    Platform::reset();
    Platform::installLinuxBackends();
    // The welcome is done: no window of its own at start-up.
    Platform::get<Defaults>().setBool(QStringLiteral("welcomeDone"), true);

    Caddow& caddow = Caddow::shared();
    ASSERT_FALSE(caddow.isOn(ToolID::screenRuler));
    KettlewingApp app({[&caddow] { caddow.startOnTools(); }, {}}, Updates::Settings{});
    installMenu(app.scenes(), caddow);
    installSettings(app.scenes(), app.updates(), caddow);
    app.finishLaunching();

    // The tray icon docks in the tray; a click on it opens the panel.
    std::optional<QRect> docked;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (docked = desktop().desktop.dockedIcon()).has_value(); }, 15000))
        << "the tray icon did not dock";
    // The icon may dock a moment before it takes clicks: click again while nothing opened.
    MenuPanelWindow* panel = app.scenes().panel();
    for (int attempt = 0; attempt < 5; ++attempt) {
        clickAt(docked->center());
        if (QTest::qWaitFor([&] { return panel->isVisible(); }, 2000)) break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 15000)) << "the panel did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    // The panel's Settings icon opens the settings window on General.
    QToolButton* settingsIcon = nullptr;
    for (QToolButton* icon : panel->headerIcons())
        if (icon->toolTip().startsWith(QStringLiteral("Settings"))) settingsIcon = icon;
    ASSERT_NE(settingsIcon, nullptr);
    clickOn(settingsIcon);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.scenes().window(QStringLiteral("settings")) != nullptr; }, 15000));
    QWidget* window = app.scenes().window(QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(panel->isVisible());
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->selection(), SettingsPage::general());
    EXPECT_TRUE(settings->refreshTimer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(settings->currentPage()); }, 5000));
    EXPECT_FALSE(screenshot(window, QStringLiteral("settings-general.png")).isEmpty());
    // The whole page too, below what the window shows.
    EXPECT_FALSE(screenshot(settings->currentPage(), QStringLiteral("settings-general-page.png")).isEmpty());

    // The Screen Ruler's row in the sidebar, then its switch.
    QTreeWidget* sidebar = settings->sidebar();
    QTreeWidgetItem* rulerRow = nullptr;
    for (QTreeWidgetItemIterator it(sidebar); *it; ++it)
        if ((*it)->data(0, Qt::AccessibleTextRole).toString() == QStringLiteral("Screen Ruler"))
            rulerRow = *it;
    ASSERT_NE(rulerRow, nullptr);
    clickAt(sidebar->viewport()->mapToGlobal(sidebar->visualItemRect(rulerRow).center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings->selection() == SettingsPage::of(ToolID::screenRuler); }, 15000));
    auto* page = qobject_cast<ToolPage*>(settings->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(page); }, 5000));
    clickOn(page->onSwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return caddow.isOn(ToolID::screenRuler); }, 15000))
        << "the switch did not turn it on";
    EXPECT_TRUE(settings->hasGreenDot(ToolID::screenRuler));
    EXPECT_EQ(caddow.shortcut(ToolID::screenRuler), Caddow::suggested().at(ToolID::screenRuler));
    EXPECT_TRUE(HotKeyCenter::shared().isRegistered(ToolID::screenRuler));
    EXPECT_FALSE(screenshot(window, QStringLiteral("settings-screen-ruler.png")).isEmpty());

    // ⌃⌥⌘M from the keyboard opens the ruler over the screen; Esc puts it away.
    fake({{XCB_KEY_PRESS, controlKey},
          {XCB_KEY_PRESS, altKey},
          {XCB_KEY_PRESS, superKey},
          {XCB_KEY_PRESS, mKey},
          {XCB_KEY_RELEASE, mKey},
          {XCB_KEY_RELEASE, superKey},
          {XCB_KEY_RELEASE, altKey},
          {XCB_KEY_RELEASE, controlKey}});
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() != nullptr; }, 15000))
        << "the hot key did not run the ruler";
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); },
                                15000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardIsFree(); }, 15000))
        << "the ruler did not take the keyboard";
    fake({{XCB_KEY_PRESS, escapeKey}, {XCB_KEY_RELEASE, escapeKey}});
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));

    // The welcome opens from the General page's Show; its tiles make their entrance.
    settings->select(SettingsPage::general());
    auto* general = qobject_cast<GeneralPage*>(settings->currentPage());
    ASSERT_NE(general, nullptr);
    general->showWelcomeButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.scenes().window(QStringLiteral("welcome")) != nullptr; }, 15000));
    QWidget* welcome = app.scenes().window(QStringLiteral("welcome"));
    auto* tour = welcome->findChild<WelcomeView*>();
    ASSERT_NE(tour, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto tiles = tour->tiles();
            return std::all_of(tiles.begin(), tiles.end(), [](WelcomeTile* t) { return t->appear() == 1.0; });
        },
        15000));
    EXPECT_FALSE(screenshot(welcome, QStringLiteral("welcome.png")).isEmpty());
    welcome->close();

    // Closing the window stops the permission reading.
    window->close();
    EXPECT_FALSE(settings->refreshTimer()->isActive());
    caddow.setOn(ToolID::screenRuler, false);
    app.stopTools();
}

} // namespace
