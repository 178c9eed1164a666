// What depends on the window manager, under several of them: one private Xvfb for the binary,
// on which each test starts the manager it needs (openbox, IceWM with its taskbar, i3 with its
// bar) in place of the one before. The app runs in this process; the other application is
// PasteClient's text field, another process.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Guide/GuideOptions.h"
#include "Kettlewing/Guide/ShortcutGuide.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/PresentingRow.h"
#include "Kettlewing/Run/RunCard.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/KeyCard.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/KeyPanel.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Fake/FakeAppMenus.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeKeyActivity.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSound.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "tests/Kettlewing/Settings/PageCuts.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// X keycodes of the default evdev keymap.
constexpr uint8_t keyA = 38, keyB = 56, keyC = 54, keyEscape = 9;

struct PrivateX {
    DesktopBeforeMain desktop;
    QByteArray display = desktop.server.display();
    QByteArray why = QByteArray::fromStdString(desktop.why);
};

PrivateX& privateX()
{
    static PrivateX x;
    return x;
}

const bool startedBeforeMain = (privateX(), true);

bool focusIsIn(quint32 window)
{
    return focusIsIn(privateX().display, window);
}

bool keyboardIsFree()
{
    return keyboardIsFree(privateX().display);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The names in a window's atom-list property (_NET_WM_STATE, _NET_WM_WINDOW_TYPE), as another
// client reads them.
QStringList atomNames(quint64 window, const char* property)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    QStringList names;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), atom(c, property), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
            xcb_get_atom_name_reply_t* n =
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            if (n) names << QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
            std::free(n);
        }
    }
    std::free(r);
    xcb_disconnect(c);
    return names;
}

// The window `id` itself, as the server has it now (not as Qt last heard).
QRect serverGeometry(quint64 id)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    QRect r;
    if (xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(id)), nullptr)) {
        r = QRect(g->x, g->y, g->width, g->height);
        std::free(g);
    }
    xcb_disconnect(c);
    return r;
}

class DesktopsOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (privateX().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << privateX().why.constData();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        Platform::install<Sound>(std::make_shared<FakeSound>());
        auto permissions = std::make_shared<FakePermissionProbe>();
        for (Permission p : allPermissions)
            permissions->granted[p] = true;
        Platform::install<PermissionProbe>(permissions);
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
        ASSERT_TRUE(keyboard.isValid());
    }

    void TearDown() override
    {
        if (Overlay* o = Overlay::current()) o->end();
        BreakScreens::shared().stop();
        if (HUDView* toast = HUD::panel()) delete toast;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (field.state() != QProcess::NotRunning) {
            field.kill();
            field.waitForFinished();
        }
        Platform::reset();
    }

    // The manager the test needs, in place of the one running; `config` as XSession takes it.
    void use(XSession::Manager manager, const std::string& config = {})
    {
        XSession& server = privateX().desktop.server;
        if (server.manager() == manager && config == m_config) return;
        ASSERT_TRUE(server.startWindowManager(manager, config)) << server.error().toStdString();
        m_config = config;
    }

    // Another application's text field, shown and active; false when it did not come up.
    bool showField(const QString& title) { return showField(field, title); }
    bool showField(QProcess& process, const QString& title)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QString::fromStdString(TestEnvironment::besideThisBinary("PasteClient")),
                      {QStringLiteral("field"), title});
        if (!process.waitForStarted()) return false;
        RunningApps& apps = Platform::get<RunningApps>();
        return QTest::qWaitFor(
            [&] {
                const auto active = apps.focusedWindow();
                if (active && active->title == title) fieldWindow = active->id;
                return active && active->title == title;
            },
            15000);
    }

    // Whether the field holds `text` within the deadline.
    bool fieldShows(const QByteArray& text)
    {
        return QTest::qWaitFor(
            [&] {
                seen += field.readAllStandardOutput();
                return seen.contains("TEXT:" + text + "\n");
            },
            15000);
    }

    // The typing test: a key reaches the field, `cover` takes the keyboard and lets it go, and the
    // next key reaches the field again.
    void typingGoesBackAfter(const char* what, uint8_t key, const QByteArray& then,
                             const std::function<void()>& cover, const std::function<bool()>& covered,
                             const std::function<bool()>& gone)
    {
        SCOPED_TRACE(what);
        cover();
        ASSERT_TRUE(QTest::qWaitFor(covered, 15000)) << "it takes the keyboard";
        keyboard.tap({keyEscape});
        ASSERT_TRUE(QTest::qWaitFor(gone, 15000)) << "Esc ends it";
        // The focus comes back through the window manager, a moment later on a loaded machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusIsIn(fieldWindow); }, 15000))
            << "X's input focus is back in the field's window";
        keyboard.tap({key});
        EXPECT_TRUE(fieldShows(then)) << "typing reaches the field again; it holds " << seen.constData();
    }

    void typingReachesTheFieldAfterEveryOverlay()
    {
        ASSERT_TRUE(showField(QStringLiteral("kw-typing"))) << "the field came up and became active";
        keyboard.tap({keyA});
        ASSERT_TRUE(fieldShows("a")) << "typing reaches the field";

        typingGoesBackAfter(
            "an overlay", keyB, "ab",
            [] {
                Overlay::begin(ToolID::screenRuler, Qt::CrossCursor,
                               [](const Shot&, Overlay&) { return new QWidget; });
            },
            [] {
                return Overlay::current() && !Overlay::current()->windows().isEmpty() && !keyboardIsFree();
            },
            [] { return Overlay::current() == nullptr; });

        BreakScreens& breaks = BreakScreens::shared();
        typingGoesBackAfter(
            "a break screen", keyC, "abc", [&] { breaks.start(5); },
            [&] { return !breaks.windows().isEmpty() && breaks.windows().first()->isActiveWindow(); },
            [&] { return breaks.windows().isEmpty(); });
    }

    static inline std::string m_config;
    XTestClient keyboard{privateX().display.toStdString()};
    QProcess field;
    quint32 fieldWindow = 0;
    QByteArray seen;
};

// The overlays and the break screens take the focus behind the manager's back; once they close,
// the manager is asked to give it back to the window that had it.
TEST_F(DesktopsOnX, typingReachesTheWindowThatHadTheFocusOnceAnOverlayClosesUnderOpenbox)
{
    use(XSession::Manager::openbox);
    typingReachesTheFieldAfterEveryOverlay();
}

TEST_F(DesktopsOnX, typingReachesTheWindowThatHadTheFocusOnceAnOverlayClosesUnderIceWM)
{
    use(XSession::Manager::icewm);
    typingReachesTheFieldAfterEveryOverlay();
}

// IceWM gives every tool window a task bar button; the launcher's and the clipboard picker's
// panel (KeyPanel, both) are pop-ups and ask to be left off it and the pager.
TEST_F(DesktopsOnX, keyPanelsStayOffTheTaskbarAndPagerUnderIceWM)
{
    use(XSession::Manager::icewm);
    auto* panel = new KeyPanel(new QWidget, QSize(400, 200));
    QPointer<KeyPanel> guard(panel);
    panel->present();
    const quint64 id = quint64(panel->winId());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 15000));
    QStringList states;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            states = atomNames(id, "_NET_WM_STATE");
            return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        15000))
        << states.join(u' ').toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << "Qt's own states are kept";
    delete guard.data();
}

