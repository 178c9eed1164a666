/*
 * Exercises the X11 pointer watch, window capture and compositor watch on one display shared by
 * the whole suite. Input and window changes go in through a separate xcb connection or through
 * ScreenDisplay, and the results come back as callbacks while the test runs Qt's event loop. A
 * test therefore acts, then waits for a condition, or lets the loop run for a fixed time to show
 * that nothing came. Callbacks fill the test's local variables without a lock, and dropping a
 * handle ends its watch or stream.
 */
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// What the tests do to the desktop besides ScreenDisplay's windows: fake input through XTest,
// recolouring, unmapping.
class Hands {
public:
    explicit Hands(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Hands() { xcb_disconnect(m_c); }

    void moveTo(QPoint p)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        sync();
    }
    void button(int button, bool down)
    {
        // This is the physical button; the server passes it through the pointer mapping before
        // clients see it. The press lands wherever the pointer is, so move first.
        xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void key(std::uint8_t keycode)
    {
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void recolour(quint32 window, QColor c)
    {
        const std::uint32_t pixel = (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
        // The new background is kept even while the window is unmapped. The clear then paints
        // nothing, but the server fills the window with the colour when it is mapped again.
        xcb_change_window_attributes(m_c, window, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_c, 0, window, 0, 0, 0, 0);
        sync();
    }
    void unmap(quint32 window)
    {
        xcb_unmap_window(m_c, window);
        sync();
    }
    void map(quint32 window)
    {
        xcb_map_window(m_c, window);
        sync();
    }
    // Swaps the first and third buttons, as for a left-handed user, or puts them back.
    void leftHanded(bool on)
    {
        // The server accepts a mapping of exactly its own number of buttons, so the present one is
        // read for its length and its values are then overwritten.
        auto* map = xcb_get_pointer_mapping_reply(m_c, xcb_get_pointer_mapping(m_c), nullptr);
        std::vector<std::uint8_t> b(xcb_get_pointer_mapping_map(map),
                                    xcb_get_pointer_mapping_map(map) +
                                        xcb_get_pointer_mapping_map_length(map));
        std::free(map);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = std::uint8_t(i + 1);
        if (on && b.size() >= 3) std::swap(b[0], b[2]);
        std::free(xcb_set_pointer_mapping_reply(
            m_c, xcb_set_pointer_mapping(m_c, std::uint8_t(b.size()), b.data()), nullptr));
        sync();
    }
    // Waits for an answer from the server, which proves that the earlier requests on this
    // connection were handled. Whether another client has read the resulting events yet is a
    // different matter, hence the waits in the tests.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

template <typename F> bool waitFor(F done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    // Callbacks are delivered while the event loop runs, so a plain sleep here would wait for
    // nothing. `done` is called repeatedly and once more at the end, so it must be free of side
    // effects; a condition met just at the deadline still counts.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets queued work run for a while, for the checks that something did not happen.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Holds one 800 by 600 display for all its tests. Windows, pointer position and button mapping
// carry over from test to test, so each test puts back what would disturb the next.
class X11Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new ScreenDisplay(QSize(800, 600));
        ASSERT_TRUE(s_display->start()) << s_display->error().constData();
    }
    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }
    static ScreenDisplay* s_display;
};
ScreenDisplay* X11Windows::s_display = nullptr;

QColor centre(const QImage& image)
{
    // A 200 by 100 image gives (100, 50). The image must not be null, so callers first wait for a
    // frame or check the size.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(X11Windows, ClicksArriveWithWhereThePointerIsAndMotionOnlyWhenAsked)
{
    X11PointerEvents pointer(s_display->display());
    Hands hands(s_display->display());
    std::vector<PointerEvent> clicks;
    // The last argument says whether this watch wants motion; here it doesn't, so the two moves
    // below must leave no event.
    auto handle = pointer.watch([&](const PointerEvent& e) { clicks.push_back(e); }, false);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(pointer.isOpen());
    // Gives the watch time to be in force before the first input.
    settle(50);

    hands.moveTo({100, 120});
    hands.button(1, true);
    hands.button(1, false);
    hands.moveTo({400, 300});
    hands.button(3, true);
    hands.button(3, false);
    // Two clicks make four events: press and release of button 1, then of button 3.
    ASSERT_TRUE(waitFor([&] { return clicks.size() >= 4; }));
    // Waits on after the fourth event, so that a surplus one, such as motion, would have arrived
    // before the exact count is checked.
    settle(100);
    ASSERT_EQ(clicks.size(), 4u) << "motion was reported to a watch that didn't ask for it";
    EXPECT_EQ(clicks[0].kind, PointerEvent::Kind::press);
    EXPECT_EQ(clicks[0].button, 1);
    EXPECT_EQ(clicks[1].kind, PointerEvent::Kind::release);
    EXPECT_EQ(clicks[2].button, 3);
    EXPECT_EQ(clicks[3].button, 3);
    // Events of one batch share one position; the server had the pointer there or later.
    EXPECT_EQ(clicks[3].position, QPointF(400, 300));

    // The keyboard never reaches a watch.
    const auto before = clicks.size();
    hands.key(38);
    hands.key(40);
    settle(150);
    EXPECT_EQ(clicks.size(), before);

    // This was the one watch, so dropping it must close the connection too.
    handle.reset();
    EXPECT_FALSE(pointer.isOpen()) << "the connection stays open with nobody watching";
}

TEST_F(X11Windows, ButtonsAreNamedAsTheUserMappedThem)
{
    X11PointerEvents pointer(s_display->display());
    Hands hands(s_display->display());
    std::vector<int> pressed;
    auto handle = pointer.watch(
        [&](const PointerEvent& e) {
            if (e.kind == PointerEvent::Kind::press) pressed.push_back(e.button);
        },
        false);
    settle(50);
    // The map is read when the server says it changed, so each click waits for its report.
    hands.leftHanded(true);
    // Physical button 1 is pressed both times. With the buttons swapped it must be reported as 3,
    // and after the mapping is put back as 1, hence {3, 1} below.
    hands.button(1, true);
    hands.button(1, false);
    ASSERT_TRUE(waitFor([&] { return pressed.size() >= 1; }));
    hands.leftHanded(false);
    hands.button(1, true);
    hands.button(1, false);
    ASSERT_TRUE(waitFor([&] { return pressed.size() >= 2; }));
    EXPECT_EQ(pressed, (std::vector<int>{3, 1}));
}

TEST_F(X11Windows, MotionIsReportedWhileAWatchAsksForIt)
{
    X11PointerEvents pointer(s_display->display());
    Hands hands(s_display->display());
    QPointF last;
    int clicksOnly = 0;
    auto clicks = pointer.watch([&](const PointerEvent&) { ++clicksOnly; }, false);
    // One object serves both watches, though just one wants motion. Events have to be sorted per
    // watch: the move must reach this one and leave the other's count at 0.
    auto moves = pointer.watch(
        [&](const PointerEvent& e) {
            if (e.kind == PointerEvent::Kind::motion) last = e.position;
        },
        true);
    settle(50);
    hands.moveTo({321, 123});
    EXPECT_TRUE(waitFor([&] { return last == QPointF(321, 123); }));
    EXPECT_EQ(clicksOnly, 0);

    // With the motion watch gone, the other still sees clicks.
    moves.reset();
    hands.moveTo({10, 10});
    hands.button(1, true);
    hands.button(1, false);
    // Exactly 2, a press and a release. The move to (10, 10) before them would have made it 3.
    EXPECT_TRUE(waitFor([&] { return clicksOnly == 2; }));
    EXPECT_TRUE(pointer.isOpen());
}

TEST_F(X11Windows, AStillShowsTheWindowAloneAtTheWidthAsked)
{
    X11WindowCapture capture(s_display->display());
    const quint32 red = s_display->colourWindow(QRect(50, 60, 200, 100), QColor(220, 30, 40));
    ASSERT_EQ(capture.size(red), QSize(200, 100));
    // A width of 0 asks for the window's own size. Asking for 100 of 200 halves the height as
    // well, giving 100 by 50; in a window of one colour, scaling leaves the centre's colour exact.
    const QImage whole = capture.still(red, 0);
    ASSERT_EQ(whole.size(), QSize(200, 100));
    EXPECT_EQ(centre(whole), QColor(220, 30, 40));
    const QImage small = capture.still(red, 100);
    EXPECT_EQ(small.size(), QSize(100, 50));
    EXPECT_EQ(centre(small), QColor(220, 30, 40));

    Hands hands(s_display->display());
    hands.unmap(red);
    // An unmapped window still exists but has no picture and no size to give. An id that belongs
    // to no window gives a null image in the same way.
    EXPECT_TRUE(capture.still(red, 0).isNull());
    EXPECT_FALSE(capture.size(red));
    EXPECT_TRUE(capture.still(0x7ffffff, 0).isNull());
    s_display->destroyWindow(red);
}

TEST_F(X11Windows, AStreamFollowsChangesCostsNothingWhileStillAndTellsTheClosing)
{
    X11WindowCapture capture(s_display->display());
    Hands hands(s_display->display());
    const quint32 window = s_display->colourWindow(QRect(300, 200, 320, 200), QColor(0, 160, 0));
    std::vector<QImage> frames;
    std::vector<WindowCapture::Stop> stops;
    QString error;
    // An empty rectangle streams the whole window at up to 30 frames a second. The listener's
    // first function takes frames, its second the reason for a stop.
    auto handle = capture.stream(window, QRect(), 30,
                                 {[&](const QImage& f, const QRect&) { frames.push_back(f); },
                                  [&](WindowCapture::Stop why, const QString&) { stops.push_back(why); }},
                                 &error);
    ASSERT_TRUE(handle) << error.toStdString();
    // Callers can rely on having the handle before any frame reaches them; the first one comes
    // through the event loop.
    EXPECT_TRUE(frames.empty()) << "the first frame came from inside the call";
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.back().size(), QSize(320, 200));
    EXPECT_EQ(centre(frames.back()), QColor(0, 160, 0));

    hands.recolour(window, QColor(20, 40, 200));
    EXPECT_TRUE(waitFor([&] { return centre(frames.back()) == QColor(20, 40, 200); }));

    // Nothing changes, nothing is read.
    settle(100);
    const quint64 read = capture.framesRead();
    settle(300);
    EXPECT_EQ(capture.framesRead(), read);

    s_display->destroyWindow(window);
    ASSERT_TRUE(waitFor([&] { return !stops.empty(); }));
    // Comparing the whole vector also shows that the stop was told once. The handle is still held
    // at that point, so the stop comes from the window's end and not from reset().
    EXPECT_EQ(stops, std::vector<WindowCapture::Stop>{WindowCapture::Stop::windowClosed});
    handle.reset();
}

TEST_F(X11Windows, AStreamOfAPartAndAStreamThatCannotStart)
{
    X11WindowCapture capture(s_display->display());
    Hands hands(s_display->display());
    const quint32 window = s_display->colourWindow(QRect(10, 10, 300, 200), QColor(200, 200, 0));
    std::vector<QImage> frames;
    std::vector<WindowCapture::Stop> stops;
    QString error;
    // The part is given in the window's own coordinates and sets the frame size: 50 by 40 out of
    // 300 by 200.
    auto part = capture.stream(window, QRect(10, 20, 50, 40), 30,
                               {[&](const QImage& f, const QRect&) { frames.push_back(f); },
                                [&](WindowCapture::Stop why, const QString&) { stops.push_back(why); }},
                               &error);
    ASSERT_TRUE(part) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.back().size(), QSize(50, 40));

    // Two streams of one window: dropping one leaves the other running.
    std::vector<QImage> second;
    auto other = capture.stream(window, QRect(), 30,
                                {[&](const QImage& f, const QRect&) { second.push_back(f); }, {}}, &error);
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitFor([&] { return !second.empty(); }));
    part.reset();
    // Recoloured after the first stream has gone, so the black frame can come only if the second
    // still hears of changes.
    hands.recolour(window, QColor(0, 0, 0));
    EXPECT_TRUE(waitFor([&] { return centre(second.back()) == QColor(0, 0, 0); }));

