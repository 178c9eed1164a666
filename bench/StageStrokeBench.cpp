// The Stage's pen as a user sees it, from outside the app: kettlewing runs on a private
// 1920 × 1080 Xvfb with openbox and trayer, once without a compositor (the overlays are shaped
// to what they draw) and once with xcompmgr (clear overlays blended by it).
// 1. Stroke step → ink on screen: drawing opened with the draw key (an XTest press), then a
//    stroke dragged with XTest (button 1 held, motions); the clock stops at the first changed
//    pixel after each motion (XDamage on the root, each damaged area compared with the screen
//    before), with 0 marks on the board and again with more (drawn before by XTest strokes).
//    Anchor, same rounds, same strokes, interleaved (the draw key lets the Stage's clicks pass
//    between): mtpaint, a light paint program on X (GTK 2, one window, its freehand brush the
//    tool it starts with), already running, painting the same drag on its canvas. Its picture is
//    flat, so the marks on our board have no counterpart there.
// 2. Undo (Z), erase (a click with the eraser), clear (Delete) and the clear undone with the
//    board filled to `full` marks (5,000 unless given): from the XTest key or click until the
//    screen rests (XDamage, the last changed pixel of the board's side), against one frame at
//    60 Hz.
// 3. Main-thread wake-ups per second with the Stage open, drawing, marks on the board and the
//    pointer still, against mtpaint still.
// Usage: stage-stroke-bench <bin folder> [rounds] [moves per stroke] [marks] [full]
#include "bench/XBench.h"

#include <sys/wait.h>

using namespace xbench;

