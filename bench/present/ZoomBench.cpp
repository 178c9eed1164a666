// Zoom and draw's hot path and its idle cost, on a private 1920 × 1080 Xvfb.
// 1. Pointer move → magnified frame handed to the X server: a move event to the view, its
//    repaint and a round trip to the server, at 2× and 4×, interleaved; min/median/max in ms
//    (goal: median under one frame, 16 ms).
//    Anchor, in the same run and interleaved: xmag magnifying a 960 × 540 source twice
//    (`xmag -source 960x540+480+270 -mag 2`), from its start to the first change inside its
//    window; it does not follow the pointer, so a whole start is its one frame.
// 2. Wake-ups of the main thread per second (voluntary context switches) over a few quiet
//    seconds: the bare event loop, the zoom view open with the pointer still, a break running,
//    a break whose time is up.
// Usage: zoom-bench [moves]
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/ZoomDrawView.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeSound.h"
#include "Platform/Platform.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <xcb/xcb.h>

namespace {

using Steady = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A busy picture: gradients, lines and text, so that scaling has real work to do.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(20, 60, 160));
    g.setColorAt(1, QColor(230, 180, 40));
    p.fillRect(image.rect(), g);
    p.setPen(QColor(250, 250, 250));
    for (int y = 0; y < size.height(); y += 24)
        p.drawText(10, y + 18,
                   QStringLiteral("Kettlewing zoom and draw %1 — the quick brown fox").arg(y).repeated(4));
    return image;
}

void roundTrip()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A pixel of the root as another client sees it.
QRgb rootPixel(xcb_connection_t* c, QPoint at)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
        nullptr);
    QRgb out = 0;
    if (r && xcb_get_image_data_length(r) >= 4) {
        const uint8_t* p = xcb_get_image_data(r);
        out = qRgb(p[2], p[1], p[0]);
    }
    std::free(r);
    return out;
}

// One xmag start to its magnified picture: the time until a pixel in its window changes.
double xmagFrame(xcb_connection_t* c)
{
    const QPoint probe(200, 200);
    const QRgb before = rootPixel(c, probe);
    QProcess xmag;
    const auto t0 = Steady::now();
    xmag.start(QStringLiteral("xmag"),
               {QStringLiteral("-source"), QStringLiteral("960x540+480+270"), QStringLiteral("-mag"),
                QStringLiteral("2"), QStringLiteral("-geometry"), QStringLiteral("+0+0")});
    double ms = -1;
    while (std::chrono::duration<double>(Steady::now() - t0).count() < 10) {
        if (rootPixel(c, probe) != before) {
            ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
            break;
        }
    }
    xmag.kill();
    xmag.waitForFinished();
    // Its window gone from the screen before the next round.
    while (rootPixel(c, probe) != before && std::chrono::duration<double>(Steady::now() - t0).count() < 12)
        QCoreApplication::processEvents();
    return ms;
}

long wakeups()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
    return -1;
}

// Wake-ups per second of the main thread over `seconds` of running the event loop.
double quietRate(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const long before = wakeups();
    loop.exec();
    return double(wakeups() - before - 1) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int moves = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    ScreenDisplay screen(QSize(1920, 1080));
    if (!screen.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", screen.error().constData());
        return 1;
    }
    qputenv("DISPLAY", screen.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    auto clock = std::make_shared<FakeClock>();
    Platform::install<Clock>(clock);
    Platform::install<Sound>(std::make_shared<FakeSound>());

    const QRect frame(0, 0, 1920, 1080);
    const auto shot = Shot::fromImage(picture(frame.size()), 1, frame);
    std::printf("zoom-bench: 1920 × 1080, %d pointer moves per level, interleaved\n", moves);

    const double bare = quietRate(3);

    std::vector<std::unique_ptr<ZoomDrawView>> views;
    for (double factor : {2.0, 4.0}) {
        auto view = std::make_unique<ZoomDrawView>(*shot, nullptr, factor, false);
        view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        view->setGeometry(frame);
        views.push_back(std::move(view));
    }
    std::vector<std::vector<double>> times(views.size());
    for (auto& v : views)
        v->show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    for (int i = 0; i < moves; ++i) {
        // A walk across the screen, the same for both levels.
        const QPointF at(100 + (i * 37) % 1720, 80 + (i * 53) % 920);
        for (size_t k = 0; k < views.size(); ++k) {
            ZoomDrawView& view = *views[k];
            view.raise();
            const auto t0 = Steady::now();
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &move);
            view.repaint();
            roundTrip();
            times[k].push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        }
    }
    const char* names[] = {"2×", "4×"};
    for (size_t k = 0; k < views.size(); ++k) {
        const auto [mn, mx] = std::minmax_element(times[k].begin(), times[k].end());
        std::printf("  move → frame at %s: min %.2f ms, median %.2f ms, max %.2f ms\n", names[k], *mn,
                    median(times[k]), *mx);
    }

    // xmag over the 2× view showing the picture still; rounds interleaved with 2× frames.
    if (!QStandardPaths::findExecutable(QStringLiteral("xmag")).isEmpty()) {
        xcb_connection_t* c = xcb_connect(screen.display().constData(), nullptr);
        std::vector<double> xmag, ours;
        ZoomDrawView& view = *views[0];
        view.raise();
        for (int i = 0; i < 10; ++i) {
            const double t = xmagFrame(c);
            if (t >= 0) xmag.push_back(t);
            const auto t0 = Steady::now();
            QMouseEvent move(QEvent::MouseMove, QPointF(960 + i, 540), QPointF(960 + i, 540), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &move);
            view.repaint();
            roundTrip();
            ours.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        }
        xcb_disconnect(c);
        if (!xmag.empty()) {
            const auto [mn, mx] = std::minmax_element(xmag.begin(), xmag.end());
            std::printf("  xmag start → magnified picture (2×): min %.1f ms, median %.1f ms, max %.1f ms "
                        "(zoom and draw in the same rounds: median %.2f ms; ratio %.0f×)\n",
                        *mn, median(xmag), *mx, median(ours), median(xmag) / median(ours));
        }
    }

    views.resize(1);
    // What the moves left queued is handled first.
    quietRate(1);
    const double zoomOpen = quietRate(3);
    views.clear();

    BreakScreens& breaks = BreakScreens::shared();
    breaks.start(10);
    const double running = quietRate(3);
    clock->advance(3600);
    breaks.update();
    const double timeUp = quietRate(3);
    breaks.stop();

    std::printf("  main-thread wake-ups per second: bare event loop %.1f, zoom view open and still %.1f, "
                "break running %.1f, break after time is up %.1f\n",
                bare, zoomOpen, running, timeUp);
    return 0;
}
