#include "Platform/Linux/X11SessionProbe.h"

#include "tests/Platform/Registry/XServer.h"

#include <gtest/gtest.h>

namespace {
class X11SessionProbeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new XServer;
        if (!server->start()) {
            reason = server->error();
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << reason.constData();
    }

    static inline XServer* server = nullptr;
    static inline QByteArray reason;
};

TEST_F(X11SessionProbeTest, aLiveServerIsReachableAndOffersInputEvents)
{
    X11SessionProbe probe(server->display());
    EXPECT_TRUE(probe.displayReachable());
    EXPECT_TRUE(probe.inputEventsAvailable());
}

TEST_F(X11SessionProbeTest, theWindowManagerCountsOnlyWhileItRuns)
{
    X11SessionProbe probe(server->display());
    EXPECT_FALSE(probe.windowManagerPresent());
    if (!server->startWindowManager())
        GTEST_SKIP() << "openbox didn't start";
    EXPECT_TRUE(probe.windowManagerPresent());
    server->stopWindowManager();
    EXPECT_FALSE(probe.windowManagerPresent()) << "a check window left behind must not count";
}

TEST(X11SessionProbe, noServerGrantsNothing)
{
    // A display number nobody serves: every answer is no, and none of them hangs.
    X11SessionProbe probe(":4711");
    EXPECT_FALSE(probe.displayReachable());
    EXPECT_FALSE(probe.windowManagerPresent());
    EXPECT_FALSE(probe.inputEventsAvailable());
}
} // namespace
