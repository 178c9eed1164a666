// The settings window on a real X server with a tray: the whole app started in this process
// over the Linux backends, driven with XTest as a user would. Skips when Xvfb or trayer is
// missing. Saves screenshots of the General page and of a tool page in this test's build folder.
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

#include <QCheckBox>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One Xvfb and one tray for the whole binary, started before the test main makes the
// application so that Qt connects to them. Not started for the test listing at build time.
struct PrivateDesktop {
    pid_t x = -1;
    pid_t tray = -1;
    QByteArray display;

    PrivateDesktop()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests"))
            return;
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/trayer", X_OK) != 0)
            return;
        // Under load another server may take the same display at once; try again then.
        for (int attempt = 0; attempt < 3 && display.isEmpty(); ++attempt)
            startServer();
        if (display.isEmpty())
            return;
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");

        const char* trayArgs[] = {"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                  "--width", "200", "--height", "32", "--transparent", "false", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&tray, trayArgs[0], &quiet, nullptr, const_cast<char**>(trayArgs), environ) != 0)
            tray = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }

    void startServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* xArgs[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&x, xArgs[0], &actions, nullptr, const_cast<char**>(xArgs), environ) != 0)
            x = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = x > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : 0;
        ::close(fds[0]);
        const QByteArray name = n > 0 ? ":" + QByteArray(buffer, int(n)).trimmed() : QByteArray();
        xcb_connection_t* c = name.isEmpty() ? nullptr : xcb_connect(name.constData(), nullptr);
        const bool answers = c && !xcb_connection_has_error(c);
        if (c)
            xcb_disconnect(c);
        if (answers) {
            display = name;
            return;
        }
        if (x > 0) {
            ::kill(x, SIGTERM);
            ::waitpid(x, nullptr, 0);
        }
        x = -1;
    }

    ~PrivateDesktop()
    {
        for (pid_t pid : {tray, x}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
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
constexpr uint8_t leftButton = 1;

void fake(const std::vector<std::pair<uint8_t, uint8_t>>& events, QPoint at = {})
{
    xcb_connection_t* c = xcb_connect(desktop().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (!at.isNull())
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    for (const auto& [type, detail] : events)
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Whether another client could take the keyboard now; takes it back at once.
bool keyboardIsFree()
{
    xcb_connection_t* c = xcb_connect(desktop().display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool taken = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return taken;
}

// Where the icon docked in the tray sits on the screen: the icon-sized window inside the
// tray's panel. Empty until something docked.
QRect dockedIcon()
{
    xcb_connection_t* c = xcb_connect(desktop().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QRect found;
    auto children = [c](xcb_window_t w) {
        std::vector<xcb_window_t> out;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
            const xcb_window_t* kids = xcb_query_tree_children(tree);
            out.assign(kids, kids + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return out;
    };
    for (xcb_window_t w : children(root)) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        const QByteArray wmClass =
            p ? QByteArray(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p)) : QByteArray();
        std::free(p);
        if (wmClass != QByteArray("panel\0trayer\0", 13))
            continue;
        // The tray's own helper windows are tiny; the socket holding the icon has the icon's size.
        for (xcb_window_t icon : children(w)) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, icon), nullptr);
            xcb_translate_coordinates_reply_t* t =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, icon, root, 0, 0), nullptr);
            if (g && t && g->width >= 8 && g->height >= 8)
                found = QRect(t->dst_x, t->dst_y, g->width, g->height);
            std::free(g);
            std::free(t);
        }
        break;
    }
    xcb_disconnect(c);
    return found;
}

// A left click at a point of the screen, through the X server.
void clickAt(QPoint global)
{
    fake({{XCB_BUTTON_PRESS, leftButton}, {XCB_BUTTON_RELEASE, leftButton}}, global);
}

void clickOn(const QWidget* w)
{
    clickAt(w->mapToGlobal(w->rect().center()));
}

// Saves a picture of the window in this test's build folder and says where.
QString screenshot(QWidget* window, const QString& name)
{
    const QString path = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(name);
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
        GTEST_SKIP() << "needs Xvfb and trayer";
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
    QRect docked;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(docked = dockedIcon()).isEmpty(); }, 15000)) << "the tray icon did not dock";
    // The icon may dock a moment before it takes clicks: click again while nothing opened.
    MenuPanelWindow* panel = app.scenes().panel();
    for (int attempt = 0; attempt < 5; ++attempt) {
        clickAt(docked.center());
        if (QTest::qWaitFor([&] { return panel->isVisible(); }, 2000))
            break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 15000)) << "the panel did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    // The panel's Settings icon opens the settings window on General.
    QToolButton* settingsIcon = nullptr;
    for (QToolButton* icon : panel->headerIcons())
        if (icon->toolTip().startsWith(QStringLiteral("Settings")))
            settingsIcon = icon;
    ASSERT_NE(settingsIcon, nullptr);
    clickOn(settingsIcon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.scenes().window(QStringLiteral("settings")) != nullptr; }, 15000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->selection() == SettingsPage::of(ToolID::screenRuler); }, 15000));
    auto* page = qobject_cast<ToolPage*>(settings->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(page); }, 5000));
    clickOn(page->onSwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return caddow.isOn(ToolID::screenRuler); }, 15000)) << "the switch did not turn it on";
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
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() != nullptr; }, 15000)) << "the hot key did not run the ruler";
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardIsFree(); }, 15000)) << "the ruler did not take the keyboard";
    fake({{XCB_KEY_PRESS, escapeKey}, {XCB_KEY_RELEASE, escapeKey}});
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));

    // The welcome opens from the General page's Show; its tiles make their entrance.
    settings->select(SettingsPage::general());
    auto* general = qobject_cast<GeneralPage*>(settings->currentPage());
    ASSERT_NE(general, nullptr);
    general->showWelcomeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.scenes().window(QStringLiteral("welcome")) != nullptr; }, 15000));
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
