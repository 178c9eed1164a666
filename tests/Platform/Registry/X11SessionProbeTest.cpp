#include "Platform/Linux/X11SessionProbe.h"

#include "Platform/Linux/SessionPermissions.h"
#include "tests/support/TestEnvironment.h"

#include "tests/Platform/Registry/XServer.h"

#include <QFile>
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
            KW_UNAVAILABLE() << reason.constData();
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
        KW_UNAVAILABLE() << server->error().constData();
    EXPECT_TRUE(probe.windowManagerPresent());
    server->stopWindowManager();
    EXPECT_FALSE(probe.windowManagerPresent()) << "a check window left behind must not count";
}

TEST_F(X11SessionProbeTest, permissionsFollowWhatTheSessionOffers)
{
    const std::filesystem::path extension =
        std::filesystem::path(TestEnvironment::freshFolder("extension")) / "kettlewing.desktop";
    SessionPermissions permissions(server->display(), {extension});
    EXPECT_TRUE(permissions.isGranted(Permission::screenRecording));
    EXPECT_TRUE(permissions.isGranted(Permission::inputMonitoring));
    EXPECT_FALSE(permissions.isGranted(Permission::accessibility)) << "no window manager runs";
    EXPECT_FALSE(permissions.isGranted(Permission::admin));
    EXPECT_FALSE(permissions.isGranted(Permission::finderExtension));
    QFile file(extension);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(permissions.isGranted(Permission::finderExtension));
    EXPECT_FALSE(permissions.request(Permission::accessibility)) << "nothing to ask for on X11";
}

TEST(X11SessionProbe, noServerGrantsNothing)
{
    // A display number nobody serves: every answer is no, and none of them hangs.
    X11SessionProbe probe(":4711");
    EXPECT_FALSE(probe.displayReachable());
    EXPECT_FALSE(probe.windowManagerPresent());
    EXPECT_FALSE(probe.inputEventsAvailable());
    SessionPermissions permissions(":4711", {});
    for (Permission p : allPermissions)
        EXPECT_FALSE(permissions.isGranted(p)) << rawValue(p).toStdString();
}
} // namespace
