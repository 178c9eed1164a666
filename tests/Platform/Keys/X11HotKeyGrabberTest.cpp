/*
 * Tests X11HotKeyGrabber against an Xvfb server that the cases share. The fixture opens the
 * grabber and two more clients on the same display: keyboard types, and other plays a competing
 * program whose grabs succeed or fail depending on what the grabber holds. Presses come in through
 * onPressed while waitFor runs the Qt event loop, and collect in presses in the order they arrive.
 * To show that a key did not fire, several cases type a second, grabbed key behind it and check
 * that its id alone was reported. Lock, repeat and key states changed on the shared server have to
 * be put back by the case that changed them.
 */
#include "Platform/Linux/X11HotKeyGrabber.h"

#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Result = X11HotKeyGrabber::Result;

// Mac virtual key codes, the form in which grab takes a key. The codes on the next line name the
// same keys to the X server, so C is 8 for the grabber and 54 for the test clients.
constexpr std::uint32_t cKey = 8, dKey = 2, kKey = 40;
constexpr std::uint8_t cX = 54, dX = 40, kX = 45; // X keycodes of C, D and K
// Mac modifier masks: 0x1000 is Control, 0x800 Option and 0x100 Command, so 0x1900 is the three
// together and 0x1800 leaves Command out.
constexpr std::uint32_t controlOptionCommand = 0x1900, controlOption = 0x1800;
// Bits of the X modifier state. Option corresponds to Mod1 and Command to Mod4, so 0x1900 becomes
// 0x4 + 0x8 + 0x40 = 0x4C.
constexpr std::uint16_t xControl = 1 << 2, xLock = 1 << 1, xMod1 = 1 << 3, xMod4 = 1 << 6;

// Runs the event loop until `done` holds; the bound only stops a broken test from hanging.
bool waitFor(const std::function<bool()>& done)
{
    // Ten seconds in total; each turn of the loop waits at most 20 ms for events before it looks
    // at the condition again.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Asks once more, so a condition met by the last batch of events counts even if the deadline
    // passed meanwhile. The condition runs many times and must not change what it tests.
    return done();
}

// Gives each case a fresh grabber with no keys held and two fresh clients, while the server behind
// them stays the same.
class X11HotKeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbServer::shared();
        // A null server has to end SetUp here, because the next line dereferences it.
        if (!server) KW_UNAVAILABLE() << XvfbServer::error().toStdString();
        grabber = X11HotKeyGrabber::open(server->display().c_str());
        ASSERT_NE(grabber, nullptr);
        // Set before a case grabs its first key, so the earliest press is already recorded.
        grabber->onPressed = [this](std::uint32_t id) {
            presses.push_back(id);
            // Latches: one press delivered on another thread turns the flag false for the rest of
            // the case, even if later ones come on the main thread.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        keyboard = std::make_unique<XTestClient>(server->display());
        // A connection of its own is what makes this a competitor, since the X server refuses a
        // key grab only when a different client holds the same combination.
        other = std::make_unique<XTestClient>(server->display());
        ASSERT_TRUE(keyboard->isValid());
        ASSERT_TRUE(other->isValid());
    }

    void pressControlOptionCommand(std::uint8_t key)
    {
        // The modifiers stand before the key because the server matches a grab against the
        // modifiers already down when the key is pressed.
        keyboard->tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key});
    }

    // Every variant another client could hold for the combination, on every screen.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> allVariants(std::uint16_t mods) const
    {
        // A key grab matches the modifier state exactly, so Caps Lock or Num Lock being on makes a
        // different combination that needs its own grab. Two screens therefore give 2 x 4 = 8
        // pairs. With a numLockMask of 0 the last two values of each screen repeat the first two,
        // which does no harm to the callers.
        std::vector<std::pair<std::uint32_t, std::uint16_t>> v;
        for (std::uint32_t root : other->roots())
            for (std::uint16_t extra : {std::uint16_t(0), xLock, grabber->numLockMask(),
                                        std::uint16_t(xLock | grabber->numLockMask())})
                v.emplace_back(root, mods | extra);
        return v;
    }

    // True when another client can take every variant, i.e. we hold none of them.
    bool othersCanTakeEveryVariant(std::uint8_t keycode, std::uint16_t mods)
    {
        // The loop goes on after a refusal and gives back each grab that succeeded, so the check
        // itself leaves the other client holding nothing it took here.
        bool all = true;
        for (const auto& [root, m] : allVariants(mods)) {
            if (other->grab(root, keycode, m))
                other->ungrab(root, keycode, m);
            else
                all = false;
        }
        return all;
    }

    std::unique_ptr<X11HotKeyGrabber> grabber;
    std::unique_ptr<XTestClient> keyboard, other;
    // The ids passed to onPressed, in order of arrival; a repeated press appears again.
    std::vector<std::uint32_t> presses;
    bool onMainThread = true;
};

