// The app's windows, overlays and stills at a screen scale, on a real X server: a 1920 × 1080
// Xvfb with openbox (IceWM where KW_TEST_MANAGER says so), trayer at the bottom right and a bar
// reserving the top 60 pixels. The scale comes the way a desktop sets it at login, Xft.dpi in
// the server's resources (192, scale 2, unless KW_TEST_XFT_DPI names another: 96, 120 and 144
// run the same cases at 1, 1.25 and 1.5).
// What must fit is judged by X itself: each window's frame, in device pixels, inside the work
// area the window manager publishes.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Feedback/InstallFeedback.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Kettlewing/Paste/PastePicker.h"
#include "Kettlewing/Rename/RenameTool.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Run/RunTool.h"
#include "Kettlewing/Run/RunView.h"
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenRulerOverlay.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/KeyPanel.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "Platform/ScreenGrab.h"
#include "tests/Platform/Screen/ScreenDisplay.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/LayoutWalk.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <xcb/xcb.h>

namespace {

int xftDpi()
{
    bool ok = false;
    const int dpi = qEnvironmentVariableIntValue("KW_TEST_XFT_DPI", &ok);
    return ok && dpi > 0 ? dpi : 192;
}

// The window manager the desktop runs: openbox, unless KW_TEST_MANAGER names IceWM (a stacking
// manager of another family, with a taskbar of its own along the bottom).
XSession::Manager manager()
{
    return qEnvironmentVariable("KW_TEST_MANAGER") == QLatin1String("icewm") ? XSession::Manager::icewm
                                                                             : XSession::Manager::openbox;
}

double scale()
{
    return xftDpi() / 96.0;
}

constexpr QSize screenPixels(1920, 1080);
constexpr int barPixels = 60;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return a;
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, const char* name)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, name), XCB_ATOM_CARDINAL, 0, 64), nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        values.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

// The desktop for the whole binary, started before the test main makes the application so that
// Qt connects to it at its scale.
struct ScaledDesktop {
    XSession session{options()};
    std::string why = "not started for the test listing";
    // The bar's client; it stays connected, so the bar stays, while the binary runs.
    xcb_connection_t* bar = nullptr;

    ScaledDesktop()
    {
        if (DesktopBeforeMain::listingTests()) return;
        if (!session.start()) {
            why = std::string("couldn't start Xvfb with ") + XSession::name(manager()) +
                  " and trayer: " + session.error().toStdString();
            return;
        }
        if (!raiseBar()) {
            why = "the window manager took no room for a bar at the top";
            return;
        }
        session.exportToProcess();
        why.clear();
    }

    static XSession::Options options()
    {
        XSession::Options o;
        o.screens = {screenPixels};
        o.windowManager = true;
        o.manager = manager();
        o.tray = true;
        o.xftDpi = xftDpi();
        return o;
    }

