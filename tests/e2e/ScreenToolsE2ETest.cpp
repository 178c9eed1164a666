// The screen tools on a real X server: a private Xvfb started for this binary, no window
// manager (the overlays bypass it anyway). Skips when Xvfb or the Linux still backend is
// missing.
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/HUD.h"
#include "Kettlewing/Screen/HUDView.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One Xvfb for the whole binary, started before the test main makes the application so that
// Qt connects to it. Not started for the test listing at build time.
struct PrivateX {
    pid_t pid = -1;
    QByteArray display;

    PrivateX()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests"))
            return;
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = pid > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : 0;
        ::close(fds[0]);
        if (n <= 0)
            return;
        display = ":" + QByteArray(buffer, int(n)).trimmed();
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    ~PrivateX()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

PrivateX& privateX()
{
    static PrivateX x;
    return x;
}

const bool startedBeforeMain = (privateX(), true);

// Whether another client could take the keyboard now; takes it back at once.
bool keyboardIsFree()
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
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

// A key or button pressed and released through XTest, as a user would.
void fakeInput(uint8_t pressType, uint8_t detail)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, pressType, detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, uint8_t(pressType + 1), detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void fakeMotion(int x, int y)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

class ScreenToolsOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (privateX().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs Xvfb";
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) {}});
        const ScreenGrab::Outcome probe = Platform::get<ScreenGrab>().captureAll().result();
        if (probe.failed || probe.shots.isEmpty())
            GTEST_SKIP() << "no screen stills here: " << probe.error.toStdString();
        tools = std::make_unique<ScreenTools>();
        setRoot(QStringLiteral("#0CC822"));
    }

    void TearDown() override
    {
        if (Overlay* o = Overlay::current())
            o->end();
        if (HUDView* toast = HUD::panel())
            delete toast;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tools.reset();
        Platform::reset();
    }

    static void setRoot(const QString& colour)
    {
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour});
    }

    Overlay* openAndWaitForTheKeyboard(void (ScreenTools::*opener)())
    {
        (tools.get()->*opener)();
        QPointer<Overlay> o = Overlay::current();
        if (!o || !QTest::qWaitFor([&] { return !o || (!o->windows().isEmpty() && !keyboardIsFree()); }, 15000))
            return nullptr;
        return o;
    }

    std::unique_ptr<ScreenTools> tools;
};

TEST_F(ScreenToolsOnX, escShouldEndTheOverlayAndReleaseTheKeyboard)
{
    Overlay* overlay = openAndWaitForTheKeyboard(&ScreenTools::measure);
    ASSERT_NE(overlay, nullptr) << "the overlay did not open and take the keyboard";
    constexpr uint8_t escapeKeycode = 9;
    fakeInput(XCB_KEY_PRESS, escapeKeycode);
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([] { return keyboardIsFree(); }, 15000));
}

TEST_F(ScreenToolsOnX, aClickShouldPickAndCopyTheColourOnScreen)
{
    Overlay* overlay = openAndWaitForTheKeyboard(&ScreenTools::pickColor);
    ASSERT_NE(overlay, nullptr);
    fakeMotion(400, 300);
    auto* view = qobject_cast<ColorPickerOverlay*>(overlay->windows().value(0)->content());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->point().has_value(); }, 15000));
    constexpr uint8_t leftButton = 1;
    fakeInput(XCB_BUTTON_PRESS, leftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#0CC822");
    EXPECT_TRUE(keyboardIsFree());
}

TEST_F(ScreenToolsOnX, theToastShouldBeLeftOutOfStills)
{
    QCursor::setPos(640, 400);
    HUD::show(QStringLiteral("Copied #0CC822"), std::nullopt, QColor(12, 200, 34), 30);
    HUDView* toast = HUD::panel();
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    const QPoint inside = toast->geometry().center();
    const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_FALSE(outcome.shots.isEmpty());
    const Shot& shot = outcome.shots.first();
    const QPoint px = OverlayView::pixelAt(QPointF(inside - shot.frame.topLeft()), shot.scale);
    EXPECT_EQ(shot.pixels.color(px.x(), px.y()), RGB8(12, 200, 34));
    EXPECT_TRUE(toast->isVisible());
}

} // namespace
