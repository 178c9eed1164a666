// A shortcut remap from the XTest press to the new combination read by another client's window,
// on a private Xvfb: ours (Shift+Super+D made Alt+Super+D by the X11 grab + XTest backend, the
// lookup the keyboard tool makes at each press) against xbindkeys running xdotool for the same
// remap from Shift+Super+F and Shift+Super+G: `xdotool key --clearmodifiers alt+super+d` (the
// same combination arrives: Shift and Super let go first, as ours does) and plain `xdotool key
// alt+super+d` (Shift stays held, so Shift+Alt+Super+D arrives). All live on the same server and
// measured in turns, in one run: `bin/shortcut-remap-latency [presses]`. Prints min/median/max of
// each and of the ratios (ours / anchor; below 1 is faster). With KW_HOLD=1 our D is held until
// the new combination arrives, as a slow hand does (the anchors are tapped either way: xbindkeys
// keeps the keyboard while its key is held).
#include "KettlewingKit/Keyboard/KeyRemap.h"
#include "Platform/Linux/X11ShortcutRemapper.h"
#include "tests/e2e/KeyFixture.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t dKey = 40, fKey = 41, gKey = 42, shiftKey = 50, superKey = 133, altKey = 64;
constexpr std::uint16_t xShift = 1, xMod1 = 1 << 3, xMod4 = 1 << 6;
// Carbon key codes and modifier masks, as the remap lists store them.
const Shortcut shiftSuperD{2, 0x300}, altSuperD{2, 0x900};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-34s min %8.3f  median %8.3f  max %8.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Shift and Super held, then `key` pressed and let go as in a quick tap (xbindkeys holds the
// keyboard until the key is let go, and xdotool's keys would go to it): the time from the press
// to the fixture's press of D with Alt and Super; negative when it did not come. The modifiers
// are let go after, untimed.
double pressToAltSuperD(KeyFixture& fixture, std::uint8_t key)
{
    fixture.drain();
    fixture.press(shiftKey);
    fixture.press(superKey);
    fixture.sync();
    const auto start = Clock::now();
    fixture.press(key);
    static const bool holdOurs = qEnvironmentVariableIsSet("KW_HOLD");
    const bool hold = holdOurs && key == dKey;
    if (!hold) fixture.release(key);
    double result = -1;
    std::string seenKeys;
    while (const auto seen = fixture.nextPress(3000)) {
        seenKeys += " " + std::to_string(seen->keycode) + "/" + std::to_string(seen->state);
        if (seen->keycode == dKey && (seen->state & (xMod1 | xMod4)) == (xMod1 | xMod4)) {
            result = ms(seen->seen - start);
            break;
        }
    }
    if (hold) fixture.release(key);
    if (result < 0)
        std::fprintf(stderr, "no Alt+Super+D after key %d; presses (key/state):%s\n", key, seenKeys.c_str());
    // xdotool --clearmodifiers presses the held modifiers again when it is done: let it finish
    // before they go.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    fixture.release(superKey);
    fixture.release(shiftKey);
    fixture.sync();
    for (int i = 0; i < 100 && !fixture.keysDown().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fixture.keysDown().empty()) {
        std::fprintf(stderr, "a key stayed down after key %d:", key);
        for (const std::uint8_t k : fixture.keysDown())
            std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\n");
        for (const std::uint8_t k : {dKey, altKey, superKey, shiftKey})
            fixture.release(k);
    }
    fixture.drain();
    return result;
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

    // Ours runs on this thread's event loop, as in the app; the presses come from another.
    X11ShortcutRemapper remapper(display.c_str(), [] { return std::optional<QString>(); });
    const std::vector<ShortcutRemap> list{{QUuid::createUuid(), shiftSuperD, altSuperD, {}, {}}};
    const QString error = remapper.start(
        {shiftSuperD}, [&list](quint32 keyCode, quint32 modifiers, const std::optional<QString>& front) {
            const ShortcutRemap* r = ShortcutRemap::match(list, keyCode, modifiers, front);
            return r ? std::optional<Shortcut>(r->to) : std::nullopt;
        });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "remap: %s\n", qPrintable(error));
        return 1;
    }

    QTemporaryDir dir;
    const QString rc = dir.filePath(QStringLiteral("xbindkeysrc"));
    {
        QFile f(rc);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("\"xdotool key --clearmodifiers alt+super+d\"\n  Shift+Mod4 + c:" + QByteArray::number(fKey) +
                "\n\"xdotool key alt+super+d\"\n  Shift+Mod4 + c:" + QByteArray::number(gKey) + "\n");
    }
    const pid_t xbindkeys = session.spawn({"xbindkeys", "-n", "-f", rc.toStdString()});

    int status = 0;
    std::thread presser([&] {
        auto quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
        // xbindkeys is ready once its grabs answer.
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i)
            ready = pressToAltSuperD(fixture, fKey) >= 0 && pressToAltSuperD(fixture, gKey) >= 0;
        if (!ready || pressToAltSuperD(fixture, dKey) < 0) {
            std::fprintf(stderr, ready ? "our remap did not answer\n" : "xbindkeys did not answer\n");
            status = 1;
            quit();
            return;
        }
        std::vector<double> ours, clear, plain, ratioClear, ratioPlain;
        for (int i = 0; i < presses; ++i) {
            const double a = pressToAltSuperD(fixture, dKey);
            const double b = pressToAltSuperD(fixture, fKey);
            const double c = pressToAltSuperD(fixture, gKey);
            if (a < 0 || b < 0 || c < 0) {
                std::fprintf(stderr, "a press was lost (ours %s)\n", a < 0 ? "lost" : "arrived");
                continue;
            }
            ours.push_back(a);
            clear.push_back(b);
            plain.push_back(c);
            ratioClear.push_back(a / b);
            ratioPlain.push_back(a / c);
        }
        if (ours.empty()) {
            status = 1;
        } else {
            std::printf("Press to remapped shortcut in another client, %zu presses each (ms)\n", ours.size());
            report("ours (grab + XTest)", ours);
            report("xbindkeys + xdotool --clearmodifiers", clear);
            report("xbindkeys + xdotool", plain);
            report("ratio ours/--clearmodifiers", ratioClear);
            report("ratio ours/plain", ratioPlain);
        }
        quit();
    });
    app.exec();
    presser.join();
    remapper.stop();
    ::kill(xbindkeys, SIGTERM);
    ::waitpid(xbindkeys, nullptr, 0);
    return status;
}