    // A dock along the top edge that reserves its height, as a desktop's top panel does.
    bool raiseBar()
    {
        bar = xcb_connect(session.display().constData(), nullptr);
        if (xcb_connection_has_error(bar)) return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(bar)).data;
        const xcb_window_t w = xcb_generate_id(bar);
        const std::uint32_t colour[] = {screen->black_pixel};
        xcb_create_window(bar, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0,
                          std::uint16_t(screenPixels.width()), barPixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, colour);
        const xcb_atom_t dock = atom(bar, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(bar, XCB_PROP_MODE_REPLACE, w, atom(bar, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &dock);
        const std::uint32_t strut[] = {
            0, 0, barPixels, 0, 0, 0, 0, 0, 0, std::uint32_t(screenPixels.width() - 1), 0, 0};
        xcb_change_property(bar, XCB_PROP_MODE_REPLACE, w, atom(bar, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(bar, XCB_PROP_MODE_REPLACE, w, atom(bar, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32,
                            4, strut);
        xcb_map_window(bar, w);
        xcb_flush(bar);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto area = cardinals(bar, screen->root, "_NET_WORKAREA");
            if (area.size() >= 4 && area[1] == std::uint32_t(barPixels)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

ScaledDesktop& desktop()
{
    static ScaledDesktop d;
    return d;
}

const bool startedBeforeMain = (desktop(), true);

// What X says, in device pixels: the work area the window manager publishes, and a window's
// frame (decorations included) on the root window.
QRect workAreaOnX()
{
    xcb_connection_t* c = desktop().bar;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto a = cardinals(c, root, "_NET_WORKAREA");
    return a.size() >= 4 ? QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3])) : QRect();
}

QRect frameOnX(const QWidget* window)
{
    xcb_connection_t* c = desktop().bar;
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    QRect client;
    if (g && t) client = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    const auto e = cardinals(c, w, "_NET_FRAME_EXTENTS");
    if (e.size() == 4) client.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    return client;
}

// Where X has the tray icon's window, inside the tray's (Qt knows only its size there); empty
// until it has docked.
QRect dockedIconOnX()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->testAttribute(Qt::WA_WState_Created)) {
            const QRect icon = frameOnX(w);
            if (icon.isValid() && icon.topLeft() != QPoint(0, 0)) return icon;
        }
    return {};
}

bool mapped(const QWidget* window)
{
    xcb_connection_t* c = desktop().bar;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, xcb_window_t(window->winId())), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

// A point of the app's (in points) as a device pixel on the root window.
QPoint devicePixel(QPointF global)
{
    return (global * scale()).toPoint();
}

class AtScreenScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktop().why.empty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << desktop().why;
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), scale())
            << "Qt takes its scale from Xft.dpi " << xftDpi();
        Platform::reset();
        Platform::installLinuxBackends();
        // The welcome is opened by the tests themselves.
        Platform::get<Defaults>().setBool(QStringLiteral("welcomeDone"), true);
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        if (Overlay* o = Overlay::current()) o->end();
        if (HUDView* toast = HUD::panel()) delete toast;
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        Platform::reset();
    }

    // The window shows and, once the window manager has framed and placed it, its frame lies in
    // the work area.
    static void expectFits(const QWidget* shown, const std::string& what)
    {
        // A pop-up closes when the app stops being the active one.
        const QPointer<const QWidget> window = shown;
        ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->isVisible() && mapped(window); }, 15000))
            << what << " did not show";
        const QRect area = workAreaOnX();
        // Below the bar; IceWM's own taskbar takes the bottom.
        ASSERT_EQ(area.top(), barPixels);
        if (manager() == XSession::Manager::openbox)
            ASSERT_EQ(area, QRect(0, barPixels, screenPixels.width(), screenPixels.height() - barPixels));
        QRect frame;
        const bool fits = QTest::qWaitFor(
            [&] {
                frame = window ? frameOnX(window) : QRect();
                return !frame.isEmpty() && area.contains(frame);
            },
            5000);
        EXPECT_TRUE(fits) << what << ": its frame " << frame.x() << "," << frame.y() << " " << frame.width()
                          << "×" << frame.height() << " runs past the work area " << area.x() << ","
                          << area.y() << " " << area.width() << "×" << area.height() << " (device pixels)";
    }

    static bool scaleOne() { return xftDpi() == 96; }

    // The settings or the welcome window, as the app's scenes open it.
    QWidget* openScene(const char* id)
    {
        installSettings(scenes, updates, Caddow::shared());
        return scenes.openWindow(QString::fromLatin1(id));
    }

    Updates updates{Updates::Settings{}};
    Scenes scenes{updates};

    // The scroll area a window's content sits in, if any.
    static QScrollArea* scrollOf(const QWidget* content)
    {
        for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
            if (auto* s = qobject_cast<QScrollArea*>(w)) return s;
        return nullptr;
    }

    // A button that scrolling brings into view lies inside the work area, and a click on it
    // through X lands there.
    static void expectReachable(QPushButton* button, const std::string& what)
    {
        ASSERT_NE(button, nullptr) << what;
        if (QScrollArea* s = scrollOf(button)) s->ensureWidgetVisible(button, 0, 0);
        QCoreApplication::processEvents();
        const QRect onScreen(devicePixel(button->mapToGlobal(QPointF(0, 0))),
                             devicePixel(button->mapToGlobal(QPointF(button->width(), button->height()))));
        EXPECT_TRUE(workAreaOnX().contains(onScreen))
            << what << " at " << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "×"
            << onScreen.height() << " is out of reach";
        bool clicked = false;
        const auto connection = QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
        XTestHands hands(desktop().session.display());
        hands.moveTo(onScreen.center());
        hands.button(true);
        hands.button(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicked; }, 5000)) << what << " did not take a click";
        QObject::disconnect(connection);
    }
};