TEST_F(X11HotKeyGrabberTest, pressedKeyIsReportedOnTheMainThread)
{
    // The id is the caller's own number and comes back unchanged in onPressed; it has no relation
    // to the key code.
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    pressControlOptionCommand(cX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<std::uint32_t>{3});
    EXPECT_TRUE(onMainThread);
}

// The chord without Super is sent first and the D chord behind it. Had the first one fired, 3
// would stand before 4 in the list, so no waiting time is needed to show that nothing happened.
TEST_F(X11HotKeyGrabberTest, otherModifiersDoNotFire)
{
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    ASSERT_EQ(grabber->grab(4, dKey, controlOptionCommand), Result::Grabbed);
    keyboard->tap({XTestClient::controlL, XTestClient::altL, cX}); // no Super
    pressControlOptionCommand(dX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<std::uint32_t>{4});
}

TEST_F(X11HotKeyGrabberTest, twoPressesFireTwiceInOrder)
{
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    ASSERT_EQ(grabber->grab(1001, dKey, controlOptionCommand), Result::Grabbed);
    pressControlOptionCommand(cX);
    pressControlOptionCommand(dX);
    pressControlOptionCommand(cX);
    // Waits for the count and leaves the contents to the comparison below, so a wrong order shows
    // up as a readable difference and not as a timeout.
    ASSERT_TRUE(waitFor([&] { return presses.size() >= 3; }));
    EXPECT_EQ(presses, (std::vector<std::uint32_t>{3, 1001, 3}));
}

// One combination of lock keys to switch on around a press.
struct LockRow {
    const char* name;
    std::vector<std::uint8_t> toggles; // lock keys pressed once before and once after
};

class LockVariants : public X11HotKeyGrabberTest, public ::testing::WithParamInterface<LockRow> {};

TEST_P(LockVariants, stillFiresWithLockOn)
{
    // Without a Num Lock modifier the Num Lock rows would just repeat the plain case and pass
    // without testing anything.
    ASSERT_NE(grabber->numLockMask(), 0) << "the server has no Num Lock modifier";
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    for (std::uint8_t t : GetParam().toggles)
        keyboard->tap({t});
    pressControlOptionCommand(cX);
    // Pressing the lock keys a second time switches them off again. This comes before the
    // assertions, so the shared server gets its lock state back even if the hot key does not fire.
    for (std::uint8_t t : GetParam().toggles)
        keyboard->tap({t});
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<std::uint32_t>{3});
}

