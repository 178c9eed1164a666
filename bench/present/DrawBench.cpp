// Zoom and Draw's pen as a user sees it, from outside the app: kettlewing runs on a private
// 1920 × 1080 Xvfb with openbox and trayer, once without a compositor and once with xcompmgr.
// Each round opens draw mode with its hot key (an XTest press) over a busy desktop and drags
// long strokes with XTest (button 1 held, `moves` motions 8 px right and 5 px down each); the
// clock stops at the first changed pixel after each motion (XDamage on the root, each damaged
// area compared with the screen before), and the app's CPU time (every thread, from /proc) is
// taken per motion over the whole stroke:
// 1. a pen stroke over an empty board, then a second one crossing the first;
// 2. a straight line, Shift held, whose whole length changes at every step (no anchor).
// Escape ends draw mode before the anchor's turn. Anchor, same rounds, same number of motions,
// interleaved: mtpaint, a light paint program on X, already running, its freehand brush
// painting a drag on its canvas (4 px right and 1 px down each motion: its canvas is smaller).
// Usage: draw-bench <bin folder> [rounds] [moves per stroke]
#include "bench/XBench.h"
#include "bench/present/ProcessFigures.h"

#include <cstdio>
#include <cstdlib>

using namespace xbench;

namespace {

struct Figures {
    std::vector<double> pen, crossing, line, anchor;
    std::vector<double> penCpu, crossingCpu, lineCpu, anchorCpu;
};

Figures measure(const fs::path& bin, bool compositor, int rounds, int moves)
{
    Figures f;
    Desk desk(openbox(true, {QSize(1920, 1080)}), compositor, bin / "kettlewing", "zoomDraw", 6, 'z', "zoom");
    if (!desk.ok()) return f;
    Screen& screen = desk.screen();
    paintBusyDesktop(screen);
    const Mtpaint mtpaint(desk);
    if (!mtpaint.ok()) return f;
    const Rect canvas = mtpaint.canvas;
    const Rect whole = screen.whole();

    // One stroke of `moves` steps, each timed in `area`; the CPU `pid` spent on it per step.
    auto drag = [&](int x0, int y0, int dx, int dy, const Rect& area, pid_t pid, std::vector<double>& times,
                    std::vector<double>& cpu) {
        screen.motion(x0, y0);
        screen.button(true);
        screen.settle(60, 1000);
        const double before = ProcessFigures::cpuOf(pid);
        for (int i = 1; i <= moves; ++i)
            times.push_back(screen.firstChange([&] { screen.motion(x0 + i * dx, y0 + i * dy); }, area));
        screen.settle(60, 1000);
        cpu.push_back((ProcessFigures::cpuOf(pid) - before) * 1000 / moves);
        screen.button(false);
        screen.settle(60, 1000);
    };
    for (int r = 0; r < rounds; ++r) {
        screen.motion(900, 500);
        if (!desk.show('d', "draw mode")) break;
        screen.settle(300, 3000);
        const int x0 = 200 + (r * 53) % 300, y0 = 150 + (r * 37) % 200;
        drag(x0, y0, 8, 5, whole, desk.app(), f.pen, f.penCpu);
        // Across the first, from its far end's column back towards its start's row.
        drag(x0 + moves * 8, y0, -8, 5, whole, desk.app(), f.crossing, f.crossingCpu);
        screen.key(Keys::shift, true);
        drag(x0, y0 + moves * 5 + 40, 8, 3, whole, desk.app(), f.line, f.lineCpu);
        screen.key(Keys::shift, false);
        screen.tap({Keys::escape});
        if (!waitUntil([&] { return screen.windows("kettlewing").empty(); }, 5000))
            std::fprintf(stderr, "draw mode did not end\n");
        screen.settle(200, 3000);
        const int c0 = canvas.x + (r * 29) % std::max(1, canvas.w - moves * 4);
        const int c1 = canvas.y + (r * 37) % std::max(1, canvas.h - moves);
        drag(c0, c1, 4, 1, mtpaint.ink(), mtpaint.pid, f.anchor, f.anchorCpu);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = binFolder(argc, argv, "[rounds] [moves per stroke]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 8), moves = argument(argc, argv, 3, 60);

    std::printf("draw-bench: 1920 × 1080, openbox; %d rounds of strokes of %d motions (%d × %d px), "
                "interleaved with mtpaint painting a drag of as many motions\n",
                rounds, moves, moves * 8, moves * 5);
    header("kettlewing", "mtpaint");
    for (const bool compositor : {false, true}) {
        const Figures f = measure(bin, compositor, rounds, moves);
        const std::string how = compositor ? " (xcompmgr)" : " (no compositor)";
        row("pen step → ink on screen, empty board" + how, f.pen, f.anchor);
        row("pen step → ink on screen, crossing a stroke" + how, f.crossing, f.anchor);
        row("Shift line step → line on screen" + how, f.line, {});
        row("CPU per pen step, empty board" + how, f.penCpu, f.anchorCpu);
        row("CPU per pen step, crossing a stroke" + how, f.crossingCpu, f.anchorCpu);
        row("CPU per Shift line step" + how, f.lineCpu, {});
    }
    return 0;
}