TEST_F(AtScreenScale, theWelcomeFitsTheScreenAndEveryPageReachesItsButtons)
{
    QWidget* welcome = openScene(Scenes::welcomeID);
    ASSERT_NE(welcome, nullptr);
    auto* view = welcome->findChild<WelcomeView*>();
    ASSERT_NE(view, nullptr);
    expectFits(welcome, "the welcome");
    QScrollArea* scroll = scrollOf(view);
    ASSERT_NE(scroll, nullptr);
    if (scaleOne()) {
        // An ordinary screen holds all of it at its own width: nothing scrolls.
        EXPECT_EQ(welcome->width(), 640);
        EXPECT_EQ(welcome->height(), view->height());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scroll->verticalScrollBar()->isVisible(); }, 2000));
    }
    // Next through the pages, each button found where scrolling shows it and clicked there.
    expectReachable(view->nextButton(), "Next on the tools page");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->page() == 1; }, 5000));
    expectFits(welcome, "the welcome on its second page");
    expectReachable(view->nextButton(), "Next on the permissions page");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->page() == 2; }, 5000));
    expectFits(welcome, "the welcome on its last page");
    expectReachable(view->startButton(), "Start");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !welcome->isVisible(); }, 5000)) << "Start closes the welcome";
}

TEST_F(AtScreenScale, theSettingsWindowOpensWithinTheScreen)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    expectFits(window, "the settings window");
    const QSize room = usableArea(window->screen()).size();
    EXPECT_LE(window->minimumWidth(), room.width());
    EXPECT_LE(window->minimumHeight(), room.height()) << "the user can give it a size the screen holds";
    if (scaleOne()) {
        EXPECT_EQ(window->size(), QSize(860, 600));
        EXPECT_EQ(window->minimumSize(), QSize(780, 520));
    }
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    // The pages scroll within what the window shows.
    EXPECT_LE(settings->height(), window->height());
}

// Each page's symbols and pictures whole at the scale: each is drawn in more device pixels, not
// at more points.
TEST_F(AtScreenScale, theSettingsPagesShowTheirPicturesWhole)
{
    QWidget* window = openScene(Scenes::settingsID);
    ASSERT_NE(window, nullptr);
    expectFits(window, "the settings window");
    auto* settings = window->findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                    SettingsPage::about()};
    for (ToolID tool : allToolIDs)
        pages.push_back(SettingsPage::of(tool));
    for (const SettingsPage& page : pages) {
        settings->select(page);
        EXPECT_TRUE(LayoutWalk::settle(window)) << page.key().toStdString() << " never settled";
        const QStringList cut = LayoutWalk::picturesCut(window);
        EXPECT_TRUE(cut.isEmpty()) << page.key().toStdString() << ":\n  "
                                   << cut.join(QStringLiteral("\n  ")).toStdString();
    }
}

