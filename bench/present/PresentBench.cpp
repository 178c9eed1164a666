// The mouse tools as a user sees them, from outside the app: kettlewing runs on a private
// 1920 × 1080 Xvfb with openbox and trayer, once without a compositor (the lines and rings are
// shaped windows) and once with xcompmgr (clear windows blended by it).
// 1. Pointer move → crosshairs moved on screen: crosshairs switched on with their hot key (an
//    XTest press), then XTest motions; the clock stops at the first changed pixel of the lines
//    (XDamage on the root, each damaged area compared with the screen before the motion).
//    Anchor, on the very same motions: xeyes, which follows the pointer, in the top-left
//    corner where the lines never pass; the clock stops at the first changed pixel of its eyes.
// 2. Click → highlight ring on screen (no anchor).
// 3. Idle wake-ups of the main thread with click highlighting and crosshairs on and the pointer
//    still, against xeyes's (the goal is none).
// 4. Inside the app, as context: the window mirror chooser's pictures of 24 windows (340
//    pixels wide), against a loop of `xwd -id <id>` piped into `convert -resize 340x`.
// Usage: present-bench <bin folder> [rounds] [moves per round] [idle seconds]
#include "Kettlewing/Mirror/Mirrors.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "bench/XBench.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

using namespace xbench;

namespace {

struct Figures {
    std::vector<double> cross, eyes, ring, idleOurs, idleEyes;
};

Figures measure(const fs::path& bin, bool compositor, int rounds, int moves, int idleSeconds)
{
    Figures f;
    Desk desk(openbox(true, {QSize(1920, 1080)}), compositor, bin / "kettlewing", "mouseTools", 35, 'x',
              "crosshairs");
    if (!desk.ok()) return f;
    Screen& screen = desk.screen();
    const pid_t xeyes = spawn(desk.session, {"xeyes", "-geometry", "150x100+0+0"});
    std::vector<Found> eyesWindows;
    if (!waitUntil([&] { return !(eyesWindows = screen.windows("xeyes", 50)).empty(); }, 10000)) {
        std::fprintf(stderr, "xeyes did not show\n");
        stop(xeyes);
        return f;
    }
    const Rect eyes = eyesWindows.front().area;
    // Where the lines are seen: right of and below the eyes, which the walk keeps them out of.
    const Rect lines{eyes.x + eyes.w + 100, eyes.y + eyes.h + 100, 1920 - (eyes.x + eyes.w + 100),
                     1080 - (eyes.y + eyes.h + 100)};
    screen.motion(900, 500);
    if (!desk.show('x', "the crosshairs")) {
        stop(xeyes);
        return f;
    }
    screen.settle(200, 2000);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < moves; ++i) {
            const int x = lines.x + 100 + ((r * 131 + i * 97) % (lines.w - 200));
            const int y = lines.y + 100 + ((r * 71 + i * 59) % (lines.h - 200));
            const auto seen = screen.firstChanges([&] { screen.motion(x, y); }, {lines, eyes});
            f.cross.push_back(seen[0]);
            f.eyes.push_back(seen[1]);
            screen.settle(40, 1000);
        }
    }
    // Click highlighting on: a click to its ring, away from the lines' last place.
    screen.hotKey('h');
    sleepMs(500);
    screen.settle(200, 2000);
    for (int r = 0; r < rounds; ++r) {
        screen.motion(lines.x + 300 + r * 40, lines.y + 200 + (r % 5) * 60);
        screen.settle(100, 2000);
        f.ring.push_back(screen.firstChange(
            [&] {
                screen.button(true);
                screen.button(false);
            },
            lines));
        // The ring fades before the next click.
        sleepMs(1200);
        screen.settle(100, 2000);
    }
    // Idle, both on and the pointer still.
    sleepMs(1000);
    for (int r = 0; r < std::max(1, rounds / 3); ++r) {
        const long a = mainThreadSwitches(desk.app()), b = mainThreadSwitches(xeyes);
        sleepMs(idleSeconds * 1000);
        f.idleOurs.push_back(double(mainThreadSwitches(desk.app()) - a) / idleSeconds);
        f.idleEyes.push_back(double(mainThreadSwitches(xeyes) - b) / idleSeconds);
    }
    stop(xeyes);
    return f;
}

// The chooser's pictures, inside the app, against xwd | convert.
void chooserPictures(int rounds)
{
    ScreenDisplay display(QSize(1920, 1080));
    if (!display.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", display.error().constData());
        return;
    }
    const QByteArray x = display.display();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x));
    X11WindowCapture capture(x);
    std::vector<quint32> windows;
    for (int i = 0; i < 24; ++i)
        windows.push_back(display.colourWindow(QRect(20 + (i % 6) * 300, 20 + (i / 6) * 250, 280, 230),
                                               QColor::fromHsv(i * 15, 200, 200)));
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (quint32 w : windows)
            Mirrors::look(capture, {w, QRectF(0, 0, 280, 230), 0, 1, "Bench", "Window"}, 340);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        for (quint32 w : windows) {
            QProcess sh;
            sh.setProcessEnvironment(env);
            sh.start(
                QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("xwd -silent -id %1 | convert xwd:- -resize 340x png:- > /dev/null").arg(w)});
            sh.waitForFinished(30000);
        }
        theirs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    header("kettlewing", "xwd piped into convert");
    row("(inside the app) 24 chooser pictures at 340 px", ours, theirs);
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = binFolder(argc, argv, "[rounds] [moves per round] [idle seconds]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 6), moves = argument(argc, argv, 3, 10);
    const int idleSeconds = argument(argc, argv, 4, 5);

    std::printf(
        "present-bench: 1920 × 1080, openbox; %d rounds of %d motions; crosshairs and xeyes follow the "
        "same motions\n",
        rounds, moves);
    header("kettlewing", "xeyes");
    for (const bool compositor : {false, true}) {
        const Figures f = measure(bin, compositor, rounds, moves, idleSeconds);
        const std::string how = compositor ? " (xcompmgr)" : " (no compositor)";
        row("pointer move → crosshairs / eyes moved on screen" + how, f.cross, f.eyes);
        row("click → highlight ring on screen, no anchor" + how, f.ring, {});
        row("idle main-thread wake-ups/s, pointer still, highlight + crosshairs on" + how, f.idleOurs,
            f.idleEyes, "/s");
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    chooserPictures(std::max(3, rounds / 2));
    return 0;
}
