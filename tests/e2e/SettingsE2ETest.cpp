// The settings window on a real X server with a tray: the whole app started in this process
// over the Linux backends, driven with XTest as a user would. Skips when the private desktop
// cannot start. Saves screenshots of the General page, a tool page and the welcome in this
// test's build folder.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Menu/MenuSettings.h"
#include "Kettlewing/Run/RunOptions.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/KettlewingApp.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "Kettlewing/Workspaces/WorkspacesOptions.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
constexpr uint8_t controlKey = 37, altKey = 64, superKey = 133, mKey = 58, escapeKey = 9, spaceKey = 65;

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
    // The icon may dock a moment before it takes clicks: click again while the icon hears none.
    // Not while the panel is merely slow to show on a loaded machine: a second click would close it.
    MenuPanelWindow* panel = app.scenes().panel();
    int clicks = 0;
    QObject::connect(app.scenes().trayIcon(), &QSystemTrayIcon::activated, [&] { ++clicks; });
    for (int attempt = 0; attempt < 10 && clicks == 0; ++attempt) {
        // Where the icon is now: the tray may still be laying it out.
        if (const auto now = desktop().desktop.dockedIcon()) docked = now;
        clickAt(docked->center());
        (void)QTest::qWaitFor([&] { return clicks > 0; }, 1000);
    }
    ASSERT_GT(clicks, 0) << "the tray icon heard no click";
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

// The settings window under openbox, opened as the app's scenes open it, for what a user does on
// its pages with the pointer and the keys.
class SettingsPagesOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (desktop().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << desktop().skipReason.toStdString();
        QString why;
        if (!desktop().desktop.startWindowManager(why)) KW_UNAVAILABLE() << why.toStdString();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::get<Defaults>().setBool(QStringLiteral("welcomeDone"), true);
    }

    void TearDown() override
    {
        if (m_window) m_window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        Platform::reset();
    }

    SettingsWindow* open(const SettingsPage& page)
    {
        installSettings(m_scenes, m_updates, Caddow::shared());
        m_window = m_scenes.openWindow(QString::fromLatin1(Scenes::settingsID));
        if (!m_window || !QTest::qWaitForWindowExposed(m_window)) return nullptr;
        auto* settings = m_window->findChild<SettingsWindow*>();
        if (!settings) return nullptr;
        settings->select(page);
        if (!QTest::qWaitFor([&] { return settled(settings->currentPage()); }, 5000)) return nullptr;
        m_window->activateWindow();
        if (!QTest::qWaitFor([&] { return m_window->isActiveWindow(); }, 5000)) return nullptr;
        return settings;
    }

    // The page scrolled so that `w` sits in the middle of the view.
    static void scrollTo(SettingsWindow* settings, QWidget* w)
    {
        QScrollArea* scroll = settings->scrollArea();
        const int y = w->mapTo(scroll->widget(), QPoint(0, 0)).y();
        scroll->verticalScrollBar()->setValue(y - scroll->viewport()->height() / 2);
        QCoreApplication::processEvents();
    }

    // The part of `w` the view shows, in the view's coordinates.
    static QRect shown(SettingsWindow* settings, const QWidget* w)
    {
        QWidget* view = settings->scrollArea()->viewport();
        return QRect(w->mapTo(view, QPoint(0, 0)), w->size()) & view->rect();
    }

    static std::string nameOf(const QWidget* w)
    {
        return w ? std::string(w->metaObject()->className()) + " " +
                       (w->toolTip() + w->accessibleName()).toStdString()
                 : std::string("nothing");
    }

    Updates m_updates{Updates::Settings{}};
    Scenes m_scenes{m_updates};
    QPointer<QWidget> m_window;
};

// A reset button that has done its work greys or goes: the page stays where the user is, and the
// keys stay in the card the user was in; a move keeps them on that section's arrow.
TEST_F(SettingsPagesOnX, theGeneralPagesResetButtonsKeepTheUsersPlace)
{
    Caddow& caddow = Caddow::shared();
    const QStringList standard = MenuOrder::standard();
    const QStringList moved = MenuOrder::move(standard.front(), +1, standard);
    caddow.setGroupOrder(moved);
    IconStyle red;
    for (const auto& swatch : IconStyle::swatches())
        if (red.single == IconStyle().single && swatch.hex != IconStyle().single) red.single = swatch.hex;
    ASSERT_NE(red.single, IconStyle().single);
    IconTheme::shared().setStyle(red);
    const auto restore = qScopeGuard([&] {
        caddow.setGroupOrder(standard);
        IconTheme::shared().setStyle(IconStyle());
    });

    SettingsWindow* settings = open(SettingsPage::general());
    ASSERT_NE(settings, nullptr);
    auto* order = settings->currentPage()->findChild<MenuOrderSettings*>();
    auto* colours = settings->currentPage()->findChild<IconColorSettings*>();
    ASSERT_TRUE(order && colours);
    QScrollBar* bar = settings->scrollArea()->verticalScrollBar();

    const struct {
        const char* what;
        Card* card;
        std::function<QAbstractButton*()> button;
        std::function<bool()> done;
    } clicks[] = {
        {"Move down, by the keys", order, [&] { return order->downButtons().at(1); },
         [&] { return caddow.groupOrder() == MenuOrder::move(moved.at(1), +1, moved); }},
        {"Back to the Standard Order", order, [&] { return order->resetButton(); },
         [&] { return MenuOrder::isStandard(caddow.groupOrder()); }},
        {"Back to Brass", colours, [&] { return colours->brassButton(); },
         [] { return IconTheme::shared().style() == IconStyle(); }},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        QAbstractButton* button = c.button();
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        scrollTo(settings, button);
        const int at = bar->value();
        const QRect before = shown(settings, c.card);
        ASSERT_FALSE(before.isEmpty());
        // An arrow takes no focus from a click: it is reached with Tab and pressed with Space.
        const bool byKeys = QLatin1String(c.what).endsWith(QLatin1String("by the keys"));
        if (byKeys) {
            button->setFocus(Qt::TabFocusReason);
            fake({{XCB_KEY_PRESS, spaceKey}, {XCB_KEY_RELEASE, spaceKey}});
        } else {
            clickOn(button);
        }
        ASSERT_TRUE(QTest::qWaitFor(c.done, 5000)) << "the click did nothing";
        QTest::qWait(300);
        EXPECT_EQ(bar->value(), at) << "the page jumped";
        EXPECT_GE(shown(settings, c.card).height(), std::min(before.height(), 100))
            << "the card went out of view";
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && (focus == c.card || c.card->isAncestorOf(focus)))
            << "the keys went to " << nameOf(focus);
        if (byKeys)
            EXPECT_EQ(focus, order->downButtons().at(2))
                << "not on the moved section's arrow but " << nameOf(focus);
    }
}

