// The screen tools on a real X server: a private Xvfb started for this binary, no window
// manager (the overlays bypass it anyway).
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/TextExtractorOverlay.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/KeyLayout.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Screen/ReadablePictures.h"
#include "tests/Platform/Screen/ScreenDisplay.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// One Xvfb for the whole binary, started before the test main makes the application so that
// Qt connects to it. Not started for the test listing at build time.
struct PrivateX {
    // Held by a function-local static, so the server session lasts until the process exits and all
    // the tests share it.
    XSession session;
    QByteArray display;
    // Explains an empty display. A failed start replaces it with the session's error; the listing
    // run keeps this text.
    QByteArray why = "not started for the test listing";

    PrivateX()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        // Arguments in cmdline are separated by NUL bytes, so the raw bytes are searched rather
        // than a string that would end at the first one.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!session.start()) {
            why = session.error().toUtf8();
            return;
        }
        // Set only once the server is up. SetUp reads an empty display as "no private server".
        display = session.display();
        session.exportToProcess();
    }
};

PrivateX& privateX()
{
    // Built on the first call, so it does not matter which static initialiser in the binary asks
    // for it first.
    static PrivateX x;
    return x;
}

// The comma expression runs privateX() for its side effect during static initialisation; the value
// true only gives the constant something to hold.
const bool startedBeforeMain = (privateX(), true);

bool keyboardIsFree()
{
    // Calls the overload that takes a display, so this is not a recursion.
    return keyboardIsFree(privateX().display);
}

// A key or button pressed and released through XTest, as a user would.
void fakeInput(uint8_t pressType, uint8_t detail)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, pressType, detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    // X numbers each release event one above its press: key press 2 and release 3, button press 4
    // and release 5.
    xcb_test_fake_input(c, uint8_t(pressType + 1), detail, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    // The reply is of no interest, but it arrives only after the server has handled the requests
    // before it. Without this round trip the disconnect could come before the input was processed.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void fakeMotion(int x, int y)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Detail 0 makes the coordinates absolute on the root window rather than relative to the
    // pointer.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Sends one half of a click, unlike fakeInput, so that drag() can move the pointer with the button
// held. The button stays down in the server after this short-lived connection has closed.
void fakeLeftButton(uint8_t pressOrRelease)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, pressOrRelease, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 means the atom is created if it does not exist yet, so XCB_NONE comes back only when
    // the request itself fails.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// The clipboard as another X client reads it: a conversion of CLIPBOARD to UTF8_STRING,
// answered by this process's event loop, which runs meanwhile. Null when nobody answered.
QString clipboardThroughX()
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    // Never mapped: it only serves as the requestor that the selection owner writes its answer to.
    // An input-only window must have depth 0, which is what XCB_COPY_FROM_PARENT amounts to here.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = atom(c, "KW_E2E_CLIPBOARD");
    xcb_convert_selection(c, w, atom(c, "CLIPBOARD"), atom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    // Has three states: empty while no answer has come, false when the owner refused the
    // conversion, true when the property holds the text.
    std::optional<bool> converted;
    (void)QTest::qWaitFor(
        [&] {
            // Polls instead of blocking, because the clipboard's owner is this same thread. A
            // blocking wait would keep Qt from ever answering the request.
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client, which is how a selection owner
                // replies, so it is masked off before the comparison.
                if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                    converted = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property != XCB_NONE;
                std::free(e);
            }
            return converted.has_value();
        },
        10000);
    QString text;
    if (converted.value_or(false)) {
        // The 1 deletes the property once it has been read. The length counts 32-bit units, so 1
        // << 16 allows up to 262144 bytes.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
        if (r)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
        std::free(r);
    }
    xcb_destroy_window(c, w);
    xcb_disconnect(c);
    return text;
}

class ScreenToolsOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are needed: a display of our own, and Qt really talking to X rather than running on
        // another platform plugin.
        if (privateX().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << privateX().why.constData();
        Platform::reset();
        Platform::installLinuxBackends();
        // The fakes go in after the Linux backends, so that nothing installed there for the same
        // interface can displace them.
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        auto permissions = std::make_shared<FakePermissionProbe>();
        for (Permission p : allPermissions)
            permissions->granted[p] = true;
        Platform::install<PermissionProbe>(permissions);
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
        // A trial still, so that a machine that cannot take any is reported here with its reason
        // and not as a failure of the tool under test.
        const ScreenGrab::Outcome probe = Platform::get<ScreenGrab>().captureAll().result();
        if (probe.failed || probe.shots.isEmpty())
            KW_UNAVAILABLE() << "no screen stills here: " << probe.error.toStdString();
        tools = std::make_unique<ScreenTools>();
        // The known background for the tests: 0C, C8 and 22 are 12, 200 and 34, the values the
        // picker and toast tests look for.
        setRoot(QStringLiteral("#0CC822"));
        // Windows of another client: the stills leave this process's own windows out.
        if (!others.attach(privateX().display)) KW_UNAVAILABLE() << others.error().constData();
        // Text left by an earlier test would otherwise let a copy that never happened pass.
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The order matters here: the overlay and toast go first, then the objects they scheduled
        // for deletion, then the tools, and the platform backends last, while nothing from the
        // test still needs them.
        if (Overlay* o = Overlay::current()) o->end();
        if (HUDView* toast = HUD::panel()) delete toast;
        // Objects given to deleteLater() wait for an event loop, which does not run between tests,
        // so their deletion is forced now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tools.reset();
        Platform::reset();
    }

    static void setRoot(const QString& colour)
    {
        // Blocks until xsetroot has finished, so the colour is set on return. No display is
        // passed; the program finds the server through the environment.
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour});
    }

    Overlay* openAndWaitForTheKeyboard(void (ScreenTools::*opener)())
    {
        (tools.get()->*opener)();
        return waitForTheKeyboard();
    }

    // The overlay being opened, once its windows are up and hold the keyboard.
    static Overlay* waitForTheKeyboard()
    {
        (void)QTest::qWaitFor([] { return Overlay::current() != nullptr; }, 15000);
        // Becomes null if the overlay is deleted during the wait below. The wait then stops at
        // once and the caller gets null instead of a dangling pointer.
        QPointer<Overlay> o = Overlay::current();
        if (!o ||
            !QTest::qWaitFor([&] { return !o || (!o->windows().isEmpty() && !keyboardIsFree()); }, 15000))
            return nullptr;
        return o;
    }

    // Drags over `area` with the left button as a user would, each step seen by the view.
    static void drag(TextExtractorOverlay* view, const QRect& area)
    {
        fakeMotion(area.left(), area.top());
        fakeLeftButton(XCB_BUTTON_PRESS);
        // The view must have taken the press as its starting corner before the pointer moves on. A
        // failed ASSERT leaves only this function, so the caller goes on to its own wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->start().has_value(); }, 15000));
        for (int step = 1; step <= 4; ++step) {
            // Four equal steps, rounded to whole pixels. For an area from (188, 238) to (971, 501)
            // they end at (384, 304), (580, 370), (775, 435) and (971, 501).
            const QPoint at = area.topLeft() + (area.bottomRight() - area.topLeft()) * step / 4;
            fakeMotion(at.x(), at.y());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // The box is in the window's coordinates and the pointer in the screen's, so
                    // the window's position is subtracted.
                    return view->box() && view->box()->bottomRight().toPoint() == at - view->window()->pos();
                },
                15000));
        }
        fakeLeftButton(XCB_BUTTON_RELEASE);
    }

    // Opens the text extractor with its hot key, through the registry as the app does,
    // drags over `area` and waits for the toast that says what came of it.
    QString extractWithTheHotKey(const QRect& area)
    {
        // Locals are destroyed in reverse order, so the registry goes before the hot keys and the
        // table it was built from.
        ToolRegistry table;
        registerColorPicker(table);
        registerTextExtractor(table);
        registerScreenRuler(table);
        HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
        Caddow registry(hotKeys, table);
        registry.setOn(ToolID::textExtractor, true);
        // Failures are returned as text in place of the toast's title, so the caller's comparison
        // prints what went wrong.
        if (!hotKeys.isRegistered(ToolID::textExtractor)) return QStringLiteral("the hot key was not taken");
        // Control-Option-Command-T, the tool's suggested key.
        constexpr uint8_t tKey = 28;
        XTestClient keyboard(privateX().display.toStdString());
        keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, tKey});
        Overlay* overlay = waitForTheKeyboard();
        if (!overlay) return QStringLiteral("the overlay did not open");
        auto* view = qobject_cast<TextExtractorOverlay*>(overlay->windows().value(0)->content());
        if (!view) return QStringLiteral("no text extractor");
        drag(view, area);
        // Waits for both, since the overlay may be gone before the toast is up. The toast is still
        // there on return, and the tests read its detail.
        if (!QTest::qWaitFor([] { return Overlay::current() == nullptr && HUD::panel(); }, 60000))
            return QStringLiteral("no toast");
        return HUD::panel()->title();
    }

    std::unique_ptr<ScreenTools> tools;
    ScreenDisplay others;
};