INSTANTIATE_TEST_SUITE_P(Locks, LockVariants,
                         ::testing::Values(LockRow{"NumLock", {XTestClient::numLock}},
                                           LockRow{"CapsLock", {XTestClient::capsLock}},
                                           LockRow{"NumLockAndCapsLock",
                                                   {XTestClient::numLock, XTestClient::capsLock}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holding a key makes the server send further presses. The grabber has to swallow these and count
// them in suppressedRepeats, yet report the key again once it was really released.
TEST_F(X11HotKeyGrabberTest, heldKeyFiresOnceUntilReleased)
{
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    ASSERT_EQ(grabber->grab(4, dKey, controlOptionCommand), Result::Grabbed);
    // Makes the repeats come quickly. The setting belongs to the server and not to this client,
    // which is why the last line of the case sets 660 and 40.
    ASSERT_TRUE(keyboard->setRepeat(20, 10));
    for (std::uint8_t k : {XTestClient::controlL, XTestClient::altL, XTestClient::superL})
        keyboard->press(k);
    keyboard->press(cX);
    // Held until the server has repeated it a few times.
    const bool repeated = waitFor([&] { return grabber->suppressedRepeats() >= 3; });
    // C goes up before the result is asserted, so a failed wait does not leave it repeating on the
    // shared server.
    keyboard->release(cX);
    ASSERT_TRUE(repeated) << "the server sent no autorepeat";
    keyboard->press(dX); // in order behind the repeats
    keyboard->release(dX);
    ASSERT_TRUE(waitFor([&] { return presses.size() >= 2; }));
    // At least three repeats were swallowed before D was typed, so a single 3 in front of the 4
    // shows that none of them was reported.
    EXPECT_EQ(presses, (std::vector<std::uint32_t>{3, 4}));

    // The three modifiers are still down from above, so C by itself completes the chord again.
    keyboard->press(cX);
    keyboard->release(cX);
    for (std::uint8_t k : {XTestClient::superL, XTestClient::altL, XTestClient::controlL})
        keyboard->release(k);
    ASSERT_TRUE(waitFor([&] { return presses.size() >= 3; }));
    EXPECT_EQ(presses.back(), 3u) << "a released key fires again";
    keyboard->setRepeat(660, 40);
}

// One grab by the competing client that must make the grabber refuse the key.
struct TakenRow {
    const char* name;
    int screen;          // root window the other client holds
    bool numLockVariant; // whether it holds the Num Lock variant instead of the plain one
};

class TakenKeys : public X11HotKeyGrabberTest, public ::testing::WithParamInterface<TakenRow> {};

TEST_P(TakenKeys, areRefusedAndLeaveNothingGrabbed)
{
    const TakenRow& row = GetParam();
    const auto roots = other->roots();
    // A row for screen 1 needs at least two root windows; the check keeps the index below in
    // range.
    ASSERT_GT(roots.size(), std::size_t(row.screen));
    // Control and Option give 0x4 + 0x8 = 0xC; the Num Lock row adds that modifier's bit and
    // leaves the plain combination free.
    const std::uint16_t held = xControl | xMod1 | (row.numLockVariant ? grabber->numLockMask() : 0);
    ASSERT_TRUE(other->grab(roots[row.screen], kX, held));

    // A single occupied variant on a single screen is enough to refuse the key. The grabs that did
    // succeed have to be undone, or the key would work on one screen or with one lock state and
    // not with another.
    EXPECT_EQ(grabber->grab(9, kKey, controlOption), Result::Taken);
    EXPECT_FALSE(grabber->isGrabbed(9));

    // The competitor lets go first, since the last line of the case expects the same key to be
    // granted.
    other->ungrab(roots[row.screen], kX, held);
    // Probes with the plain modifiers for each row, as allVariants adds the lock bits itself.
    EXPECT_TRUE(othersCanTakeEveryVariant(kX, xControl | xMod1)) << "a partial grab was left behind";
    EXPECT_EQ(grabber->grab(9, kKey, controlOption), Result::Grabbed) << "the key is free again";
}

INSTANTIATE_TEST_SUITE_P(Grabs, TakenKeys,
                         ::testing::Values(TakenRow{"PlainOnFirstScreen", 0, false},
                                           TakenRow{"PlainOnSecondScreen", 1, false},
                                           TakenRow{"NumLockVariant", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11HotKeyGrabberTest, ungrabReleasesEveryVariantOnEveryScreen)
{
    const std::uint16_t mods = xControl | xMod1 | xMod4;
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    // While the id is held, each of these attempts has to fail. One that succeeds names a lock
    // state or screen where another program could take the key away.
    for (const auto& [root, m] : allVariants(mods))
        EXPECT_FALSE(other->grab(root, cX, m)) << "variant " << m << " on root " << root << " is not held";
    grabber->ungrab(3);
    EXPECT_FALSE(grabber->isGrabbed(3));
    EXPECT_TRUE(othersCanTakeEveryVariant(cX, mods));

    // C is typed while nothing is grabbed, and D is grabbed and typed after it. A leftover grab of
    // C would put a 3 in front of the 4.
    pressControlOptionCommand(cX);
    ASSERT_EQ(grabber->grab(4, dKey, controlOptionCommand), Result::Grabbed);
    pressControlOptionCommand(dX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<std::uint32_t>{4});
}

// An id owns one combination at a time: grabbing it again moves it, and the old key becomes free
// for other programs.
TEST_F(X11HotKeyGrabberTest, grabbingAnIdAgainReleasesItsOldKey)
{
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    ASSERT_EQ(grabber->grab(3, dKey, controlOptionCommand), Result::Grabbed);
    EXPECT_TRUE(othersCanTakeEveryVariant(cX, xControl | xMod1 | xMod4));
    pressControlOptionCommand(dX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    // The D key now reports 3, the id it was grabbed under, although that id began with C.
    EXPECT_EQ(presses, std::vector<std::uint32_t>{3});
}

TEST_F(X11HotKeyGrabberTest, sameCombinationForTwoIdsIsRefused)
{
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    // An X server lets a client replace its own earlier grab of the same combination without an
    // error. Two ids on one connection therefore have to be told apart by the grabber's own
    // records, not by the server's answer.
    EXPECT_EQ(grabber->grab(1001, cKey, controlOptionCommand), Result::Taken);
    pressControlOptionCommand(cX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<std::uint32_t>{3}) << "the first owner keeps the key";
}

TEST_F(X11HotKeyGrabberTest, keysAskedTogetherAreAnsweredEachAsIfAskedAlone)
{
    // Another client holds K; D is asked twice; 93 has no X keycode.
    const auto roots = other->roots();
    ASSERT_TRUE(other->grab(roots[0], kX, xControl | xMod1));
    ASSERT_EQ(grabber->grab(3, cKey, controlOptionCommand), Result::Grabbed);
    // The answers stand in the order of the requests. Id 3 moves from C to D; 9 meets the
    // competitor's K; 4 wants the D that 3 has just received; 5 has no X keycode; 6 gets the C
    // that 3 gave up. A refusal in the middle does not stop the requests behind it.
    const auto results = grabber->grabAll({{3, dKey, controlOptionCommand},
                                           {9, kKey, controlOption},
                                           {4, dKey, controlOptionCommand},
                                           {5, 93, controlOptionCommand},
                                           {6, cKey, controlOptionCommand}});
    EXPECT_EQ(results, (std::vector<Result>{Result::Grabbed, Result::Taken, Result::Taken, Result::Unmappable,
                                            Result::Grabbed}));
    EXPECT_TRUE(grabber->isGrabbed(3) && grabber->isGrabbed(6));
    EXPECT_FALSE(grabber->isGrabbed(9) || grabber->isGrabbed(4) || grabber->isGrabbed(5));
    other->ungrab(roots[0], kX, xControl | xMod1);
    EXPECT_TRUE(othersCanTakeEveryVariant(kX, xControl | xMod1)) << "a partial grab was left behind";

    // Id 3 let go of C for D, which id 6 took in the same exchange.
    pressControlOptionCommand(dX);
    // D is typed first and C second, so the expected order 3, 6 also shows that the two ids did
    // not keep or swap their former keys.
    pressControlOptionCommand(cX);
    ASSERT_TRUE(waitFor([&] { return presses.size() >= 2; }));
    EXPECT_EQ(presses, (std::vector<std::uint32_t>{3, 6}));
}

TEST_F(X11HotKeyGrabberTest, keyWithoutXKeycodeIsUnmappable)
{
    // A result separate from Taken: this key cannot be grabbed whatever other programs hold, so
    // trying again later would not help.
    EXPECT_EQ(grabber->grab(3, 93, controlOptionCommand), Result::Unmappable);
    EXPECT_FALSE(grabber->isGrabbed(3));
}

TEST(X11HotKeyGrabberOpen, missingDisplayGivesNoGrabber)
{
    // No server is expected at this display number, so opening has to end in a null pointer that
    // the caller can test.
    EXPECT_EQ(X11HotKeyGrabber::open(":4093"), nullptr);
}

} // namespace

// A client that grabs a modifier's key on its own (IceWM takes Super_L and Super_R) takes the
// keyboard at the first press of that key, so no chord with the modifier arrives; a client
// that holds only chords with it (Super+E) takes nothing of the sort. The test lets go of
// what it tried, so the key stays free for others.
TEST_F(X11HotKeyGrabberTest, aModifierKeyGrabbedAloneElsewhereIsFoundAndLeftFree)
{
    // X keycodes of the right Super key and of E.
    constexpr std::uint8_t superR = 134, eX = 26;
    const std::uint32_t root = other->roots().front();
    ASSERT_TRUE(other->grab(root, eX, xMod4));
    EXPECT_EQ(grabber->modifiersHeldAlone(xMod4 | xMod1 | xControl), 0) << "a chord is not the key alone";
    // A modifier value of 0 means the key pressed by itself. Holding the right Super key is enough
    // for Mod4 to be reported, though the left one is still free.
    ASSERT_TRUE(other->grab(root, superR, 0));
    EXPECT_EQ(grabber->modifiersHeldAlone(xMod4 | xMod1 | xControl), xMod4);
    EXPECT_EQ(grabber->modifiersHeldAlone(xMod1 | xControl), 0) << "only the modifiers asked about";
    other->ungrab(root, superR, 0);
    other->ungrab(root, eX, xMod4);
    // The two releases travel on this client's connection and the next probe on the grabber's. The
    // server keeps order only within one connection, so it must have handled the releases before
    // the probe is sent.
    other->sync();
    EXPECT_EQ(grabber->modifiersHeldAlone(xMod4), 0);
    EXPECT_TRUE(othersCanTakeEveryVariant(XTestClient::superL, 0)) << "the probe holds nothing afterwards";
}