TEST_F(AtScreenScale, toolWindowsOpenWithinTheScreenAndScrollWhatTheyCannotShow)
{
    // The tools' own windows at their sizes, each content asking for all of it.
    const struct {
        const char* title;
        QSize size;
    } windows[] = {
        {"Color Picker needs Screen Recording", {500, 430}},
        {"Window Mirror", {760, 520}},
        {"Hosts Editor", {760, 560}},
        {"File Journal", {780, 560}},
        {"Glenrow", {820, 560}},
        {"Image Resizer", {520, 600}},
        {"File Locksmith", {600, 440}},
        {"Lesson", {960, 640}},
    };
    for (const auto& w : windows) {
        QWidget* content = nullptr;
        QWidget* window =
            ToolWindows::show(QString::fromUtf8(w.title), w.size, [&](const ToolWindows::Close&) {
                content = new QWidget;
                content->setMinimumSize(w.size - QSize(40, 40));
                return content;
            });
        expectFits(window, w.title);
        if (scaleOne()) EXPECT_EQ(window->size(), w.size) << w.title;
        // What the window cannot show is a scroll away, never off the screen.
        QScrollArea* scroll = scrollOf(content);
        ASSERT_NE(scroll, nullptr) << w.title;
        const bool cut =
            content->minimumWidth() > window->width() || content->minimumHeight() > window->height();
        // The bars follow a window the window manager has just framed and the app shrunk once
        // their area has been laid out again.
        const auto barShown = [&] {
            return scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible();
        };
        (void)QTest::qWaitFor([&] { return barShown() == cut; }, 2000);
        EXPECT_EQ(barShown(), cut) << w.title;
        scroll->ensureVisible(content->width(), content->height(), 0, 0);
        const QPoint corner = devicePixel(content->mapToGlobal(QPointF(content->width(), content->height())));
        EXPECT_TRUE(workAreaOnX().contains(corner - QPoint(1, 1)))
            << w.title << ": its far corner scrolls into view";
        window->close();
    }

    // And the tools' own contents.
    const std::string dir = TestEnvironment::freshFolder("scaled-tools");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir + "/a.png")));
    TestEnvironment::put(dir + "/notes.txt", "notes");
    const std::vector<std::filesystem::path> files{dir + "/a.png", dir + "/notes.txt"};
    const std::pair<const char*, QWidget*> opened[] = {
        {"Glenrow", RenameTool::shared().openRename(files)},
        {"Image Resizer", ResizeTool::shared().openResize(files)},
        {"File Locksmith", LocksmithTool::openLocksmith(files)},
    };
    for (const auto& [title, window] : opened) {
        ASSERT_NE(window, nullptr) << title;
        expectFits(window, title);
    }
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<PermissionProbe>(probe);
    PermissionGate::setProbe({[](Permission) { return false; }, [](Permission) { return false; }});
    EXPECT_FALSE(PermissionGate::require(Permission::screenRecording, ToolID::colorPicker));
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    expectFits(ToolWindows::openWindows().last(), "the permission gate");
}

TEST_F(AtScreenScale, theFeedbackFormFitsTheScreen)
{
    installFeedback(Caddow::shared());
    QWidget* form = scenes.openFeedback(FeedbackKind::bug);
    ASSERT_NE(form, nullptr);
    expectFits(form, "the bug report form");
    form->close();
}

TEST_F(AtScreenScale, theTrayPanelOpensWithinTheScreenAboveItsIcon)
{
    Caddow& caddow = Caddow::shared();
    installMenu(scenes, caddow);
    scenes.showTrayIcon();
    ASSERT_FALSE(scenes.hasNoTray()) << "trayer is the tray";
    // Tall enough to scroll at every scale: a card of every section.
    const ToolID tools[] = {ToolID::awake, ToolID::colorPicker, ToolID::hostsEditor, ToolID::zoomDraw,
                            ToolID::zones, ToolID::fileJournal, ToolID::run};
    for (ToolID tool : tools)
        caddow.setOn(tool, true);
    const auto off = qScopeGuard([&] {
        for (ToolID tool : tools)
            caddow.setOn(tool, false);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes.trayIcon()->geometry().isValid(); }, 15000))
        << "the icon did not dock";
    QRect iconOnX;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (iconOnX = dockedIconOnX()).isValid(); }, 15000))
        << "no docked icon window";
    scenes.openPanel();
    expectFits(scenes.panel(), "the tray panel");
    // By its icon, wherever the tray is.
    const QRect frame = frameOnX(scenes.panel());
    EXPECT_LE(frame.bottom(), iconOnX.top()) << "not above the icon at " << iconOnX.x() << "," << iconOnX.y();
    EXPECT_TRUE(frame.left() <= iconOnX.center().x() && iconOnX.center().x() <= frame.right())
        << "not over the icon at " << iconOnX.x() << "," << iconOnX.y() << " but at " << frame.x() << ","
        << frame.y() << " " << frame.width() << "×" << frame.height();
}

