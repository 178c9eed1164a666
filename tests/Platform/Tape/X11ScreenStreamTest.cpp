/*
 * Checks X11ScreenStream from the outside: one xcb connection puts plain coloured windows and the
 * pointer on the server of a shared XSession, while the stream under test films it through its own
 * start call. Frames arrive on the stream's thread and are stored under a mutex; the test polls
 * the newest one until its pixels match or a deadline passes. Changes to the server end in a round
 * trip, so they have taken effect there before a frame is judged. Windows differ in the process id
 * they claim, which decides whether they should be filmed.
 */
#include "Platform/Linux/X11ScreenStream.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Windows of one colour, painted by the server, claimed by a process id of the test's choosing;
// the pointer moved through XTest.
class Hands {
public:
    explicit Hands(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const char* name = "_NET_WM_PID";
        auto* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        // Kept for window(), which writes this property; without a reply it stays XCB_NONE.
        m_pid = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    ~Hands() { xcb_disconnect(m_c); }

    // `managed`: the window manager frames it (a window inside a frame); else it stands alone.
    quint32 window(const QRect& r, QColor colour, std::uint32_t pid, bool managed = false)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        // The server reads the values in the order of the mask's bits, lowest first: background
        // pixel, then override-redirect. With 1 there the window manager leaves the window alone,
        // so it sits exactly at `r`; with 0 its map request goes to the window manager first.
        const std::uint32_t values[] = {pixel(colour), managed ? 0u : 1u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                          std::uint16_t(r.width()), std::uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // A pid of 0 writes no property at all, so the window claims no process.
        if (pid) xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, m_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(m_c, w);
        // For a managed window this proves just that the map request was handled, not that the
        // window shows: the window manager still has to act on it. Call waitUntilViewable() before
        // relying on it.
        sync();
        return w;
    }
    bool viewable(quint32 w)
    {
        auto* a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        // Viewable means that the window and its ancestors are mapped, so a framed window counts
        // once its frame is mapped too. No reply, as for a window that is gone, counts as not
        // viewable.
        const bool on = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return on;
    }
    // A window the window manager maps. openbox, on an otherwise idle server, may leave a map
    // request waiting until its next event: a request that changes nothing wakes it.
    bool waitUntilViewable(quint32 w)
    {
        QDeadlineTimer deadline(10000);
        while (!viewable(w)) {
            if (deadline.hasExpired()) return false;
            xcb_client_message_event_t nudge{};
            nudge.response_type = XCB_CLIENT_MESSAGE;
            nudge.format = 32;
            nudge.window = m_root;
            nudge.type = atom("_NET_CURRENT_DESKTOP");
            // Messages for the window manager go to the root window with these two masks, the ones
            // it listens with. Sending repeats every 50 ms or so, because one nudge may come
            // before the map request is waiting.
            xcb_send_event(m_c, 0, m_root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&nudge));
            sync();
            QThread::msleep(50);
        }
        return true;
    }
    void recolour(quint32 w, QColor c)
    {
        const std::uint32_t p = pixel(c);
        xcb_change_window_attributes(m_c, w, XCB_CW_BACK_PIXEL, &p);
        // A new background colour alone repaints nothing; clearing does. Zero width and height
        // reach to the window's far edges, so the whole window is filled.
        xcb_clear_area(m_c, 0, w, 0, 0, 0, 0);
        sync();
    }
    void destroy(quint32 w)
    {
        xcb_destroy_window(m_c, w);
        sync();
    }
    void moveTo(QPoint p)
    {
        // Detail 0 makes the coordinates absolute on the root window rather than a step from the
        // present place.
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        sync();
    }
    // The server handles one client's requests in order, and this one needs an answer. Once the
    // reply is here, the requests sent before it on this connection have been carried out.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }
    static std::uint32_t pixel(QColor c)
    {
        // Packs red, green and blue as 0xRRGGBB, so QColor(220, 30, 30) gives 0xDC1E1E. That fits
        // a server whose visual has eight bits a channel with red on top.
        return (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
    }
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pid = XCB_NONE;
};

// The frames of a stream, as its thread delivers them.
struct Frames {
    // Guards the three fields below, which the stream's thread writes and the test's thread reads.
    QMutex mutex;
    QImage last;
    double at = 0;
    int count = 0;