namespace {

struct Figures {
    std::vector<double> ours[2], anchor[2];
    std::vector<double> undo, erase, clear, unclear;
    std::vector<double> idleOurs, idleAnchor;
    int marks = 0, full = 0;
};

Figures measure(const fs::path& bin, bool compositor, int rounds, int moves, int marks, int full)
{
    Figures f;
    f.marks = marks;
    f.full = full;
    Desk desk(openbox(true, {QSize(1920, 1080)}), compositor, bin / "kettlewing", "stage", 1, 'd', "draw");
    if (!desk.ok()) return f;
    Screen& screen = desk.screen();
    const Mtpaint mtpaint(desk);
    if (!mtpaint.ok()) return f;
    const Rect paint = mtpaint.window, canvas = mtpaint.canvas;
    if (std::getenv("KW_BENCH_DEBUG")) {
        std::fprintf(stderr, "mtpaint at %d,%d %dx%d\n", paint.x, paint.y, paint.w, paint.h);
        const std::string shot = std::getenv("KW_BENCH_DEBUG");
        ::waitpid(spawn(desk.session, {"import", "-window", "root", shot}), nullptr, 0);
    }
    // Our strokes go right of its window.
    const Rect board{std::min(1400, paint.x + paint.w + 40), 100, 0, 800};
    const Rect boardArea{board.x, 0, 1920 - board.x, 1080};
    const Rect stroke{board.x + 40, 200, 1920 - board.x - 80, 600};

    screen.motion(stroke.x + stroke.w / 2, stroke.y + stroke.h / 2);
    if (!desk.show('d', "the Stage")) return f;
    screen.settle(300, 3000);

    // One stroke of `moves` steps from `from`, each step timed in `area`.
    auto drag = [&](int x0, int y0, int dx, int dy, const Rect& area, std::vector<double>& times) {
        screen.motion(x0, y0);
        screen.button(true);
        screen.settle(60, 1000);
        for (int i = 1; i <= moves; ++i)
            times.push_back(screen.firstChange([&] { screen.motion(x0 + i * dx, y0 + i * dy); }, area));
        screen.button(false);
        screen.settle(60, 1000);
    };
    // Short strokes, as a lesson's marks gather; the m-th begins at start(m).
    auto start = [&](int m) {
        return std::pair{stroke.x + (m * 97) % stroke.w, stroke.y + (m * 61) % stroke.h};
    };
    int drawn = 0;
    auto fill = [&](int upTo) {
        for (; drawn < upTo; ++drawn) {
            const auto [x, y] = start(drawn);
            screen.motion(x, y);
            screen.button(true);
            screen.motion(x + 6, y + 4);
            screen.motion(x + 12, y + 2);
            screen.button(false);
            if (drawn % 20 == 19) screen.settle(20, 2000);
        }
        screen.settle(300, 30000);
    };
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) fill(marks);
        for (int r = 0; r < rounds; ++r) {
            const int step = 6;
            const int x0 = stroke.x + (r * 53) % std::max(1, stroke.w - moves * step);
            const int y0 = stroke.y + (r * 89) % std::max(1, stroke.h - moves * 2);
            drag(x0, y0, step, 2, boardArea, f.ours[phase]);
            // The draw key lets clicks through to mtpaint, which paints the same drag.
            screen.hotKey('d');
            screen.settle(100, 2000);
            const int c0 = canvas.x + (r * 29) % std::max(1, canvas.w - moves * step);
            const int c1 = canvas.y + (r * 37) % std::max(1, canvas.h - moves * 2);
            drag(c0, c1, step, 2, mtpaint.ink(), f.anchor[phase]);
            screen.hotKey('d');
            screen.settle(100, 2000);
        }
    }

    // A change with the board full: from the input to the last pixel it changed on screen.
    fill(full);
    auto timed = [&](const std::function<void()>& act) {
        screen.settle(150, 5000);
        screen.snapshot(boardArea);
        const auto t0 = Clock::now();
        act();
        // No text cursor blinks on the board: every changed pixel counts, down to a small
        // mark's rows bared one by one on a shaped overlay.
        return screen.collect(t0, 200, 10000, 0).within(boardArea).last;
    };
    for (int r = 0; r < rounds; ++r) {
        // The newest mark undone: a stroke drawn, then Z.
        const auto [x, y] = start(r * 7 + 3);
        screen.motion(x + 3, y + 8);
        screen.button(true);
        screen.motion(x + 15, y + 12);
        screen.motion(x + 27, y + 10);
        screen.button(false);
        f.undo.push_back(timed([&] { screen.tap({'z'}); }));
        // A mark of the middle of the board rubbed out, then put back.
        screen.tap({'e'});
        const auto [ex, ey] = start(full / 2 + r * 11);
        screen.motion(ex + 6, ey + 4);
        screen.settle(150, 2000);
        f.erase.push_back(timed([&] {
            screen.button(true);
            screen.button(false);
        }));
        screen.tap({'z'});
        screen.tap({'d'});
        // Every mark cleared, then put back.
        f.clear.push_back(timed([&] { screen.tap({0xffff}); }));
        f.unclear.push_back(timed([&] { screen.tap({'z'}); }));
    }

    screen.motion(stroke.x + 10, stroke.y + stroke.h + 50);
    sleepMs(1000);
    for (int r = 0; r < 2; ++r) {
        f.idleOurs.push_back(wakeUpsPerSecond(desk.app(), 3));
        f.idleAnchor.push_back(wakeUpsPerSecond(mtpaint.pid, 3));
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = binFolder(argc, argv, "[rounds] [moves per stroke] [marks] [full]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 8), moves = argument(argc, argv, 3, 12);
    const int marks = argument(argc, argv, 4, 500, 0);
    const int full = std::max(marks, argument(argc, argv, 5, 5000, 0));

    std::printf(
        "stage-stroke-bench: 1920 × 1080, openbox; %d strokes of %d motions per board, interleaved "
        "with mtpaint painting the same drag; undo, erase and clear: goal one 60 Hz frame (16.7 ms)\n",
        rounds, moves);
    header("kettlewing", "mtpaint");
    for (const bool compositor : {false, true}) {
        const Figures f = measure(bin, compositor, rounds, moves, marks, full);
        const std::string how = compositor ? " (xcompmgr)" : " (shaped, no compositor)";
        row("stroke step → ink on screen, empty board" + how, f.ours[0], f.anchor[0]);
        row("stroke step → ink on screen, " + std::to_string(f.marks) + " marks on the board" + how,
            f.ours[1], f.anchor[1]);
        const std::string board = " with " + std::to_string(f.full) + " marks" + how;
        row("undo (Z) → screen at rest" + board, f.undo, {});
        row("erase (eraser click) → screen at rest" + board, f.erase, {});
        row("clear (Delete) → screen at rest" + board, f.clear, {});
        row("the clear undone (Z) → screen at rest" + board, f.unclear, {});
        row("idle main-thread wake-ups/s, Stage open and drawing, pointer still" + how, f.idleOurs,
            f.idleAnchor, "/s");
    }
    return 0;
}