// On AZERTY the number row prints &é"' without Shift; the ruler's 1 to 4 are the physical keys.
TEST_F(ScreenToolsOnX, theRulersNumberKeysFollowThePhysicalRowOnAnAzertyLayout)
{
    // Returns the program's exit code, 0 for success, or a negative value if it could not be
    // started or crashed.
    auto setLayout = [](const char* layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 {QStringLiteral("-display"), QString::fromUtf8(privateX().display),
                                  QStringLiteral("-layout"), QString::fromUtf8(layout)});
    };
    ASSERT_EQ(setLayout("fr"), 0) << "setxkbmap is installed with the X test tools";
    // Puts the layout back even when an ASSERT leaves the test early. The server is shared, so the
    // next test would otherwise inherit AZERTY.
    struct Restore {
        std::function<int(const char*)> set;
        ~Restore() { set("us"); }
    } restore{setLayout};
    // The app's own view of the layout has followed: the key 1 prints "&" now.
    const KeyLayout& layout = Platform::get<KeyLayout>();
    // 18 is the app's own code for the key 1, not an X keycode; in X the same key is 10. The
    // change arrives through the event loop, hence the wait before the ruler opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout.character(18) == QStringLiteral("&"); }, 15000))
        << layout.character(18).toStdString();
    Overlay* overlay = openAndWaitForTheKeyboard(&ScreenTools::measure);
    ASSERT_NE(overlay, nullptr);
    // X keycodes 10 to 13 are the keys 1 to 4, whatever they print.
    struct Press {
        uint8_t keycode;
        RulerMode mode;
    };
    // The order 3, 1, 4, 2 makes each press after the first ask for a different mode from the one
    // just reached, so a key that does nothing is noticed.
    for (const Press& press : {Press{12, RulerMode::horizontal}, Press{10, RulerMode::spacing},
                               Press{13, RulerMode::vertical}, Press{11, RulerMode::bounds}}) {
        fakeInput(XCB_KEY_PRESS, press.keycode);
        EXPECT_TRUE(QTest::qWaitFor([&] { return tools->rulerMode() == press.mode; }, 15000))
            << "keycode " << int(press.keycode);
    }
    EXPECT_EQ(Overlay::current(), overlay) << "the keys switch modes and leave the ruler open";
}

TEST_F(ScreenToolsOnX, escShouldEndTheOverlayAndReleaseTheKeyboard)
{
    Overlay* overlay = openAndWaitForTheKeyboard(&ScreenTools::measure);
    ASSERT_NE(overlay, nullptr) << "the overlay did not open and take the keyboard";
    constexpr uint8_t escapeKeycode = 9;
    fakeInput(XCB_KEY_PRESS, escapeKeycode);
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    // Checked separately from the overlay's end, because the server must also have seen the grab
    // released.
    EXPECT_TRUE(QTest::qWaitFor([] { return keyboardIsFree(); }, 15000));
}

TEST_F(ScreenToolsOnX, aClickShouldPickAndCopyTheColourOnScreen)
{
    Overlay* overlay = openAndWaitForTheKeyboard(&ScreenTools::pickColor);
    ASSERT_NE(overlay, nullptr);
    fakeMotion(400, 300);
    auto* view = qobject_cast<ColorPickerOverlay*>(overlay->windows().value(0)->content());
    ASSERT_NE(view, nullptr);
    // The click is sent only once the view knows where the pointer is, so that it picks at the
    // position set above.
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
    // Without this the still could be taken before the toast was on screen, and the test would
    // pass for nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    const QPoint inside = toast->geometry().center();
    const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_FALSE(outcome.shots.isEmpty());
    const Shot& shot = outcome.shots.first();
    // The toast's centre is made relative to the shot's frame and then converted to image pixels
    // with the shot's scale.
    const QPoint px = OverlayView::pixelAt(QPointF(inside - shot.frame.topLeft()), shot.scale);
    EXPECT_EQ(shot.pixels.color(px.x(), px.y()), RGB8(12, 200, 34));
    // A toast that had simply gone away would also leave the root's colour in the still, so it
    // must still be up.
    EXPECT_TRUE(toast->isVisible());
}

TEST_F(ScreenToolsOnX, textOnScreenShouldBeExtractedWithTheHotKeyAndADrag)
{
    const QRect where(200, 250, 760, 240);
    others.pictureWindow(where, textPicture(where.size(), {"Kettlewing reads", "the screen 2026"}, 40));
    // The drag starts and ends 12 pixels outside the picture, from (188, 238) to (971, 501), so
    // the selection's edges do not cut into the text.
    const QString toast = extractWithTheHotKey(where.adjusted(-12, -12, 12, 12));
    // An ASSERT, because after a failed extraction there may be no toast for the next line to
    // read.
    ASSERT_EQ(toast, "Copied 2 lines");
    // The toast shows the two lines joined by a space, while the clipboard keeps the line break.
    EXPECT_EQ(HUD::panel()->detail(), "Kettlewing reads the screen 2026");
    EXPECT_EQ(clipboardThroughX(), "Kettlewing reads\nthe screen 2026");
    EXPECT_TRUE(keyboardIsFree());
}

TEST_F(ScreenToolsOnX, aQrCodeOnScreenShouldBeReadAndItsPayloadCopied)
{
    const std::string payload = "https://kettlewing.example/e2e?n=42";
    const QRect where(400, 200, 240, 240);
    others.pictureWindow(where, qrCode(payload, where.width(), 4));
    const QString toast = extractWithTheHotKey(where.adjusted(-20, -20, 20, 20));
    // This title differs from the one for lines of text, so it shows that the picture was taken as
    // a code.
    ASSERT_EQ(toast, "Copied the code");
    EXPECT_EQ(HUD::panel()->detail(), QString::fromStdString(payload));
    EXPECT_EQ(clipboardThroughX(), QString::fromStdString(payload));
}

} // namespace