    ScreenStream::Listener listener()
    {
        // Captures `this`, so a Frames must outlive the stream that feeds it. The tests declare it
        // before the handle, which is therefore destroyed first.
        return {[this](const QImage& f, double t) {
                    QMutexLocker lock(&mutex);
                    last = f;
                    at = t;
                    ++count;
                },
                {}};
    }
    QImage latest()
    {
        QMutexLocker lock(&mutex);
        return last;
    }
    // Waits until the newest frame passes `test`.
    template <typename F> bool waitFor(F test, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            // Looks at the newest frame alone, so frames between two polls can go unseen: wait for
            // a state that lasts, not a passing one. The lock is released before `test` reads
            // pixels, so a slow test doesn't hold up the stream.
            const QImage f = latest();
            if (!f.isNull() && test(f)) return true;
            QThread::msleep(10);
        }
        return false;
    }
};

bool near(QColor a, QColor b)
{
    // Each channel may be off by 7 at most: 220 against 213 is near, 220 against 212 is not.
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

// Where the frame differs from `colour` inside `r`: the pointer's picture over a plain window.
QRect unlike(const QImage& f, const QRect& r, QColor colour)
{
    QRect found;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!near(f.pixelColor(x, y), colour)) found |= QRect(x, y, 1, 1);
    return found;
}

// Gives its tests a session of one 640 by 480 screen with a window manager, which framed windows
// need. The session is shared and not owned here, so tests remove their windows themselves.
class X11ScreenStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XSession::Options options;
        options.screens = {QSize(640, 480)};
        options.windowManager = true;
        QString why;
        m_session = XSession::shared(options, &why);
        if (!m_session) KW_UNAVAILABLE() << why.toStdString();
    }
    XSession* m_session = nullptr;
};

TEST_F(X11ScreenStreamTest, OtherWindowsComeThroughAndOursNever)
{
    Hands hands(m_session->display());
    const std::uint32_t ours = std::uint32_t(::getpid());
    const QColor red(220, 30, 30), blue(20, 40, 200), green(30, 200, 60);
    // Any pid but our own makes a window someone else's; ours + 1 will do. Later windows are
    // stacked above earlier ones, so the two of ours lie over this one.
    const quint32 theirs = hands.window(QRect(40, 40, 300, 200), red, ours + 1);
    // One of ours over theirs, and one the window manager frames: neither is filmed.
    const quint32 mine = hands.window(QRect(100, 80, 120, 100), blue, ours);
    const quint32 framed = hands.window(QRect(200, 200, 150, 120), green, ours, true);
    ASSERT_TRUE(hands.waitUntilViewable(framed)) << "the window manager didn't map the framed window";

    X11ScreenStream screen(m_session->display());
    Frames frames;
    QString error;
    const QRect area(0, 0, 640, 480);
    auto handle = screen.start(area, 30, frames.listener(), &error);
    ASSERT_TRUE(handle) << error.toStdString();
    // (60, 60) is inside the red window and clear of both of ours, so it tells that the windows
    // are in the frame before the rest is checked.
    ASSERT_TRUE(frames.waitFor(
        [&](const QImage& f) { return f.size() == area.size() && near(f.pixelColor(60, 60), red); }));
    const QImage f = frames.latest();
    // The middle of the blue window, which lies wholly within the red one. Red here means that the
    // covered window was drawn, not a hole left.
    EXPECT_TRUE(near(f.pixelColor(160, 130), red)) << "ours covers theirs: theirs shows";
    // Every second pixel each way is enough, as both of our windows are over a hundred pixels
    // wide.
    for (int y = 0; y < f.height(); y += 2)
        for (int x = 0; x < f.width(); x += 2) {
            ASSERT_FALSE(near(f.pixelColor(x, y), blue)) << "our window at " << x << "," << y;
            ASSERT_FALSE(near(f.pixelColor(x, y), green)) << "our framed window at " << x << "," << y;
        }

    // A part of the screen, and a change of theirs.
    handle.reset();
    const QRect part(100, 60, 200, 100);
    Frames partFrames;
    handle = screen.start(part, 30, partFrames.listener(), &error);
    ASSERT_TRUE(handle) << error.toStdString();
    // Frame pixels count from the part's corner: (0, 0) is (100, 60) on the screen, red and just
    // above the blue window. Below, (150, 90) is (250, 150), right of the blue window and above
    // the framed one.
    ASSERT_TRUE(partFrames.waitFor(
        [&](const QImage& p) { return p.size() == part.size() && near(p.pixelColor(0, 0), red); }));
    hands.recolour(theirs, QColor(250, 200, 0));
    EXPECT_TRUE(partFrames.waitFor(
        [&](const QImage& p) { return near(p.pixelColor(150, 90), QColor(250, 200, 0)); }));
    handle.reset();
    hands.destroy(theirs);
    hands.destroy(mine);
    hands.destroy(framed);
}

