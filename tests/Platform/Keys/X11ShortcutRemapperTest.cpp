/*
 * Tests X11ShortcutRemapper from both ends: user types as a hand would, and a focused window in
 * Fixture records what an application receives. Between them the remapper takes a grabbed
 * combination, asks the Decide callback for a replacement and sends that instead. waitFor has to
 * serve both sides, running the Qt loop for the remapper and reading the window's xcb events.
 * Beyond the right key and modifiers, the cases check that no key stays down on the server, since
 * a leftover key would disturb the cases behind it.
 */
#include "Platform/Linux/X11ShortcutRemapper.h"

#include "KettlewingKit/Keyboard/KeyRemap.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// X keycode of D, which the Shortcut values below call by its Mac key code 2.
constexpr quint8 dX = 40;
constexpr quint16 xShift = 1, xMod1 = 1 << 3, xMod4 = 1 << 6;
// Shortcut takes a Mac key code and a Mac modifier mask: 0x300 is Command 0x100 with Shift 0x200,
// and 0x900 is Command with Option 0x800. Super thus belongs to both, while Shift has to go and
// Alt has to come.
const Shortcut shiftCommandD{2, 0x300}, optionCommandD{2, 0x900};

// A focused window of the test's own that records the key presses and releases it receives.
class Fixture {
public:
    explicit Fixture(const std::string& display)
    {
        c = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        // Key events go to the window because the event mask is set at creation, so no press can
        // fall between creating it and selecting the events.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, window);
        xcb_flush(c);
        // The reply is not looked at; waiting for it makes sure the server has handled the
        // mapping. Setting the focus to a window that is not yet viewable is an error in X.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        // A second round trip: typing happens on another connection, so the focus has to be in
        // place before the constructor returns.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~Fixture()
    {
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }

    // One recorded event. As X defines it, state holds the modifiers from just before the event,
    // so a modifier's own press does not yet show its bit.
    struct Key {
        bool press;
        quint8 keycode;
        quint16 state;
    };
    void read()
    {
        // Takes what has arrived and returns without waiting. xcb hands over each event as
        // allocated memory that the caller must free.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            // The top bit marks events made with SendEvent; without the mask such an event would
            // not compare equal to its type.
            const quint8 type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                // Press and release events have the same layout, so one cast serves both.
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                keys.push_back({type == XCB_KEY_PRESS, k->detail, k->state});
            }
            free(e);
        }
    }
    // Says that another application is in front: the remapper reads the active window anew.
    void announceActive()
    {
        const char* name = "_NET_ACTIVE_WINDOW";
        auto* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        // The value is the same window on each call. Writing the property is enough, as the server
        // announces a change even when the new value equals the old.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &window);
        free(atom);
        xcb_flush(c);
    }
    bool anyKeyDown() { return !keysDown().empty(); }
    std::vector<int> keysDown()
    {
        auto* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        std::vector<int> down;
        // The server answers with 32 bytes holding one bit per keycode: D, keycode 40, is bit 0 of
        // byte 5. X keycodes begin at 8, so lower bits are skipped. The result comes out in
        // ascending order, which callers that compare lists depend on.
        for (int k = 8; r && k < 256; ++k)
            if (r->keys[k / 8] & (1 << (k % 8))) down.push_back(k);
        free(r);
        return down;
    }
    std::optional<Key> lastPress(quint8 keycode) const
    {
        // Searches from the newest event backwards, so a case that types the same key twice has to
        // clear keys in between or it may find the older press.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            if (it->press && it->keycode == keycode) return *it;
        return std::nullopt;
    }

    xcb_connection_t* c;
    xcb_window_t root;
    xcb_window_t window;
    std::vector<Key> keys;
};

class X11ShortcutRemapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbServer::shared();
        ASSERT_TRUE(server) << "Xvfb did not start";
        display = server->display();
        fixture = std::make_unique<Fixture>(display);
        user = std::make_unique<XTestClient>(display);
        ASSERT_TRUE(user->isValid());
        // Stands in for finding the front application. The counter lets a case see when the
        // remapper has asked again, which is the moment a changed frontApp takes effect.
        remapper = std::make_unique<X11ShortcutRemapper>(display.c_str(), [this] {
            ++frontAsked;
            return frontApp;
        });
    }

    bool waitFor(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(10000);
        // Does not block for long, because the window's events arrive on a connection that Qt
        // knows nothing about and have to be fetched by read.
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            fixture->read();
        }
        return done();
    }

    X11ShortcutRemapper::Decide byList(std::vector<ShortcutRemap> list)
    {
        // The callback owns a copy of the list, so it stays valid after byList has returned. The
        // match points into that copy, which is why its target is copied out.
        return [list](quint32 keyCode, quint32 mods,
                      const std::optional<QString>& app) -> std::optional<Shortcut> {
            const ShortcutRemap* r = ShortcutRemap::match(list, keyCode, mods, app);
            return r ? std::optional<Shortcut>(r->to) : std::nullopt;
        };
    }

    std::string display;
    std::unique_ptr<Fixture> fixture;
    std::unique_ptr<XTestClient> user;
    std::unique_ptr<X11ShortcutRemapper> remapper;
    std::optional<QString> frontApp;
    int frontAsked = 0;
};

} // namespace

