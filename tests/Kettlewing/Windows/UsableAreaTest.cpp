// The pop-ups place themselves in the room the window system reports, not in Qt's available
// geometry, which knows nothing of a bar whose manager publishes no work area (i3bar).
#include "Kettlewing/Windows/UsableArea.h"

#include "Kettlewing/Run/RunTool.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Updates.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

class UsableAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        windows->reservedTop = 40;
        windows->reservedBottom = 120;
        Platform::install<RunningApps>(windows);
        screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
    }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<FakeRunningApps> windows = std::make_shared<FakeRunningApps>();
    QScreen* screen = nullptr;
};

TEST_F(UsableAreaTest, theTrayPanelAndRunOpenClearOfTheBars)
{
    const QRect whole = screen->geometry();
    const QRect room = whole.adjusted(0, 40, 0, -120);
    EXPECT_EQ(usableArea(screen), room);
    EXPECT_EQ(usableArea(nullptr), QRect());

    // The tray icon sits in a bottom bar: the panel opens above the bar, not over it.
    Updates updates({QString(), QString()});
    MenuPanelWindow panel(updates);
    panel.popUp(QRect(whole.right() - 30, whole.bottom() - 20, 24, 24));
    EXPECT_LE(panel.geometry().bottom(), room.bottom());
    EXPECT_GE(panel.geometry().top(), room.top());
    panel.hide();

    RunTool::Host host;
    host.showPanel = false;
    RunWindows none;
    none.canRead = [] { return false; };
    RunTool run(host, none);
    run.open();
    ASSERT_TRUE(run.panel());
    EXPECT_EQ(run.panel()->pos().y(), room.top() + int(0.22 * room.height()));
    run.close();
}

} // namespace