TEST_F(X11ScreenStreamTest, ThePointerIsWhereXTestPutItAndAStillScreenCostsNothing)
{
    Hands hands(m_session->display());
    const QColor grey(128, 128, 128);
    const QRect plain(0, 0, 640, 480);
    // A plain window over the whole screen, so that whatever differs from grey is the pointer.
    const quint32 w = hands.window(plain, grey, 0);
    hands.moveTo(QPoint(300, 200));

    X11ScreenStream screen(m_session->display());
    Frames frames;
    QString error;
    auto handle = screen.start(plain, 30, frames.listener(), &error);
    ASSERT_TRUE(handle) << error.toStdString();
    auto pointerNear = [&](QPoint p) {
        // `p` is captured by value because the returned lambda outlives the call. For (300, 200)
        // it searches the 80 by 80 square from (260, 160). The mark has to exist, stay within 64
        // pixels each way and hold `p`, with 2 pixels to spare as the hot spot may sit on the
        // picture's edge.
        return [&, p](const QImage& f) {
            const QRect mark = unlike(f, QRect(p - QPoint(40, 40), QSize(80, 80)), grey);
            return mark.isValid() && mark.width() <= 64 && mark.height() <= 64 &&
                   mark.adjusted(-2, -2, 2, 2).contains(p);
        };
    };
    ASSERT_TRUE(frames.waitFor(pointerNear(QPoint(300, 200)))) << "no pointer at 300,200";

    // Nothing changes, nothing is composed.
    QThread::msleep(100);
    const quint64 composed = screen.framesComposed();
    QThread::msleep(300);
    EXPECT_EQ(screen.framesComposed(), composed);

    // Moving the pointer alone is a change.
    const double before = screen.now();
    hands.moveTo(QPoint(120, 380));
    ASSERT_TRUE(frames.waitFor(pointerNear(QPoint(120, 380)))) << "no pointer at 120,380";
    EXPECT_TRUE(unlike(frames.latest(), QRect(260, 160, 80, 80), grey).isEmpty()) << "the old pointer stayed";
    {
        QMutexLocker lock(&frames.mutex);
        EXPECT_GT(frames.at, before) << "frames are stamped on the stream's clock";
        EXPECT_LE(frames.at, screen.now());
    }
    handle.reset();
    hands.destroy(w);
}

// Stands outside the fixture because it needs a session of its own, with Composite switched off.
TEST(X11ScreenStreamWithoutComposite, RefusesToStartAndSaysWhy)
{
    XSession::Options options;
    options.screens = {QSize(320, 240)};
    options.extensionsOff = {"Composite"};
    QString why;
    XSession* session = XSession::shared(options, &why);
    if (!session) KW_UNAVAILABLE() << why.toStdString();
    X11ScreenStream screen(session->display());
    QString error;
    // The refusal comes from start() itself: a handle that tests false, and the reason in `error`.
    EXPECT_FALSE(screen.start(QRect(0, 0, 320, 240), 30, {}, &error));
    EXPECT_EQ(error,
              QStringLiteral("This X server can't film the screen without this app's windows (it has no "
                             "Composite extension)."));
}

} // namespace