    hands.unmap(window);
    EXPECT_TRUE(waitFor([&] { return second.size() > 0 && stops.empty(); }));
    other.reset();

    // Unmapped and missing windows are refused with a reason.
    error.clear();
    EXPECT_FALSE(capture.stream(window, QRect(), 30, {}, &error));
    EXPECT_EQ(error, QStringLiteral("That window isn't on screen."));
    error.clear();
    EXPECT_FALSE(capture.stream(0x7ffffff, QRect(), 30, {}, &error));
    EXPECT_EQ(error, QStringLiteral("That window is gone."));
    s_display->destroyWindow(window);
}

// A change to part of a window comes as that part, in the stream's pixels; the rest of the
// frame stays as it was, and a frame a listener kept is not written over.
TEST_F(X11Windows, AStreamReadsOnlyThePartThatChanged)
{
    X11WindowCapture capture(s_display->display());
    Hands hands(s_display->display());
    const quint32 window = s_display->colourWindow(QRect(40, 40, 400, 300), QColor(0, 160, 0));
    // Keeps a frame together with the rectangle reported for it. QImage shares its pixels between
    // copies, so a stream that wrote into a delivered frame would show up in the kept ones.
    struct Seen {
        QImage frame;
        QRect changed;
    };
    std::vector<Seen> whole, part;
    QString error;
    auto a = capture.stream(window, QRect(), 30,
                            {[&](const QImage& f, const QRect& c) {
                                 whole.push_back({f, c});
                             },
                             {}},
                            &error);
    auto b = capture.stream(window, QRect(100, 100, 200, 100), 30,
                            {[&](const QImage& f, const QRect& c) {
                                 part.push_back({f, c});
                             },
                             {}},
                            &error);
    ASSERT_TRUE(a && b) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return !whole.empty() && !part.empty(); }));
    // The first frame counts as changed all over. The rectangle is in the stream's pixels, so the
    // part starts at (0, 0) and not at (100, 100).
    EXPECT_EQ(whole.front().changed, QRect(0, 0, 400, 300));
    EXPECT_EQ(part.front().changed, QRect(0, 0, 200, 100));

    const QColor red(200, 20, 20), green(0, 160, 0);
    // Fills x 150 to 189 and y 120 to 149. Its middle, (170, 135), is (70, 35) in the part, which
    // begins at (100, 100).
    s_display->fillWindow(window, QRect(150, 120, 40, 30), red);
    ASSERT_TRUE(waitFor([&] {
        return whole.back().frame.pixelColor(170, 135) == red && part.back().frame.pixelColor(70, 35) == red;
    }));
    const Seen& w = whole.back();
    // Contains, not equals: a somewhat larger rectangle is allowed. The limit is a quarter of the
    // window, 30000 pixels, against the 1200 that were filled.
    EXPECT_TRUE(w.changed.contains(QRect(150, 120, 40, 30))) << w.changed.x() << "," << w.changed.y();
    EXPECT_LT(w.changed.width() * w.changed.height(), 400 * 300 / 4) << "the whole window was read again";
    // One pixel left of the fill, then one far from it: both must keep the colour of the earlier
    // frame.
    EXPECT_EQ(w.frame.pixelColor(149, 135), green);
    EXPECT_EQ(w.frame.pixelColor(10, 10), green);
    const Seen& p = part.back();
    // The same fill moved by the part's corner: 150 - 100 = 50 and 120 - 100 = 20.
    EXPECT_TRUE(p.changed.contains(QRect(50, 20, 40, 30))) << p.changed.x() << "," << p.changed.y();
    EXPECT_EQ(p.frame.pixelColor(0, 0), green);
    EXPECT_EQ(whole.front().frame.pixelColor(170, 135), green) << "a kept frame was written over";
    a.reset();
    b.reset();
    s_display->destroyWindow(window);
}