// Rename from a row's menu puts the keys in the name field, the name selected: what is typed
// replaces it.
TEST_F(SettingsPagesOnX, renameFromTheWorkspacesMenuTakesTheKeys)
{
    Workspaces& spaces = Workspaces::shared();
    spaces.capture(QStringLiteral("Old"));
    const auto restore = qScopeGuard([&] { spaces.setAll({}); });
    ASSERT_EQ(spaces.all().size(), 1u);

    SettingsWindow* settings = open(SettingsPage::of(ToolID::workspaces));
    ASSERT_NE(settings, nullptr);
    auto* pane = settings->currentPage()->findChild<WorkspacesOptions*>();
    ASSERT_NE(pane, nullptr);
    QToolButton* more = nullptr;
    for (QToolButton* b : pane->findChildren<QToolButton*>())
        if (b->isVisible() && b->menu()) more = b;
    ASSERT_NE(more, nullptr);
    settings->scrollArea()->ensureWidgetVisible(more);
    QCoreApplication::processEvents();
    // Choosing Rename rebuilds the rows, and with them this menu.
    QPointer<QMenu> menu = more->menu();
    QAction* rename = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Rename")) rename = a;
    ASSERT_NE(rename, nullptr);
    // The menu runs a loop of its own: its item is clicked from within it.
    bool clicked = false;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        if (clicked || !menu || !menu->isVisible() || menu->actionGeometry(rename).isEmpty()) return;
        clicked = true;
        clickAt(menu->mapToGlobal(menu->actionGeometry(rename).center()));
    });
    pick.start(100);
    clickOn(more);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return clicked && (!menu || !menu->isVisible()) && pane->renaming(); }, 10000))
        << "Rename was not chosen";
    pick.stop();

    // n, e, w on the server's default keymap.
    QTest::qWait(200);
    fake({{XCB_KEY_PRESS, 57},
          {XCB_KEY_RELEASE, 57},
          {XCB_KEY_PRESS, 26},
          {XCB_KEY_RELEASE, 26},
          {XCB_KEY_PRESS, 25},
          {XCB_KEY_RELEASE, 25}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return spaces.all().front().name == QStringLiteral("new"); }, 5000))
        << "the name is " << spaces.all().front().name.toStdString() << ", the keys went to "
        << nameOf(QApplication::focusWidget());
}

// Ravelook's line on Run's page has its bolt before the words.
TEST_F(SettingsPagesOnX, runsRavelookLineHasItsSymbol)
{
    SettingsWindow* settings = open(SettingsPage::of(ToolID::run));
    ASSERT_NE(settings, nullptr);
    auto* options = settings->currentPage()->findChild<RunOptions*>();
    ASSERT_NE(options, nullptr);
    QLabel* line = options->ravelookLabel();
    settings->scrollArea()->ensureWidgetVisible(line);
    QCoreApplication::processEvents();
    ASSERT_TRUE(line->isVisible());
    const QRect words(line->mapTo(options, QPoint(0, 0)), line->size());
    QLabel* symbol = nullptr;
    for (QLabel* l : options->findChildren<QLabel*>()) {
        const QRect at(l->mapTo(options, QPoint(0, 0)), l->size());
        if (l != line && l->isVisible() && !l->pixmap().isNull() && at.right() < words.left() &&
            at.bottom() >= words.top() && at.top() <= words.top() + line->fontMetrics().height())
            symbol = l;
    }
    ASSERT_NE(symbol, nullptr) << "no symbol before the line";
    EXPECT_EQ(symbol->objectName(), QStringLiteral("symbol:bolt.horizontal"));
    EXPECT_GT(symbol->width(), 8);
    EXPECT_GT(symbol->height(), 8);
}

} // namespace
