// Runs on an offscreen desktop of two monitors side by side: 800 × 600 at the origin and
// 600 × 400 to its right.
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/ScreenRulerOverlay.h"
#include "ScreenTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QKeyEvent>
#include <QScreen>

namespace {

// Chosen before the test main makes the application.
const bool twoMonitorPlatform = [] {
    // Qt reads this variable when the application object is constructed, so setting it in SetUp
    // would be too late. The lambda runs during static initialisation; its return value only gives
    // the constant something to hold.
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" +
                QByteArray::fromStdString(TestEnvironment::besideThisBinary("two-monitors.json")));
    return true;
}();

class TwoMonitors : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        if (QGuiApplication::screens().size() != 2)
            KW_UNAVAILABLE() << "the two-monitor offscreen configuration did not load";
        // Each still has the size of its monitor, in the order of the overlay's windows. The two
        // colours differ, so a picked colour tells which monitor it came from.
        QImage left = filled(800, 600, QColor(10, 20, 30));
        QImage right = filled(600, 400, QColor(200, 100, 50));
        grab->setImages({left, right});
    }

    template <class View> View* view(Overlay* overlay, int index)
    {
        return qobject_cast<View*>(overlay->windows().value(index)->content());
    }

    static bool press(QWidget* window, Qt::Key key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        // A key event starts out accepted; clearing that first means a true result comes from a
        // handler that took the key.
        e.ignore();
        QCoreApplication::sendEvent(window, &e);
        return e.isAccepted();
    }
};

TEST_F(TwoMonitors, theWindowUnderThePointerShouldBecomeKey)
{
    QCursor::setPos(900, 100);
    Overlay* overlay = openWith([this] { tools->measure(); });
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->windows().size(), 2);
    EXPECT_EQ(overlay->keyWindow(), overlay->windows()[1]);
    EXPECT_EQ(overlay->windows()[1]->geometry(), QRect(800, 0, 600, 400));
}

TEST_F(TwoMonitors, pickerKeysShouldActOnTheMonitorUnderThePointer)
{
    QCursor::setPos(100, 100);
    Overlay* overlay = openWith([this] { tools->pickColor(); });
    ASSERT_NE(overlay, nullptr);
    auto* left = view<ColorPickerOverlay>(overlay, 0);
    auto* right = view<ColorPickerOverlay>(overlay, 1);
    ASSERT_TRUE(left && right);
    left->setPoint(QPointF(100, 100));
    // The right monitor's view came on screen last; its point is empty.
    EXPECT_TRUE(press(overlay->keyWindow(), Qt::Key_Right));
    EXPECT_EQ(*left->point(), QPointF(101, 100));
    EXPECT_FALSE(right->point().has_value());
    // The key goes to the right window, yet the colour copied is the left still's: 10, 20, 30 is
    // #0A141E. The pointer decides, not the window that received the key.
    EXPECT_TRUE(press(overlay->windows()[1], Qt::Key_Return));
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_EQ(clipboardText(), "#0A141E");
}

TEST_F(TwoMonitors, rulerKeysShouldClearTheBoxOfTheMonitorUnderThePointer)
{
    tools->setRulerMode(RulerMode::bounds);
    QCursor::setPos(900, 50);
    Overlay* overlay = openWith([this] { tools->measure(); });
    ASSERT_NE(overlay, nullptr);
    auto* left = view<ScreenRulerOverlay>(overlay, 0);
    auto* right = view<ScreenRulerOverlay>(overlay, 1);
    ASSERT_TRUE(left && right);
    for (ScreenRulerOverlay* v : {left, right}) {
        v->press({10, 10});
        v->dragTo({60, 40});
        v->release({60, 40});
    }
    // The overlay opened with the pointer on the right; moving it afterwards shows that the
    // monitor is looked up when the key arrives, not kept from the opening.
    QCursor::setPos(200, 200);
    EXPECT_TRUE(press(overlay->windows()[1], Qt::Key_2));
    EXPECT_FALSE(left->box().has_value());
    EXPECT_TRUE(right->box().has_value());
}

TEST_F(TwoMonitors, theToastShouldShowOnTheMonitorUnderThePointer)
{
    QCursor::setPos(1000, 10);
    HUD::show("Copied 1 line", QString("hello"));
    ASSERT_NE(HUD::panel(), nullptr);
    const QRect g = HUD::panel()->geometry();
    // The right monitor's middle is 800 + 300 = 1100; one pixel is allowed for QRect's
    // whole-number centre.
    EXPECT_LE(std::abs(g.center().x() - 1100), 1);
    // QRect::bottom() is the last row inside, hence the + 1: the toast ends 90 above the monitor's
    // bottom edge, at 310.
    EXPECT_EQ(g.bottom() + 1, 400 - 90);
}

} // namespace