// i3 tiles ordinary windows; the mirror's chooser is a dialog to it (its type, transient for
// the app), so it floats at the size it asks for instead of a tile too small for its grid.
TEST_F(DesktopsOnX, theMirrorChooserFloatsAtItsSizeUnderI3)
{
    use(XSession::Manager::i3);
    Mirrors::shared().pick();
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    QPointer<QWidget> chooser = ToolWindows::openWindows().last();
    const quint64 id = quint64(chooser->winId());
    EXPECT_TRUE(atomNames(id, "_NET_WM_WINDOW_TYPE").contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")));
    // i3 lays a window out before it makes it the active one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
            xcb_window_t active = XCB_NONE;
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            if (xcb_get_property_reply_t* r = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
                    nullptr)) {
                if (xcb_get_property_value_length(r) == 4)
                    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
                std::free(r);
            }
            xcb_disconnect(c);
            return active == id;
        },
        15000))
        << "i3 took the chooser";
    EXPECT_EQ(serverGeometry(id).size(), QSize(760, 520));
    if (chooser) chooser->close();
}

// i3 tiles the settings window into what its layout has, under the window's minimum size: beside
// two other windows, a third of the screen; beside one, half; alone, all of it. The pages are
// whole in each, the sidebar's names whole where they fit, and Print's stepper steps when its
// arrow is clicked.
TEST_F(DesktopsOnX, settingsPagesAreWholeInTheTilesI3GivesTheWindow)
{
    use(XSession::Manager::i3);
    // Debian's desktop type, at the larger size many set.
    const QString family = QStringLiteral("Noto Sans");
    if (QFontInfo(QFont(family)).family() != family) KW_UNAVAILABLE() << "Noto Sans is not installed";
    const QFont before = QApplication::font();
    QFont larger(family);
    larger.setPointSizeF(11);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QProcess second;
    const auto closeSecond = qScopeGuard([&] {
        second.kill();
        second.waitForFinished();
    });
    ASSERT_TRUE(showField(QStringLiteral("kw-beside"))) << "the other window came up";
    ASSERT_TRUE(showField(second, QStringLiteral("kw-beside-too"))) << "the second one came up";
    Updates updates{Updates::Settings{}};
    Scenes scenes(updates);
    ToolRegistry& table = ToolRegistry::shared();
    HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
    Caddow registry(hotKeys, table);
    installSettings(scenes, updates, registry);
    const auto forget =
        qScopeGuard([] { Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID), {}); });
    QPointer<QWidget> window = scenes.openWindow(QString::fromLatin1(Scenes::settingsID));
    ASSERT_NE(window, nullptr);
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    const QRect screen = window->screen()->geometry();
    ASSERT_GT(window->minimumWidth(), screen.width() / 2) << "a tile narrower than it asks for";

    const std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                          SettingsPage::of(ToolID::awake), SettingsPage::of(ToolID::stage),
                                          SettingsPage::of(ToolID::print)};
    auto stepperTakesClicks = [&] {
        settings->select(SettingsPage::of(ToolID::print));
        auto* stepper = settings->currentPage()->findChild<QSpinBox*>();
        ASSERT_NE(stepper, nullptr);
        settings->scrollArea()->ensureWidgetVisible(stepper);
        QApplication::processEvents();
        QStyleOptionSpinBox option;
        option.initFrom(stepper);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = stepper->buttonSymbols();
        option.frame = stepper->hasFrame();
        const QPoint up = stepper->mapToGlobal(
            stepper->style()
                ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, stepper)
                .center());
        const int value = stepper->value();
        XTestHands hands(privateX().display);
        hands.moveTo(up);
        hands.button(true);
        hands.button(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stepper->value() == value + 1; }, 5000))
            << "the up arrow's click stepped it from " << value << " to " << stepper->value();
    };
    auto everyPageIsWhole = [&](const char* tile) {
        SCOPED_TRACE(tile);
        for (const SettingsPage& page : pages) {
            settings->select(page);
            QStringList cut;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return (cut = PageCuts::cutParts(*settings)).isEmpty(); }, 5000))
                << page.key().toStdString() << " at " << window->width() << "x" << window->height() << ":\n  "
                << cut.join(QStringLiteral("\n  ")).toStdString();
        }
        QStringList names;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (names = PageCuts::cutNames(*settings)).isEmpty(); }, 5000))
            << names.join(QStringLiteral("\n  ")).toStdString();
        stepperTakesClicks();
    };
    // Beside the other two: a third of the screen's width, whatever the window's minimum.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window && window->isVisible() && window->width() <= screen.width() / 3; }, 15000))
        << "i3 tiled it beside the other windows; it is " << window->width() << " wide";
    EXPECT_EQ(serverGeometry(quint64(window->winId())).width(), window->width()) << "as the server has it";
    everyPageIsWhole("a third of the screen");
    second.kill();
    second.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->width() > screen.width() / 3; }, 15000));
    ASSERT_LE(window->width(), screen.width() / 2) << "half the screen";
    everyPageIsWhole("half the screen");
    // The others gone, i3 gives it the whole width.
    field.kill();
    field.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->width() > screen.width() * 9 / 10; }, 15000))
        << "i3 gave it the screen; it is " << window->width() << " wide";
    everyPageIsWhole("the whole screen");
    if (window) window->close();
}

