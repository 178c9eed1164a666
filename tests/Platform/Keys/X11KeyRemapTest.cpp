/*
 * Tests X11KeyRemap by applying remaps and reading the keymap and modifier map back over a
 * separate xcb connection. A remap has to change both: the symbol the key types and the modifier
 * row it stands in. The keymap belongs to the server that the cases share, so a case ends by
 * giving back what it changed, and SetUp checks that Caps Lock has its usual symbol before the
 * next one begins.
 */
#include "Platform/Linux/X11KeyRemap.h"

#include "tests/Platform/Keys/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// X keycodes of the physical keys, by which the test reads the server's maps; the usages below
// name the same keys to apply.
constexpr quint8 capsX = 66, escapeX = 9, leftControlX = 37;
constexpr quint32 capsLockSym = 0xffe5, escapeSym = 0xff1b, letterASym = 0x61;
// Row numbers in the X modifier map, which begins with Shift at 0, Lock at 1 and Control at 2.
constexpr int lockRow = 1, controlRow = 2;
constexpr quint64 capsUsage = 0x39, escapeUsage = 0x29, leftControlUsage = 0xE0;

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The test's own view of the server, as any other client sees the keymap.
class X11KeyRemapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbServer::shared();
        ASSERT_TRUE(server) << "Xvfb did not start";
        display = server->display();
        c = xcb_connect(display.c_str(), nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for; comparing with null would miss it.
        ASSERT_FALSE(xcb_connection_has_error(c));
        ASSERT_EQ(firstKeysym(capsX), capsLockSym) << "the server's keymap is not the standard one";
    }
    void TearDown() override
    {
        // Still null if SetUp stopped before connecting, as TearDown runs after a failed SetUp
        // too.
        if (c) xcb_disconnect(c);
    }

    quint32 firstKeysym(quint8 keycode) const
    {
        // Asks for one keycode and reads its first column, the symbol typed without modifiers. A
        // missing reply gives 0, which matches none of the symbols expected here.
        auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, keycode, 1), nullptr);
        const quint32 sym = r ? xcb_get_keyboard_mapping_keysyms(r)[0] : 0;
        std::free(r);
        return sym;
    }

    bool inModifierRow(int row, quint8 keycode) const
    {
        auto* r = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        bool found = false;
        // The reply is one flat array with the same number of slots for each modifier. With 4
        // slots per modifier, row 1 covers the indexes 4 to 7. A null reply ends the loop at once
        // and the answer is false.
        for (int i = 0; r && i < r->keycodes_per_modifier; ++i)
            found =
                found || xcb_get_modifier_mapping_keycodes(r)[row * r->keycodes_per_modifier + i] == keycode;
        std::free(r);
        return found;
    }

    void setFirstKeysym(quint8 keycode, quint32 sym)
    {
        xcb_keysym_t syms[1] = {sym};
        // The checked form waits for the server's answer, so the change has been handled before
        // the test goes on.
        xcb_request_check(c, xcb_change_keyboard_mapping_checked(c, 1, keycode, 1, syms));
    }

    std::string display;
    xcb_connection_t* c = nullptr;
};

} // namespace

TEST_F(X11KeyRemapTest, shouldMakeCapsLockEscapeAndGiveItBack)
{
    X11KeyRemap remap(display.c_str());
    ASSERT_TRUE(inModifierRow(lockRow, capsX));
    // An empty string means success; a failure comes back as a message for the user.
    EXPECT_EQ(remap.apply({{capsUsage, escapeUsage}}), "");
    EXPECT_EQ(firstKeysym(capsX), escapeSym);
    EXPECT_FALSE(inModifierRow(lockRow, capsX));
    // The destination key keeps its own symbol: a remap copies it to the source and does not move
    // it.
    EXPECT_EQ(firstKeysym(escapeX), escapeSym);

    EXPECT_EQ(remap.apply({}), "");
    EXPECT_EQ(firstKeysym(capsX), capsLockSym);
    EXPECT_TRUE(inModifierRow(lockRow, capsX));
}