TEST_F(X11ShortcutRemapperTest, shouldDeliverTheNewCombinationAndEndCleanWhenShiftGoesFirst)
{
    // The last two fields of the remap are left empty; the first of them would limit it to one
    // application.
    ASSERT_EQ(remapper->start({shiftCommandD},
                              byList({{QUuid::createUuid(), shiftCommandD, optionCommandD, {}, {}}})),
              "");
    EXPECT_TRUE(remapper->isRunning());
    user->press(XTestClient::shiftL);
    user->press(XTestClient::superL);
    user->press(dX);
    user->sync();
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(dX).has_value(); }));
    const auto press = *fixture->lastPress(dX);
    // Of the three bits looked at, Shift 0x1 is gone, Super 0x40 remains and Alt 0x8 has been
    // added, giving 0x48. Other bits such as the locks are masked out.
    EXPECT_EQ(press.state & (xShift | xMod1 | xMod4), xMod1 | xMod4);
    // The combination counts as pending as long as the user has not let go of it.
    EXPECT_EQ(remapper->pendingCount(), 1u);

    // Shift goes up while D is still down, so the keys held no longer match the combination that
    // was grabbed. The remapper still has to end it and let go of the Alt it pressed.
    user->release(XTestClient::shiftL);
    user->release(dX);
    user->release(XTestClient::superL);
    user->sync();
    EXPECT_TRUE(waitFor([&] { return remapper->pendingCount() == 0 && !fixture->anyKeyDown(); }));
    remapper->stop();
    EXPECT_FALSE(remapper->isRunning());
}

// D held: the server takes no second press of a key it has down, so without the key let go first
// the new combination would come only with the key's repeat, here turned off.
TEST_F(X11ShortcutRemapperTest, shouldDeliverTheNewCombinationWhileTheKeyIsHeldWithoutItsRepeat)
{
    const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF, on = XCB_AUTO_REPEAT_MODE_DEFAULT;
    xcb_change_keyboard_control(fixture->c, XCB_KB_AUTO_REPEAT_MODE, &off);
    // A round trip, so the server has switched the repeat off before user, on a connection of its
    // own, begins to type.
    free(xcb_get_input_focus_reply(fixture->c, xcb_get_input_focus(fixture->c), nullptr));
    struct RepeatBack {
        Fixture& f;
        uint32_t on;
        // A destructor does this because a failed ASSERT returns from the case at once, and the
        // shared server would otherwise stay without key repeat.
        ~RepeatBack()
        {
            xcb_change_keyboard_control(f.c, XCB_KB_AUTO_REPEAT_MODE, &on);
            xcb_flush(f.c);
        }
    } repeatBack{*fixture, on};
    ASSERT_EQ(remapper->start({shiftCommandD},
                              byList({{QUuid::createUuid(), shiftCommandD, optionCommandD, {}, {}}})),
              "");
    user->press(XTestClient::shiftL);
    user->press(XTestClient::superL);
    user->press(dX);
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(dX).has_value(); }));
    EXPECT_EQ(fixture->lastPress(dX)->state & (xShift | xMod1 | xMod4), xMod1 | xMod4);
    user->release(dX);
    user->release(XTestClient::superL);
    user->release(XTestClient::shiftL);
    EXPECT_TRUE(waitFor([&] { return remapper->pendingCount() == 0 && !fixture->anyKeyDown(); }))
        << ::testing::PrintToString(fixture->keysDown());
}