// Minimised or sent to another workspace, a window is unmapped: its stream waits and goes on
// when it shows again, and ends only with the window.
TEST_F(X11Windows, AHiddenWindowsStreamGoesOnWhenItShowsAgain)
{
    X11WindowCapture capture(s_display->display());
    Hands hands(s_display->display());
    const quint32 window = s_display->colourWindow(QRect(10, 10, 200, 150), QColor(9, 9, 9));
    std::vector<QImage> frames;
    std::vector<WindowCapture::Stop> stops;
    QString error;
    auto handle = capture.stream(window, QRect(), 30,
                                 {[&](const QImage& f, const QRect&) { frames.push_back(f); },
                                  [&](WindowCapture::Stop why, const QString&) { stops.push_back(why); }},
                                 &error);
    ASSERT_TRUE(handle) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    hands.unmap(window);
    // Changed while hidden, so the new colour can reach the stream just by its picking the window
    // up again after the map below. Seeing the old colour wouldn't prove that.
    hands.recolour(window, QColor(0, 120, 240));
    // Away for a while, as a minimised window is.
    settle(500);
    hands.map(window);
    EXPECT_TRUE(waitFor([&] { return centre(frames.back()) == QColor(0, 120, 240); }));
    EXPECT_TRUE(stops.empty()) << "the stream ended when its window was hidden";
    // The handle is still held, so the stop that follows is the window's closing. It must be the
    // one stop in the list, hiding having added none.
    s_display->destroyWindow(window);
    ASSERT_TRUE(waitFor([&] { return !stops.empty(); }));
    EXPECT_EQ(stops, std::vector<WindowCapture::Stop>{WindowCapture::Stop::windowClosed});
}