TEST_F(X11KeyRemapTest, shouldGiveTheSourceTheDestinationsModifierAndSwapKeys)
{
    X11KeyRemap remap(display.c_str());
    // Both pairs have to be worked out from the keymap as it was before. Applied one after the
    // other, the second would copy the already changed Caps Lock key and Control would end up as
    // Control again.
    EXPECT_EQ(remap.apply({{capsUsage, leftControlUsage}, {leftControlUsage, capsUsage}}), "");
    EXPECT_TRUE(inModifierRow(controlRow, capsX));
    EXPECT_TRUE(inModifierRow(lockRow, leftControlX));
    EXPECT_FALSE(inModifierRow(lockRow, capsX));
    EXPECT_EQ(firstKeysym(leftControlX), capsLockSym);

    EXPECT_EQ(remap.apply({}), "");
    EXPECT_TRUE(inModifierRow(lockRow, capsX));
    EXPECT_TRUE(inModifierRow(controlRow, leftControlX));
    EXPECT_FALSE(inModifierRow(controlRow, capsX));
    EXPECT_EQ(firstKeysym(capsX), capsLockSym);
}

TEST_F(X11KeyRemapTest, shouldSetItsRemapsAgainWhenAnotherClientReplacesTheKeymap)
{
    X11KeyRemap remap(display.c_str());
    EXPECT_EQ(remap.apply({{capsUsage, escapeUsage}}), "");
    setFirstKeysym(capsX, letterASym);
    // The event loop must run here, since the remapper learns of the foreign change through an
    // event. The count of exactly 1 also shows that it does not answer its own change with another
    // one.
    EXPECT_TRUE(waitFor([&] { return remap.reapplied() == 1 && firstKeysym(capsX) == escapeSym; }));

    // Undoing gives back what the other client had set, not the older keymap.
    EXPECT_EQ(remap.apply({}), "");
    EXPECT_EQ(firstKeysym(capsX), letterASym);
    // Puts the usual symbol back for the cases that follow, as undoing left the letter in place.
    setFirstKeysym(capsX, capsLockSym);
}

TEST_F(X11KeyRemapTest, shouldRefuseAKeyWithoutACodeAfterGivingTheEarlierOnesBack)
{
    X11KeyRemap remap(display.c_str());
    EXPECT_EQ(remap.apply({{capsUsage, escapeUsage}}), "");
    EXPECT_EQ(X11KeyRemap::xKeycode(0x04), std::nullopt);
    // The usage is printed in hexadecimal without leading zeros, so 0x04 appears as 0x4.
    EXPECT_EQ(remap.apply({{0x04, escapeUsage}}), "This keyboard has no key with the usage 0x4.");
    EXPECT_EQ(firstKeysym(capsX), capsLockSym) << "the earlier remap was given back first";
}

// The app killed with a remap on and started again: the keys it finds are its own remaps, yet
// switching off gives back the user's keys from before the first remap.
TEST_F(X11KeyRemapTest, shouldGiveTheUsersKeysBackAfterTheProcessThatRemappedThemWasKilled)
{
    // As the cases before left it.
    const bool locks = inModifierRow(lockRow, capsX);
    {
        // Leaves the block without apply({}), so the remap is still in the server's keymap when
        // the next object starts.
        X11KeyRemap killed(display.c_str());
        EXPECT_EQ(killed.apply({{capsUsage, escapeUsage}}), "");
        ASSERT_EQ(firstKeysym(capsX), escapeSym);
    }
    X11KeyRemap again(display.c_str());
    // Asks for the remap that is already in force. Taking the present symbol, Escape, for the
    // user's own would make the undo below give back the wrong key.
    EXPECT_EQ(again.apply({{capsUsage, escapeUsage}}), "");
    EXPECT_EQ(firstKeysym(capsX), escapeSym);
    EXPECT_EQ(again.apply({}), "");
    EXPECT_EQ(firstKeysym(capsX), capsLockSym);
    EXPECT_EQ(inModifierRow(lockRow, capsX), locks);

    // Off straight after the start gives them back too.
    {
        X11KeyRemap killed(display.c_str());
        EXPECT_EQ(killed.apply({{capsUsage, escapeUsage}}), "");
    }
    // Here the new object has applied nothing itself, so an empty list must not be taken to mean
    // that there is nothing to undo.
    X11KeyRemap off(display.c_str());
    EXPECT_EQ(off.apply({}), "");
    EXPECT_EQ(firstKeysym(capsX), capsLockSym);
    EXPECT_EQ(inModifierRow(lockRow, capsX), locks);
}