// A quick tap: D is let go before the remapper has read its press.
TEST_F(X11ShortcutRemapperTest, shouldLeaveNoKeyDownAfterAQuickTap)
{
    ASSERT_EQ(remapper->start({shiftCommandD},
                              byList({{QUuid::createUuid(), shiftCommandD, optionCommandD, {}, {}}})),
              "");
    user->press(XTestClient::shiftL);
    user->press(XTestClient::superL);
    user->press(dX);
    // The release is already on its way when the remapper reads the press. Pressing D again after
    // that would leave it down with no release to follow.
    user->release(dX);
    user->sync();
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(dX).has_value(); }));
    EXPECT_EQ(fixture->lastPress(dX)->state & (xShift | xMod1 | xMod4), xMod1 | xMod4);
    // Shift and Super held a while after, as a hand does.
    QDeadlineTimer settle(100);
    // Runs for the full 100 ms on purpose, giving a late, wrong key event time to happen before
    // the keys are read.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Exactly the two keys the hand still holds: no D and no Alt left over, and Shift down again
    // after it was lifted for the new combination.
    EXPECT_EQ(fixture->keysDown(), (std::vector<int>{XTestClient::shiftL, XTestClient::superL}));
    user->release(XTestClient::superL);
    user->release(XTestClient::shiftL);
    user->sync();
    EXPECT_TRUE(waitFor([&] { return remapper->pendingCount() == 0 && !fixture->anyKeyDown(); }))
        << ::testing::PrintToString(fixture->keysDown());
}

TEST_F(X11ShortcutRemapperTest, shouldRemapOnlyInItsAppAndPassTheOriginalElsewhere)
{
    ASSERT_EQ(
        remapper->start({shiftCommandD},
                        byList({{QUuid::createUuid(), shiftCommandD, optionCommandD, QString("app.A"), {}}})),
        "");
    frontApp = "app.B";
    // Read before the announcement, so the wait below can tell a new question from the earlier
    // ones.
    const int asked = frontAsked;
    fixture->announceActive();
    // Without this wait the keys could arrive while the remapper still goes by the previous
    // application.
    ASSERT_TRUE(waitFor([&] { return frontAsked > asked; }));
    user->tap({XTestClient::shiftL, XTestClient::superL, dX});
    user->sync();
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(dX).has_value(); }));
    // Shift and Super arrive as typed, 0x1 + 0x40 = 0x41, without Alt: the combination was
    // grabbed, but the callback found no remap for app.B, so the original has to be passed on.
    EXPECT_EQ(fixture->lastPress(dX)->state & (xShift | xMod1 | xMod4), xShift | xMod4);
    EXPECT_EQ(remapper->pendingCount(), 0u);

    // Removes the D recorded for app.B, which lastPress would otherwise return before the new one
    // arrives.
    fixture->keys.clear();
    frontApp = "app.A";
    fixture->announceActive();
    ASSERT_TRUE(waitFor([&] { return frontAsked > asked + 1; }));
    user->press(XTestClient::shiftL);
    user->press(XTestClient::superL);
    user->press(dX);
    user->sync();
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(dX).has_value(); }));
    EXPECT_EQ(fixture->lastPress(dX)->state & (xShift | xMod1 | xMod4), xMod1 | xMod4);
    user->release(dX);
    user->release(XTestClient::superL);
    user->release(XTestClient::shiftL);
    user->sync();
    EXPECT_TRUE(waitFor([&] { return remapper->pendingCount() == 0 && !fixture->anyKeyDown(); }))
        << ::testing::PrintToString(fixture->keysDown());
}

TEST_F(X11ShortcutRemapperTest, shouldNameACombinationAnotherProgramHoldsAndReleaseHeldKeysWhenStopped)
{
    XTestClient other(display);
    ASSERT_TRUE(other.grab(other.roots()[0], dX, xShift | xMod4));
    // Must happen before start, as the server gives a combination to the client that asks first.
    const QString error = remapper->start({shiftCommandD, Shortcut{14, 0x100}}, byList({}));
    // The message names just the combination that was refused; Command+E, key code 14, is granted
    // and therefore not mentioned.
    EXPECT_EQ(error, "Not remapped: " + shiftCommandD.display() + " is held by another program.");
    EXPECT_TRUE(remapper->isRunning()) << "the other combination is still taken";
    other.ungrab(other.roots()[0], dX, xShift | xMod4);

    // Starts anew while the remapper is running. This time D is free, so the result is empty and
    // the former list is replaced.
    ASSERT_EQ(remapper->start({shiftCommandD},
                              byList({{QUuid::createUuid(), shiftCommandD, optionCommandD, {}, {}}})),
              "");
    user->press(XTestClient::shiftL);
    user->press(XTestClient::superL);
    user->press(dX);
    user->sync();
    ASSERT_TRUE(waitFor([&] { return remapper->pendingCount() == 1; }));
    // Stops in the middle of a held combination. The count must be 0 at once, without the event
    // loop running, and the Alt pressed for the user has to go up, since later releases no longer
    // reach the remapper.
    remapper->stop();
    EXPECT_EQ(remapper->pendingCount(), 0u);
    user->release(dX);
    user->release(XTestClient::superL);
    user->release(XTestClient::shiftL);
    user->sync();
    EXPECT_TRUE(waitFor([&] { return !fixture->anyKeyDown(); })) << "Alt was let go when stopped";
}