// Stage's panels open beside the presenter's work, within the screen at every scale, and scroll
// what they cannot show.
TEST_F(AtScreenScale, theGuestsAndLessonTapePanelsOpenWithinTheScreen)
{
    QWidget* guests = GuestPanel::make(GuestRoom::shared());
    const auto closeGuests = qScopeGuard([&] { delete guests; });
    GuestPanel::front(guests);
    expectFits(guests, "the Guests panel");
    if (scaleOne()) EXPECT_EQ(guests->size(), QSize(GuestPanel::panelWidth, GuestPanel::panelHeight));

    TapePanel tape(StageTape::shared());
    tape.show();
    expectFits(&tape, "the Lesson Tape panel");
    if (scaleOne()) EXPECT_EQ(tape.size(), QSize(420, 460));
}

TEST_F(AtScreenScale, runOpensWithinTheScreen)
{
    RunTool& run = RunTool::shared();
    run.open();
    ASSERT_NE(run.panel(), nullptr);
    expectFits(run.panel(), "Run");
    if (scaleOne()) EXPECT_EQ(run.panel()->size(), QSize(640, 470));
    run.close();
}

// Where the file search falls back to the system's index, the footer says so on one line beside
// the key reminder, in each of the fonts desktops bring: it has the room.
TEST_F(AtScreenScale, runsFooterKeepsAStatusThatFitsOnOneLine)
{
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Cantarell"}) {
        SCOPED_TRACE(family);
        if (!QFontDatabase::families().contains(QLatin1String(family)))
            KW_UNAVAILABLE() << family << " is missing (scripts/packages.txt installs it)";
        QFont font = before;
        font.setFamily(QString::fromLatin1(family));
        QApplication::setFont(font);
        RunTool& run = RunTool::shared();
        run.open(QStringLiteral("invoice"));
        const auto close = qScopeGuard([&] { run.close(); });
        ASSERT_NE(run.panel(), nullptr);
        expectFits(run.panel(), "Run");
        auto* view = run.panel()->findChild<RunView*>();
        ASSERT_NE(view, nullptr);
        QLabel* status = view->statusLabel();
        ASSERT_EQ(QFontInfo(status->font()).family(), QString::fromLatin1(family));
        const QString fromIndex = Wording::local("Files from Spotlight");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return status->isVisible() && status->text().simplified() == fromIndex; }, 15000))
            << "the status reads " << status->text().toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(status->text().toStdString(), fromIndex.toStdString())
            << "broken onto lines with room to spare";
        EXPECT_LE(status->height(), status->fontMetrics().height()) << "the footer grew a line";
        EXPECT_GE(status->width(), QFontMetrics(status->font()).horizontalAdvance(fromIndex));
    }
}

TEST_F(AtScreenScale, theClipboardPickerOpensWithinTheScreenByThePointerInTheCorner)
{
    XTestHands hands(desktop().session.display());
    hands.moveTo(QPoint(screenPixels.width() - 20, screenPixels.height() - 20));
    ASSERT_TRUE(QTest::qWaitFor([] { return QCursor::pos().x() > 0; }, 5000));
    AdvancedPaste& paste = AdvancedPaste::shared();
    paste.showPicker();
    ASSERT_NE(paste.panel(), nullptr);
    expectFits(paste.panel(), "the clipboard picker");
    paste.closePicker();
}