// Shortcuts with ⌘ register under IceWM, which takes both Super keys on their own for its menus,
// and then never arrive: the user is told once, with what to change; openbox says nothing.
TEST_F(DesktopsOnX, aModifierTheDesktopTakesForItselfIsToldOnceUnderIceWMAndNotUnderOpenbox)
{
    struct Case {
        XSession::Manager manager;
        bool told;
    };
    for (const Case& c : {Case{XSession::Manager::openbox, false}, Case{XSession::Manager::icewm, true}}) {
        SCOPED_TRACE(XSession::name(c.manager));
        use(c.manager);
        if (HUDView* toast = HUD::panel()) delete toast;
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        ToolRegistry table;
        HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
        Caddow registry(hotKeys, table);
        // Control-Option-Command-M, its suggested key.
        registry.setOn(ToolID::screenRuler, true);
        ASSERT_TRUE(registry.shortcut(ToolID::screenRuler).has_value());
        const QString note = registry.shortcutNote(ToolID::screenRuler);
        if (!c.told) {
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
            QTest::qWait(0);
            QCoreApplication::processEvents();
            EXPECT_EQ(HUD::panel(), nullptr);
            continue;
        }
        EXPECT_EQ(note,
                  QStringLiteral("⌃⌥⌘M never reaches Kettlewing: IceWM keeps the Super key (⌘) for itself."));
        ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 5000));
        EXPECT_EQ(HUD::panel()->title(), QStringLiteral("Shortcuts with ⌘ don't reach Kettlewing"));
        EXPECT_EQ(
            HUD::panel()->detail().value_or(QString()),
            QStringLiteral("IceWM keeps the Super key (⌘) for itself, so no shortcut with ⌘ reaches "
                           "Kettlewing. Set Win95Keys=0 in ~/.icewm/preferences and restart IceWM, or pick "
                           "shortcuts without ⌘ in Kettlewing's settings."));
        // Once: applying the keys again says nothing more.
        delete HUD::panel();
        registry.applyShortcuts();
        QCoreApplication::processEvents();
        EXPECT_EQ(HUD::panel(), nullptr);
    }
}

// A new user under IceWM switching on Run (Alt-Space, IceWM's window menu key) and Zoom and Draw
// (⌃⌥⌘Z, with the Super key IceWM keeps) is told of both, one toast after the other, and the
// Presenting card names none of the ⌃⌥⌘ keys that never arrive here.
TEST_F(DesktopsOnX, bothOfIceWMsTakenKeysAreToldInTurnAndNoDeadKeyIsShownOnThePresentingCard)
{
    use(XSession::Manager::icewm);
    if (HUDView* toast = HUD::panel()) delete toast;
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    ToolRegistry table;
    table.add(ToolID::run);
    table.add(ToolID::zoomDraw).menuItem = [](Caddow& caddow) { return zoomDrawRows(caddow); };
    HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
    Caddow registry(hotKeys, table);
    registry.setOn(ToolID::run, true);
    registry.setOn(ToolID::zoomDraw, true);
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 5000))
            << seen.join(u'|').toStdString();
        seen << HUD::panel()->title();
        // Gone as if its time were up: the next one follows.
        delete HUD::panel();
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A desktop shortcut no longer works"),
                                 QStringLiteral("Shortcuts with ⌘ don't reach Kettlewing")}));

    SectionCard card(QStringLiteral("Presenting"), registry, table);
    QStringList rows;
    for (auto* row : card.findChildren<PresentingRow*>())
        rows << row->text() + u'|' + row->keys();
    EXPECT_EQ(rows, (QStringList{"Zoom|", "Draw on the Screen|", "Break Timer|"}));
}