TEST_F(X11Windows, NoCompositorRunsOnABareServer)
{
    // A compositor makes itself known by owning a selection, and nothing on this display has taken
    // it.
    EXPECT_FALSE(X11Compositing(s_display->display()).active());
}

// A client that takes the compositing manager's selection and then goes away, as a compositor
// starting and stopping does.
TEST_F(X11Windows, AWatchHearsACompositorStartAndStop)
{
    X11Compositing compositing(s_display->display());
    int heard = 0;
    auto watch = compositing.watch([&] { ++heard; });
    ASSERT_TRUE(watch);

    int screen = 0;
    // This second client plays the compositor. xcb_connect also fills in the screen number, which
    // is part of the selection's name: screen 0 gives _NET_WM_CM_S0.
    xcb_connection_t* manager = xcb_connect(s_display->display().constData(), &screen);
    ASSERT_FALSE(xcb_connection_has_error(manager));
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    auto* atom = xcb_intern_atom_reply(
        manager, xcb_intern_atom(manager, 0, std::uint16_t(name.size()), name.data()), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
    const xcb_window_t owner = xcb_generate_id(manager);
    // A selection needs a window as its owner. An input-only one of a single pixel is enough, and
    // it needn't be mapped.
    xcb_create_window(manager, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(manager, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // A round trip, so the server has made the window the owner before the wait begins.
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));

    EXPECT_TRUE(waitFor([&] { return heard >= 1; }));
    EXPECT_TRUE(compositing.active());
    // The start may be heard more than once, so the stop is judged by a rise above this count and
    // not by a fixed number.
    const int started = heard;
    // Disconnecting destroys the client's window, and with its owner gone the selection is free
    // again. No explicit release is sent, so the watch has to notice an owner that simply
    // vanishes.
    xcb_disconnect(manager);
    EXPECT_TRUE(waitFor([&] { return heard > started; }));
    EXPECT_FALSE(compositing.active());
}

} // namespace