// Opened with the pointer on the tray icon, as from the tray's menu: the picker has its own
// size and keeps 8 points inside the work area and clear of the icon, and a copy of one line
// takes a row of one line, as it first shows.
TEST_F(AtScreenScale, theClipboardPickerByTheTrayKeepsItsSizeItsMarginsAndClearOfTheIcon)
{
    scenes.showTrayIcon();
    ASSERT_FALSE(scenes.hasNoTray()) << "trayer is the tray";
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes.trayIcon()->geometry().isValid(); }, 15000))
        << "the icon did not dock";
    QRect iconOnX;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (iconOnX = dockedIconOnX()).isValid(); }, 15000))
        << "no docked icon window";
    AdvancedPaste& paste = AdvancedPaste::shared();
    paste.start();
    const auto stop = qScopeGuard([&] {
        paste.closePicker();
        paste.clearHistory();
        paste.stop();
    });
    paste.clearHistory();
    QGuiApplication::clipboard()->setText(
        QStringLiteral("A copied sentence that fits on one line of the picker"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paste.history().items.size() == 1; }, 15000))
        << "the copy was not recorded";

    XTestHands hands(desktop().session.display());
    hands.moveTo(iconOnX.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return devicePixel(QCursor::pos()) != QPoint(); }, 5000));
    paste.showPicker();
    ASSERT_NE(paste.panel(), nullptr);
    expectFits(paste.panel(), "the clipboard picker");
    KeyPanel* panel = paste.panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    EXPECT_EQ(panel->size(), PastePicker::panelSize);
    const QRect frame = frameOnX(panel);
    const QRect area = workAreaOnX();
    const int margin = int(8 * scale());
    EXPECT_LE(frame.right(), area.right() - margin) << "at the right edge of the work area";
    EXPECT_GE(frame.left(), area.left() + margin);
    EXPECT_LE(frame.bottom(), area.bottom() - margin);
    EXPECT_FALSE(frame.intersects(iconOnX)) << "over the tray icon at " << iconOnX.x() << "," << iconOnX.y();
    // Points become whole device pixels both sides of the gap at a fractional scale.
    EXPECT_GE(iconOnX.top() - frame.bottom(), margin - 2)
        << "not 8 points clear of the icon " << iconOnX.x() << "," << iconOnX.y() << " " << iconOnX.width()
        << "×" << iconOnX.height() << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
        << frame.height();

    auto* picker = static_cast<PastePicker*>(panel->content());
    QListView* list = picker->list();
    ASSERT_EQ(picker->rows().size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QFontMetrics body(list->font());
    const int oneLine =
        2 * 6 + 2 + body.lineSpacing() + 1 + QFontMetrics(Look::font(Look::Font::caption2)).lineSpacing();
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), oneLine) << "a line too many";

    // A copy that only just fits the row's width, recorded while the picker is open.
    const int room = list->viewport()->width() - 2 * list->spacing() - 2 * 6 - 4;
    QString justFits;
    for (int i = 0; body.horizontalAdvance(justFits + QStringLiteral("word ")) <= room; ++i)
        justFits += QStringLiteral("word ");
    while (body.horizontalAdvance(justFits + u'x') <= room)
        justFits += u'x';
    QGuiApplication::clipboard()->setText(justFits);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->rows().size() == 2u; }, 15000)) << "not listed";
    QCoreApplication::processEvents();
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).height(), oneLine)
            << "row " << row << " has a line too many";
}

// The screen tools work in device pixels under points: a still has the display's device pixels,
// an overlay covers the display exactly, the colour picker reads the pixel under the pointer
// and the ruler measures in points with the pixels beside them.
class ScreenToolsAtScale : public AtScreenScale {
protected:
    void SetUp() override
    {
        AtScreenScale::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        auto permissions = std::make_shared<FakePermissionProbe>();
        for (Permission p : allPermissions)
            permissions->granted[p] = true;
        Platform::install<PermissionProbe>(permissions);
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
        QProcess::execute(QStringLiteral("xsetroot"),
                          {QStringLiteral("-display"), QString::fromLatin1(desktop().session.display()),
                           QStringLiteral("-solid"), QStringLiteral("#0CC822")});
        if (!others.attach(desktop().session.display())) KW_UNAVAILABLE() << others.error().constData();
        tools = std::make_unique<ScreenTools>();
        hands = std::make_unique<XTestHands>(desktop().session.display());
    }

    void TearDown() override
    {
        AtScreenScale::TearDown();
        tools.reset();
    }

