/*
 * Runs X11GlobalHotKeys against an Xvfb server, with a second X client tapping the keys. A tap
 * travels through the server to the hot keys' connection, and the handler notes its id in presses.
 * Delivery needs the Qt event loop, so tests call waitFor() before they read the result.
 */
#include "Platform/Linux/X11GlobalHotKeys.h"

#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace {

const Shortcut controlOptionCommandC{8, 0x1900};
const Shortcut controlOptionCommandD{2, 0x1900};
// X numbers the keys its own way: 54 and 40 are the keys that the shortcuts above call 8 and 2.
constexpr std::uint8_t cX = 54, dX = 40;

bool waitFor(const std::function<bool()>& done)
{
    // Ten seconds is the limit for a failing test; a passing one leaves as soon as done() holds.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

class X11GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbServer::shared();
        if (!server) KW_UNAVAILABLE() << XvfbServer::error().toStdString();
        keys = std::make_unique<X11GlobalHotKeys>(QByteArray::fromStdString(server->display()));
        keyboard = std::make_unique<XTestClient>(server->display());
        keys->setPressHandler([this](quint32 id) {
            presses.push_back(id);
            // Stays false once a single press has arrived on another thread.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    void press(std::uint8_t key)
    {
        keyboard->tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key});
    }

    std::unique_ptr<X11GlobalHotKeys> keys;
    std::unique_ptr<XTestClient> keyboard;
    std::vector<quint32> presses;
    bool onMainThread = true;
};

TEST_F(X11GlobalHotKeysTest, reportsPressesByIdOnTheMainThread)
{
    ASSERT_TRUE(keys->isAvailable());
    ASSERT_TRUE(keys->registerKey(3, controlOptionCommandC));
    ASSERT_TRUE(keys->registerKey(1001, controlOptionCommandD));
    press(dX);
    press(cX);
    ASSERT_TRUE(waitFor([&] { return presses.size() >= 2; }));
    // The order of the taps, not that of the registrations.
    EXPECT_EQ(presses, (std::vector<quint32>{1001, 3}));
    EXPECT_TRUE(onMainThread);
}

TEST_F(X11GlobalHotKeysTest, refusesWhatItCannotHold)
{
    ASSERT_TRUE(keys->registerKey(3, controlOptionCommandC));
    EXPECT_FALSE(keys->registerKey(4, controlOptionCommandC)) << "already registered under another id";
    EXPECT_FALSE(keys->registerKey(5, Shortcut{93, 0x1900})) << "no key on this keyboard";

    // A second connection counts as another client, and X refuses it a grab that the first one
    // holds.
    X11GlobalHotKeys second(QByteArray::fromStdString(XvfbServer::shared()->display()));
    EXPECT_FALSE(second.registerKey(1, controlOptionCommandC)) << "held by another program";
}

TEST_F(X11GlobalHotKeysTest, pressAfterUnregisterIsDropped)
{
    ASSERT_TRUE(keys->registerKey(3, controlOptionCommandC));
    ASSERT_TRUE(keys->registerKey(4, controlOptionCommandD));
    press(cX);
    // The press is on its way; releasing the id first must drop it.
    keys->unregisterKey(3);
    // A marker: events arrive in order, so once id 4 is reported, a press of id 3 would have been
    // reported before it.
    press(dX);
    ASSERT_TRUE(waitFor([&] { return !presses.empty() && presses.back() == 4; }));
    EXPECT_EQ(presses, std::vector<quint32>{4});
}

TEST_F(X11GlobalHotKeysTest, noPressIsReportedFromInsideRegistration)
{
    ASSERT_TRUE(keys->registerKey(3, controlOptionCommandC));
    press(cX);
    // Registering makes round trips that read the pending press; it is reported later.
    ASSERT_TRUE(keys->registerKey(4, controlOptionCommandD));
    keys->unregisterKey(4);
    // No events have been processed since the tap, so a press here could only have come from
    // inside registerKey() or unregisterKey().
    EXPECT_TRUE(presses.empty());
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }));
    EXPECT_EQ(presses, std::vector<quint32>{3});
}

TEST(X11GlobalHotKeysOpen, noDisplayRefusesEverything)
{
    X11GlobalHotKeys keys(":4093");
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(keys.registerKey(3, controlOptionCommandC));
    // Must be harmless for an id that was never registered, with no display open.
    keys.unregisterKey(3);
}

} // namespace
