// Zoom and draw as a user sees it, from outside the app: kettlewing runs on a private Xvfb with
// openbox and trayer, two 1920 × 1080 monitors side by side, a busy desktop behind.
// 1. Pointer move → magnified frame changed on screen: the zoom opened with its hot key (an
//    XTest press), then XTest motions over the left monitor; the clock stops at the first
//    changed pixel (XDamage on the root, each damaged area compared with the screen before).
//    Anchor, same rounds, same motions, interleaved: xzoom, a live X magnifier, already running
//    before any timing (its start is not counted), its 1920 × 1080 window on the right monitor
//    magnifying a 960 × 540 area twice, dragged as its user moves it (button 1 held in its
//    window, the area following the pointer over the left monitor). xmag is not the anchor: it
//    shows a still taken once and never follows the pointer.
// 2. Hot key → first changed pixel of the zoom (no anchor: a warm magnifier has no key to open).
// 3. Main-thread wake-ups per second of kettlewing with the zoom open and the pointer still,
//    and with a break running, against xzoom's (it refreshes on a timer).
// Usage: zoom-bench <bin folder> [rounds] [moves per round]
#include "bench/XBench.h"

#include <cstdio>

using namespace xbench;

int main(int argc, char** argv)
{
    const fs::path bin = binFolder(argc, argv, "[rounds] [moves per round]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 10), moves = argument(argc, argv, 3, 10);

    XSession::Options options = openbox(true, {QSize(3840, 1080)});
    options.monitors = {"LEFT 1920/508x1080/286+0+0 screen", "RIGHT 1920/508x1080/286+1920+0 none"};
    Desk desk(options, false, bin / "kettlewing", "zoomDraw", 6, 'z', "zoom");
    if (!desk.ok()) return 1;
    const XSession& session = desk.session;
    Screen& screen = desk.screen();
    paintBusyDesktop(screen);
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
    const pid_t xzoom = spawn(session, {"xzoom", "-mag", "2", "-source", "960x540"});
    std::vector<Found> xzoomWindows;
    if (!waitUntil([&] { return !(xzoomWindows = screen.windows("xzoom")).empty(); }, 10000)) {
        std::fprintf(stderr, "xzoom did not show\n");
        return 1;
    }
    // On the right monitor, whatever place the window manager chose.
    const std::uint32_t place[] = {1920, 0};
    xcb_configure_window(screen.c, xzoomWindows.front().window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         place);
    screen.sync();
    Rect xzoomFrame;
    waitUntil(
        [&] { return (xzoomFrame = frameOf(screen.c, screen.root, xzoomWindows.front().window)).x >= 1920; },
        3000);
    std::fprintf(stderr, "xzoom window at %d,%d %dx%d\n", xzoomFrame.x, xzoomFrame.y, xzoomFrame.w,
                 xzoomFrame.h);
    sleepMs(1000);

    std::printf("zoom-bench: two 1920 × 1080 monitors, openbox; %d rounds of %d moves, interleaved with "
                "xzoom -mag 2 -source 960x540 (warm)\n",
                rounds, moves);
    // A walk over the left monitor, the same for both; the magnified area stays on it whether
    // it is centred on the pointer or starts there (xzoom magnifying its own window would change
    // its picture on every refresh, motion or not).
    auto walk = [](int r, int i) {
        return std::pair{480 + ((r * 131 + i * 37) % 480), 270 + ((r * 71 + i * 53) % 270)};
    };
    // The round's walk, each move timed to the first changed pixel in `area`.
    auto walkOver = [&](int r, const Rect& area, std::vector<double>& times) {
        for (int i = 1; i <= moves; ++i) {
            const auto [wx, wy] = walk(r, i);
            const int x = wx, y = wy; // a lambda may not take a structured binding (clang 14)
            times.push_back(screen.firstChange([&] { screen.motion(x, y); }, area));
            screen.settle(40, 1000);
        }
    };
    std::vector<double> ours, anchor, hotKey;
    for (int r = 0; r < rounds; ++r) {
        auto [x0, y0] = walk(r, 0);
        screen.motion(x0, y0);
        screen.settle(40, 1000);
        hotKey.push_back(screen.firstChange([&] { screen.hotKey('z'); }, left, 5000));
        const bool shown = waitUntil(
            [&] {
                for (const Found& w : screen.windows("kettlewing"))
                    if (w.area.w >= 1920) return true;
                return false;
            },
            5000);
        if (!shown) {
            std::fprintf(stderr, "the zoom did not show\n");
            return 1;
        }
        screen.settle(100, 2000);
        walkOver(r, left, ours);
        screen.tap({Keys::escape});
        waitUntil([&] { return screen.windows("kettlewing").empty(); }, 5000);
        screen.settle(100, 2000);

        // xzoom: button 1 held in its window, then the same walk.
        screen.motion(xzoomFrame.x + xzoomFrame.w / 2, xzoomFrame.y + xzoomFrame.h / 2);
        screen.button(true);
        screen.motion(x0, y0);
        screen.settle(100, 2000);
        walkOver(r, right, anchor);
        screen.button(false);
        screen.settle(100, 2000);
    }
    header("kettlewing", "xzoom (warm, dragged)");
    row("pointer move → magnified frame on screen (2×)", ours, anchor);
    row("hot key → first zoom pixel (no anchor)", hotKey, {});

    // Idle: the zoom open and the pointer still; a break running. xzoom beside it, still.
    screen.motion(900, 500);
    screen.settle(40, 1000);
    screen.hotKey('z');
    sleepMs(1000);
    const double zoomOpen = wakeUpsPerSecond(desk.app(), 3), xzoomStill = wakeUpsPerSecond(xzoom, 3);
    screen.tap({Keys::escape});
    sleepMs(500);
    const double bare = wakeUpsPerSecond(desk.app(), 3);
    screen.hotKey('b');
    sleepMs(1000);
    const double breakRunning = wakeUpsPerSecond(desk.app(), 3);
    screen.tap({Keys::escape});
    std::printf("main-thread wake-ups per second: kettlewing idle %.1f, zoom open and pointer still %.1f, "
                "break running %.1f; xzoom with its source still %.1f\n",
                bare, zoomOpen, breakRunning, xzoomStill);

    // The hot key again with xzoom gone: how much of it is a server busy with xzoom's refreshes.
    stop(xzoom);
    sleepMs(1000);
    std::vector<double> alone;
    for (int r = 0; r < std::min(rounds, 5); ++r) {
        const auto [x, y] = walk(r, 0);
        screen.motion(x, y);
        screen.settle(100, 2000);
        alone.push_back(screen.firstChange([&] { screen.hotKey('z'); }, left, 5000));
        waitUntil([&] { return !screen.windows("kettlewing").empty(); }, 5000);
        screen.settle(100, 2000);
        screen.tap({Keys::escape});
        waitUntil([&] { return screen.windows("kettlewing").empty(); }, 5000);
    }
    header("kettlewing", "no anchor");
    row("hot key → first zoom pixel, xzoom stopped (no anchor)", alone, {});
    return 0;
}
