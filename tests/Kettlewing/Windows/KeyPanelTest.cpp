/*
 * Presents KeyPanel windows around a content widget and checks their flags, size and focus, and
 * what they ask of the window system. The fixture installs a fake RunningApps before each test,
 * and present() leaves its requests there as activations and sticky windows. The fake is compared
 * by window id, so it is read only after present().
 */
#include "Kettlewing/Windows/KeyPanel.h"

#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class KeyPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<RunningApps>(windows);
    }
    void TearDown() override { Platform::reset(); }
    // Member initialisers run before SetUp, so the fake exists by the time it is installed.
    std::shared_ptr<FakeRunningApps> windows = std::make_shared<FakeRunningApps>();
};

} // namespace

TEST_F(KeyPanelTest, shouldFloatFramelessAndAskToBeActiveWithThePressTime)
{
    auto* field = new QLineEdit;
    QPointer<KeyPanel> panel = new KeyPanel(field, QSize(460, 420));
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    panel->present(4242);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(460, 420));
    ASSERT_EQ(windows->activated.size(), 1u);
    // A single request must carry both this window's id and the press time passed to present().
    EXPECT_EQ(windows->activated[0], (std::pair<quint64, quint32>{quint64(panel->winId()), 4242}));
    EXPECT_TRUE(windows->sticky.empty());

    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    // The keys go to whichever widget has the focus, so text in the field proves that the panel
    // gave it the focus.
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_EQ(field->text(), "abc");

    // Closed, it is gone: the next pop-up builds a new one.
    panel->close();
    // The deletion runs from the event loop after close(), so it is polled for.
    QTRY_VERIFY(panel.isNull());
}

TEST_F(KeyPanelTest, shouldJoinEveryDesktopWhenAsked)
{
    auto* panel = new KeyPanel(new QWidget, QSize(640, 470), true);
    panel->present();
    // The third constructor argument makes the difference: without it the list stays empty, as the
    // test above checks.
    EXPECT_EQ(windows->sticky, std::vector<quint64>{quint64(panel->winId())});
    panel->close();
}