    Overlay* open(void (ScreenTools::*opener)())
    {
        (tools.get()->*opener)();
        (void)QTest::qWaitFor([] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); },
                              15000);
        Overlay* o = Overlay::current();
        if (!o || o->windows().isEmpty()) return nullptr;
        OverlayWindow* w = o->windows().first();
        return QTest::qWaitFor([&] { return mapped(w); }, 15000) ? o : nullptr;
    }

    // The overlay's view of the first display once the pointer is at `pixel` over it.
    template <class View> View* pointAt(void (ScreenTools::*opener)(), QPoint pixel)
    {
        Overlay* overlay = open(opener);
        auto* view = overlay ? qobject_cast<View*>(overlay->windows().first()->content()) : nullptr;
        if (!view) return nullptr;
        hands->moveTo(pixel);
        return QTest::qWaitFor([&] { return view->point().has_value(); }, 15000) ? view : nullptr;
    }

    std::unique_ptr<ScreenTools> tools;
    ScreenDisplay others;
    std::unique_ptr<XTestHands> hands;
};

TEST_F(ScreenToolsAtScale, aStillHasTheDisplaysDevicePixelsAndTheOverlayCoversItExactly)
{
    // One device pixel of its own colour at an odd place: half a point at scale 2.
    others.colourWindow(QRect(301, 201, 1, 1), QColor(200, 20, 90));
    others.sync();
    const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 1);
    const Shot& shot = outcome.shots.first();
    EXPECT_EQ(shot.image.size(), screenPixels);
    EXPECT_DOUBLE_EQ(shot.scale, scale());
    EXPECT_EQ(shot.frame.size(), (QSizeF(screenPixels) / scale()).toSize());
    EXPECT_EQ(shot.pixels.color(301, 201), RGB8(200, 20, 90));
    EXPECT_EQ(shot.pixels.color(300, 201), RGB8(12, 200, 34));
    EXPECT_EQ(shot.pixels.color(302, 201), RGB8(12, 200, 34));

    Overlay* overlay = open(&ScreenTools::pickColor);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(frameOnX(overlay->windows().first()), QRect(QPoint(0, 0), screenPixels))
        << "the overlay covers the display, device pixel for device pixel";
}

TEST_F(ScreenToolsAtScale, theColourPickerCopiesTheDevicePixelUnderThePointer)
{
    others.colourWindow(QRect(301, 201, 1, 1), QColor(200, 20, 90));
    others.sync();
    auto* view = pointAt<ColorPickerOverlay>(&ScreenTools::pickColor, QPoint(301, 201));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(OverlayView::pixelAt(*view->point(), scale()), QPoint(301, 201));
    hands->button(true);
    hands->button(false);
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("#C8145A"));
}

TEST_F(ScreenToolsAtScale, theRulerMeasuresInPointsWithTheDevicePixelsBeside)
{
    // A plate of 100 × 40 device pixels; the pointer inside it.
    others.colourWindow(QRect(400, 300, 100, 40), QColor(30, 30, 160));
    others.sync();
    tools->setRulerMode(RulerMode::spacing);
    ASSERT_NE(pointAt<ScreenRulerOverlay>(&ScreenTools::measure, QPoint(437, 311)), nullptr);
    hands->button(true);
    hands->button(false);
    const std::map<int, QString> labels{
        {96, QStringLiteral("100 × 40 pt")},
        {120, QStringLiteral("80 × 32 pt  (100 × 40 px)")},
        {144, QStringLiteral("67 × 27 pt  (100 × 40 px)")},
        {192, QStringLiteral("50 × 20 pt  (100 × 40 px)")},
    };
    ASSERT_TRUE(labels.count(xftDpi())) << "no label stated for Xft.dpi " << xftDpi();
    const QString label = labels.at(xftDpi());
    const QString points = label.section(QStringLiteral("  ("), 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == points; }, 15000))
        << QGuiApplication::clipboard()->text().toStdString();
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), QStringLiteral("Copied ") + points);
    if (label != points) EXPECT_EQ(HUD::panel()->detail().value_or(QString()), label);
}

} // namespace