TEST_F(X11ShortcutRemapperTest, sendTypesTheCombinationWithItsModifiersAloneAndLeavesNoKeyDown)
{
    // X keycode of V; its Mac key code is the 9 in controlV.
    constexpr quint8 xV = 55;
    constexpr quint16 xControl = 1 << 2;
    const Shortcut controlV{9, 0x1000};
    // Without remaps running: a connection of its own.
    ASSERT_TRUE(remapper->send(controlV));
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(xV).has_value(); }));
    // Shift, Alt and Super are in the mask as well, so a modifier that does not belong to the
    // combination would fail the comparison.
    EXPECT_EQ(fixture->lastPress(xV)->state & (xShift | xControl | xMod1 | xMod4), xControl);
    EXPECT_TRUE(waitFor([&] { return !fixture->anyKeyDown(); }));

    // Shift held by the user is let go for it; Control held stays held.
    fixture->keys.clear();
    user->press(XTestClient::shiftL);
    user->press(XTestClient::controlL);
    user->sync();
    ASSERT_TRUE(remapper->send(controlV));
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(xV).has_value(); }));
    EXPECT_EQ(fixture->lastPress(xV)->state & (xShift | xControl | xMod1 | xMod4), xControl);
    // Shift is not released here although the user pressed it. That the keyboard still ends up
    // empty shows that send let go of Shift and did not press it again.
    user->release(XTestClient::controlL);
    user->sync();
    EXPECT_TRUE(waitFor([&] { return !fixture->anyKeyDown(); }))
        << ::testing::PrintToString(fixture->keysDown());

    // While remaps run, on their connection.
    ASSERT_EQ(remapper->start({shiftCommandD}, byList({})), "");
    fixture->keys.clear();
    ASSERT_TRUE(remapper->send(controlV));
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(xV).has_value(); }));
    EXPECT_TRUE(waitFor([&] { return !fixture->anyKeyDown(); }));
    remapper->stop();

    // With no server to connect to, send has to report false. The callback can stay empty because
    // nothing is started.
    X11ShortcutRemapper nowhere(":999", {});
    EXPECT_FALSE(nowhere.send(controlV));
}

// Control+J typed as x: the focused window sees x come and go, and nothing of J, whose press
// the remapper took; Control goes up for x and is the user's own again after.
TEST_F(X11ShortcutRemapperTest, shouldLetTheFocusedWindowSeeOnlyTheTargetKey)
{
    constexpr quint8 jX = 44, xX = 53;
    // Key codes 38 and 7 are J and X. The target has no modifiers at all, so Control must be
    // lifted before x is typed.
    const Shortcut controlJ{38, 0x1000}, plainX{7, 0};
    ASSERT_EQ(remapper->start({controlJ}, byList({{QUuid::createUuid(), controlJ, plainX, {}, {}}})), "");
    fixture->keys.clear();
    user->press(XTestClient::controlL);
    user->press(jX);
    user->sync();
    ASSERT_TRUE(waitFor([&] { return fixture->lastPress(xX).has_value(); }));
    user->release(jX);
    user->release(XTestClient::controlL);
    user->sync();
    // Waits for the release of x as well as for the empty keyboard, because the server may already
    // show no key down while the window's last event has not been read.
    EXPECT_TRUE(waitFor([&] {
        return remapper->pendingCount() == 0 && !fixture->anyKeyDown() &&
               std::any_of(fixture->keys.begin(), fixture->keys.end(),
                           [&](const Fixture::Key& k) { return !k.press && k.keycode == xX; });
    })) << remapper->pendingCount()
        << " pending, down: " << ::testing::PrintToString(fixture->keysDown());
    // Checks releases too: a release of J without its press would be a stray event for the
    // application.
    for (const Fixture::Key& k : fixture->keys)
        EXPECT_NE(k.keycode, jX) << (k.press ? "a press" : "a release") << " of J reached the window";
    remapper->stop();
}
