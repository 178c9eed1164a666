// Hot-key latency: from an XTest key press to the action running, median of 100 presses,
// for Kettlewing's hot keys and for sxhkd and xbindkeys on the same private Xvfb.
// The outside daemons run a shell builtin that writes one byte to a FIFO (the same cost
// as `true`, but observable); Kettlewing's action is its in-process callback.
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int presses = 100;
// The key pressed last in the chord. The same value is tapped by the bench and grabbed by the
// readiness probe, and both daemons' configs bind that key as the letter c, so all of them have to
// change together.
constexpr std::uint8_t cX = 54;
// The core X protocol's modifier bits for Control, Mod1 and Mod4. Joined they make 4 + 8 + 64 =
// 76, the state the probe asks for beside the key, so they must match the modifiers the chord
// holds down.
constexpr std::uint16_t xControl = 1 << 2, xMod1 = 1 << 3, xMod4 = 1 << 6;

void pressCombination(XTestClient& keyboard)
{
    keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, cX});
}

// Works on its own copy, so sorting leaves the caller's samples in press order. An even count
// averages the middle two: 3, 1, 2, 10 sorts to 1, 2, 3, 10 and gives 2.5. An empty list gives -1.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Presses the chord from a separate XTest client and pumps this thread's events until the callback
// stamps the time. A press with no action within two seconds adds no sample, so the result can
// hold fewer than 100; a refused registration gives an empty list, which is reported as not
// measured.
std::vector<double> measureKettlewing(const std::string& display)
{
    auto keys = std::make_shared<X11GlobalHotKeys>(QByteArray::fromStdString(display));
    HotKeyCenter center(keys);
    XTestClient keyboard(display);
    std::optional<Clock::time_point> fired;
    if (!center.registerExtra(Shortcut {8, 0x1900}, QStringLiteral("bench"), [&] { fired = Clock::now(); }))
        return {};
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        // Cleared before the key goes down; a stamp left from the previous press would end the
        // wait at once and give a time before t0.
        fired.reset();
        const auto t0 = Clock::now();
        pressCombination(keyboard);
        QDeadlineTimer deadline(2000);
        while (!fired && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The end time is the one taken inside the callback, so the rest of the event pass after
        // it is not counted.
        if (fired)
            ms.push_back(std::chrono::duration<double, std::milli>(*fired - t0).count());
    }
    center.unregisterExtra(QStringLiteral("bench"));
    return ms;
}

// Runs a daemon whose binding writes to `fifo`; measures until the byte arrives.
std::vector<double> measureDaemon(const std::string& display, const QString& program, const QStringList& args,
    const QString& fifo)
{
    // Opening the FIFO for both reading and writing succeeds on Linux with no writer present, and
    // keeps a write end open, so no end of file shows up between one shell and the next.
    // Non-blocking mode is what lets the draining loop below finish.
    const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return {};
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    // Replaces the SHELL inherited from the caller, so a daemon that honours it does not time
    // somebody's slower login shell.
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(program, args);
    if (!daemon.waitForStarted(5000)) {
        ::close(fd);
        return {};
    }
    // Ready once its grab makes ours fail.
    XTestClient probe(display);
    const std::uint32_t root = probe.roots().front();
    QDeadlineTimer ready(10000);
    bool held = false;
    while (!ready.hasExpired()) {
        // X lets only one client hold a passive grab on a given key and modifiers, so a refusal
        // here means that another client, the daemon, has it.
        if (!probe.grab(root, cX, xControl | xMod1 | xMod4)) {
            held = true;
            break;
        }
        // Our own grab succeeded, so it has to be given back, or the daemon could never take the
        // combination.
        probe.ungrab(root, cX, xControl | xMod1 | xMod4);
        QThread::msleep(20);
    }
    std::vector<double> ms;
    XTestClient keyboard(display);
    // If the daemon never took the key within ten seconds, the loop is skipped and the empty
    // result reads as not measured.
    for (int i = 0; held && i < presses; ++i) {
        const auto t0 = Clock::now();
        pressCombination(keyboard);
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) > 0) {
            const auto t1 = Clock::now();
            char buf[64];
            // Empties the FIFO until read fails for lack of data; a byte left behind would make
            // the next poll return before its key had any effect. The time was already taken
            // above, so draining costs the sample nothing.
            while (::read(fd, buf, sizeof buf) > 0) { }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        QThread::msleep(5); // lets the daemon's shell finish before the next press
    }
    // The next daemon binds the same combination, so this one is asked to quit and given up to
    // three seconds to go.
    daemon.terminate();
    daemon.waitForFinished(3000);
    ::close(fd);
    return ms;
}

void report(const char* name, const std::vector<double>& ms)
{
    if (ms.empty())
        std::printf("%-12s not measured\n", name);
    else
        std::printf("%-12s median %.3f ms over %zu presses (min %.3f, max %.3f)\n", name, median(ms), ms.size(),
            *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    XvfbServer* server = XvfbServer::shared();
    if (!server) {
        std::printf("Xvfb did not start\n");
        return 1;
    }
    const std::string display = server->display();
    report("kettlewing", measureKettlewing(display));

    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fired"));
    ::mkfifo(fifo.toLocal8Bit().constData(), 0600);
    const QString command = QStringLiteral("printf x > '%1'").arg(fifo);

    if (const QString sxhkd = QStandardPaths::findExecutable(QStringLiteral("sxhkd")); !sxhkd.isEmpty()) {
        QFile config(dir.filePath(QStringLiteral("sxhkdrc")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("super + ctrl + alt + c\n    %1\n").arg(command).toUtf8());
        config.close();
        report("sxhkd", measureDaemon(display, sxhkd, {QStringLiteral("-c"), config.fileName()}, fifo));
    } else {
        std::printf("sxhkd        not installed\n");
    }
    if (const QString xbk = QStandardPaths::findExecutable(QStringLiteral("xbindkeys")); !xbk.isEmpty()) {
        QFile config(dir.filePath(QStringLiteral("xbindkeysrc")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("\"%1\"\n    Control+Alt+Mod4 + c\n").arg(command).toUtf8());
        config.close();
        // The -n flag keeps xbindkeys in the foreground; if it detached, the QProcess would no
        // longer hold the process that has the grab and could not end it.
        report("xbindkeys", measureDaemon(display, xbk, {QStringLiteral("-n"), QStringLiteral("-f"), config.fileName()}, fifo));
    } else {
        std::printf("xbindkeys    not installed\n");
    }
    return 0;
}