// i3's own default binds Alt-Space (its focus toggle): Run's suggested key is refused, and
// neither the panel's Launcher card nor the key card names it as Run's key.
TEST_F(DesktopsOnX, altSpaceHeldByI3IsNotShownAsRunsKey)
{
    const QString config = QDir::tempPath() + QStringLiteral("/kw-i3-altspace.conf");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\nbindsym Mod1+space focus mode_toggle\n"
               "bar {\n    position bottom\n}\n");
    file.close();
    use(XSession::Manager::i3, config.toStdString());
    ToolRegistry table;
    HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
    Caddow registry(hotKeys, table);
    registry.setOn(ToolID::run, true);
    const Shortcut altSpace{49, Shortcut::option};
    ASSERT_EQ(registry.shortcut(ToolID::run), altSpace);
    EXPECT_FALSE(hotKeys.isRegistered(ToolID::run));
    EXPECT_EQ(registry.workingShortcut(ToolID::run), std::nullopt);
    EXPECT_EQ(registry.shortcutNote(ToolID::run),
              altSpace.display() + QStringLiteral(" couldn't be registered. Pick another."));
    RunCard card(registry);
    for (const QLabel* label : card.findChildren<QLabel*>())
        EXPECT_NE(label->text(), altSpace.display());
    KeyCardView keys(true, 0);
    keys.followKeys(registry);
    EXPECT_EQ(keys.runLine()->text(), KeyCardView::runLineText(false));
}

// A window manager that binds Alt-Space on each window for its window menu: Kettlewing's key for
// the whole screen comes first, so Run opens and the menu no longer does, told once, naming the
// binding `menu`.
void windowMenuKeyIsToldOnceAndOpensRun(XTestClient& keyboard, const QString& menu)
{
    ToolRegistry table;
    int runs = 0;
    table.add(ToolID::run).run = [&runs](Caddow&) { ++runs; };
    HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
    Caddow registry(hotKeys, table);
    registry.setOn(ToolID::run, true);
    const Shortcut altSpace{49, Shortcut::option};
    ASSERT_EQ(registry.shortcut(ToolID::run), altSpace) << "Run's key is offered as anywhere";
    ASSERT_TRUE(hotKeys.isRegistered(ToolID::run)) << registry.shortcutNote(ToolID::run).toStdString();
    EXPECT_EQ(registry.shortcutNote(ToolID::run),
              altSpace.display() + QStringLiteral(" opens Run instead of %1.").arg(menu));
    ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 5000));
    EXPECT_EQ(HUD::panel()->title(), QStringLiteral("A desktop shortcut no longer works"));
    EXPECT_TRUE(
        HUD::panel()->detail().value_or(QString()).contains(QStringLiteral(", so %1 no longer").arg(menu)))
        << HUD::panel()->detail().value_or(QString()).toStdString();
    // Alt-Space over another application's window reaches Run.
    keyboard.tap({XTestClient::altL, 65});
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 15000));
    delete HUD::panel();
    registry.applyShortcuts();
    QCoreApplication::processEvents();
    EXPECT_EQ(HUD::panel(), nullptr) << "told once";
}

