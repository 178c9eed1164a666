// The shortcut guide's menu read of a Qt app with 20 menus of 40 items, cold (a new reader:
// bus connection and app lookup included) and warm, interleaved with a pyatspi walk of the
// same menus, on a private X server and accessibility bus. Run under dbus-run-session:
//   dbus-run-session -- bin/menu-read-bench [runs]
#include "Platform/Linux/AtspiAppMenus.h"
#include "tests/e2e/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts its own copy, so the caller's order stays. The list must not be empty, as front() and
// back() are read: cold and hot get one entry a run, and main checks walk first.
void summary(const char* name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s min %8.1f  median %8.1f  max %8.1f ms\n", name, ms.front(), ms[ms.size() / 2],
                ms.back());
}

// Needs at least one value. With an even count it takes the upper of the middle two: index 2 of 4.
double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.isEmpty()) {
        std::fprintf(stderr, "run under dbus-run-session\n");
        return 2;
    }
    Desktop desktop;
    QString why;
    if (!desktop.start(why, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    // Set before the launcher, the fixture and python are started, as each inherits this process's
    // environment.
    qputenv("DISPLAY", desktop.display.toLatin1());
    QProcess launcher;
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately")});
    launcher.waitForStarted();
    QProcess fixture;
    // Copied after DISPLAY was set, so the fixture gets the private display along with the xcb
    // platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    fixture.setProcessEnvironment(env);
    const QString here = QCoreApplication::applicationDirPath();
    fixture.start(here + QStringLiteral("/KettlewingMenuFixture"), {QStringLiteral("--big")});
    QByteArray out;
    const QDeadlineTimer ready(20000);
    // The output is gathered in one buffer because "ready" and its newline may arrive in separate
    // reads.
    while (!out.contains("ready\n") && !ready.hasExpired()) {
        fixture.waitForReadyRead(50);
        out += fixture.readAllStandardOutput();
    }
    const qint64 pid = fixture.processId();
    {
        AtspiAppMenus probe;
        const QDeadlineTimer joined(20000);
        // The fixture can print ready before its whole menu tree can be read, so the read is
        // repeated until all 20 × 40 = 800 items come, or 20 seconds pass.
        while (probe.read(pid, 10).items.size() < 800 && !joined.hasExpired())
            QThread::msleep(100);
    }

    // One reader serves all runs. Its first read goes untimed and bears the setup cost, so the
    // timed ones are warm.
    AtspiAppMenus warm;
    (void)warm.read(pid, 10);
    std::vector<double> cold, hot, walk;
    qsizetype items = 0;
    int pyItems = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        {
            // Made and destroyed inside the block, so the cold time covers the reader's
            // construction, read and destruction.
            AtspiAppMenus fresh;
            items = fresh.read(pid, 10).items.size();
        }
        cold.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        (void)warm.read(pid, 10);
        hot.push_back(double(t.nsecsElapsed()) / 1e6);
        QProcess py;
        py.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        py.start(QStringLiteral("/usr/bin/python3"),
                 {here + QStringLiteral("/pyatspi_walk.py"), QString::number(pid)});
        py.waitForFinished(120000);
        // Two words are expected, a count and a time: "800 12.5" adds 12.5 to walk. The time is
        // the script's own figure, not the process's wall time seen from here. Other output, or
        // none, adds nothing, so walk can hold fewer entries than cold.
        const QList<QByteArray> parts = py.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() == 2) {
            pyItems = parts[0].toInt();
            walk.push_back(parts[1].toDouble());
        }
    }
    std::printf("items read: ours %lld, pyatspi %d\n", qlonglong(items), pyItems);
    summary("guide read, cold", cold);
    summary("guide read, warm", hot);
    // Without a single walk there is no median to divide by, and the guide's own figures stand
    // alone.
    if (!walk.empty()) {
        summary("pyatspi walk", walk);
        std::printf("ratio to pyatspi median: cold %.2f, warm %.2f\n", median(cold) / median(walk),
                    median(hot) / median(walk));
    }
    fixture.kill();
    fixture.waitForFinished();
    launcher.terminate(); // killed, it would leave its bus behind
    launcher.waitForFinished();
    return 0;
}
