// A key remap from the XTest press to the remapped key read by another client's window, on a
// private Xvfb: ours (Page Down made End in the keymap by the X11 backend) against xbindkeys running
// `xdotool key End` for Page Up, both live on the same server and measured in turns, in one run:
// `bin/remap-latency [presses]`. Prints min/median/max of each and of the ratio (ours /
// xbindkeys; below 1 is faster).
#include "Platform/Linux/X11KeyRemap.h"
#include "tests/e2e/KeyFixture.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Our source key sits above End (115), so xdotool, which takes the first keycode that types
// End, never sends the key under measure.
constexpr std::uint8_t pageDownKey = 117, pageUpKey = 112;
constexpr std::uint32_t endSym = 0xff57;
constexpr quint64 pageDownUsage = 0x4E, endUsage = 0x4D;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-24s min %8.3f  median %8.3f  max %8.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

// From the press of `key` to End read by the fixture; negative when it did not come.
double pressToEnd(KeyFixture& fixture, std::uint8_t key)
{
    fixture.drain();
    const auto start = Clock::now();
    fixture.press(key);
    fixture.release(key);
    for (;;) {
        const auto seen = fixture.nextPress(3000);
        if (!seen) return -1;
        if (seen->keysym == endSym) return ms(seen->seen - start);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    XSession session;
    if (!session.start()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(session.error()));
        return 1;
    }
    session.exportToProcess();
    const std::string display = session.display().toStdString();
    KeyFixture fixture(display);
    if (!fixture.show()) {
        std::fprintf(stderr, "the fixture window did not get the focus\n");
        return 1;
    }

    X11KeyRemap remap(display.c_str());
    if (const QString error = remap.apply({{pageDownUsage, endUsage}}); !error.isEmpty()) {
        std::fprintf(stderr, "remap: %s\n", qPrintable(error));
        return 1;
    }

    QTemporaryDir dir;
    const QString rc = dir.filePath(QStringLiteral("xbindkeysrc"));
    {
        QFile f(rc);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("\"xdotool key End\"\n  c:" + QByteArray::number(pageUpKey) + "\n");
    }
    const pid_t xbindkeys = session.spawn({"xbindkeys", "-n", "-f", rc.toStdString()});
    // xbindkeys is ready once its grab answers.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i)
        ready = pressToEnd(fixture, pageUpKey) >= 0;
    if (!ready) {
        std::fprintf(stderr, "xbindkeys did not answer\n");
        ::kill(xbindkeys, SIGTERM);
        return 1;
    }

    std::vector<double> ours, theirs, ratio;
    for (int i = 0; i < presses; ++i) {
        const double a = pressToEnd(fixture, pageDownKey);
        const double b = pressToEnd(fixture, pageUpKey);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a press was lost (ours %s)\n", a < 0 ? "lost" : "arrived");
            continue;
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratio.push_back(a / b);
    }
    ::kill(xbindkeys, SIGTERM);
    ::waitpid(xbindkeys, nullptr, 0);
    remap.apply({});
    if (ratio.empty()) return 1;
    std::printf("Press to remapped key in another client, %zu presses each (ms)\n", ratio.size());
    report("ours (keymap)", ours);
    report("xbindkeys + xdotool", theirs);
    report("ratio ours/xbindkeys", ratio);
    return 0;
}