// IceWM binds Alt-Space on each window for its window menu. (Openbox binds it for the whole
// screen, so there Run's key is refused instead.)
TEST_F(DesktopsOnX, theWindowMenuKeyTakenFromIceWMIsToldOnceAndOpensRun)
{
    use(XSession::Manager::icewm);
    ASSERT_TRUE(showField(QStringLiteral("kw-menu-key")));
    windowMenuKeyIsToldOnceAndOpensRun(keyboard, QStringLiteral("IceWM's window menu"));
}

// So does metacity (GNOME Flashback's window manager), as GNOME's settings say: read there, in
// GSettings' memory backend, as metacity reads its own.
TEST_F(DesktopsOnX, theWindowMenuKeyTakenFromMetacityIsToldOnceAndOpensRun)
{
    qputenv("GSETTINGS_BACKEND", "memory");
    use(XSession::Manager::metacity);
    ASSERT_TRUE(showField(QStringLiteral("kw-menu-key")));
    windowMenuKeyIsToldOnceAndOpensRun(keyboard, QStringLiteral("Metacity's window menu"));
}

// "Show It Now" is pressed in the settings window, which stays in front: the guide shows the
// shortcuts of the window the user had before it, and with no other app's window it says so;
// under openbox and under IceWM.
TEST_F(DesktopsOnX, showItNowShowsTheGuideForTheWindowBeforeTheSettingsOrSaysThereIsNone)
{
    for (const XSession::Manager manager : {XSession::Manager::openbox, XSession::Manager::icewm}) {
        SCOPED_TRACE(XSession::name(manager));
        use(manager);
        ASSERT_TRUE(showField(QStringLiteral("kw-guide-target")));
        auto menus = std::make_shared<FakeAppMenus>();
        menus->setMenus(field.processId(),
                        {{QStringLiteral("File"),
                          {{QStringLiteral("Save"), MenuKeys::fromBinding(QStringLiteral("Ctrl+S"))}}}});
        ShortcutGuide::Services s;
        s.defaults = std::make_shared<MemoryDefaults>();
        s.clock = std::make_shared<FakeClock>(0.0);
        s.apps = Platform::shared<RunningApps>();
        s.menus = menus;
        s.keys = std::make_shared<FakeKeyActivity>();
        s.isOn = [] { return true; };
        s.shortcutText = [] { return QString(); };
        s.background = [](std::function<void()> work, std::function<void()> done) {
            work();
            done();
        };
        s.ownPid = QCoreApplication::applicationPid();
        ShortcutGuide guide(s);

        QWidget settings;
        settings.setWindowTitle(QStringLiteral("kw-settings"));
        auto* layout = new QVBoxLayout(&settings);
        auto* options = new GuideOptions(
            guide, [] {}, &settings);
        layout->addWidget(options);
        settings.resize(560, 400);
        settings.show();
        settings.activateWindow();
        RunningApps& apps = Platform::get<RunningApps>();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto front = apps.windows();
                return !front.isEmpty() && front.first().pid == QCoreApplication::applicationPid() &&
                       !apps.focusedWindow();
            },
            15000))
            << "the settings window came in front";

        options->showButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return guide.panel() != nullptr; }, 15000))
            << "the guide came up for the window behind the settings";
        QStringList rows;
        for (const QLabel* l : guide.panel()->findChildren<QLabel*>())
            rows << l->text();
        EXPECT_TRUE(rows.contains(QStringLiteral("Save"))) << rows.join(u'|').toStdString();
        EXPECT_TRUE(options->noWindowLabel()->isHidden());
        options->showButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return guide.panel() == nullptr; }, 15000))
            << "pressed again, it goes";

        field.kill();
        field.waitForFinished();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const DesktopWindow& w : apps.windows())
                    if (w.pid != QCoreApplication::applicationPid()) return false;
                return true;
            },
            15000));
        options->showButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return options->noWindowLabel()->isVisible(); }, 15000));
        EXPECT_EQ(guide.panel(), nullptr);
    }
}

} // namespace
