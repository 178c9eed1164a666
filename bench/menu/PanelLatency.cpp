// From a click on the tray icon to the panel painted, median of 20 clicks, on a private Xvfb
// with trayer. The click goes through XTest as a user's; "painted" is the moment the panel's
// first paint after the click has been drawn and flushed to the X server. The first opening,
// which also builds the panel, is reported on its own.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int clicks = 20;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Notes when the panel's paint has been drawn: a zero timer queued from its paint event runs
// once that paint and its flush are done. Watches the whole application, so the paint of a
// panel made by the click itself is seen too.
class PaintWatch : public QObject {
public:
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && !queued && qobject_cast<MenuPanelWindow*>(watched)) {
            queued = true;
            QTimer::singleShot(0, this, [this] {
                painted = Clock::now();
                queued = false;
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool queued = false;
};

template <class F>
bool spin(F done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* dir : {".config", ".local/share", ".cache", "run"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    Desktop desktop;
    QString why;
    if (!desktop.start(why)) {
        std::fprintf(stderr, "panel-latency: skipped, %s\n", qPrintable(why));
        return 0;
    }
    qputenv("DISPLAY", desktop.display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Platform::installLinuxBackends();
    Platform::get<Defaults>().setValue(QStringLiteral("welcomeDone"), true);
    Caddow& caddow = Caddow::shared();
    Updates updates{Updates::Settings{}};
    Scenes scenes(updates);
    installMenu(scenes, caddow);
    caddow.startOnTools();
    scenes.showTrayIcon();

    std::optional<QRect> icon;
    if (!spin([&] { return (icon = desktop.dockedIcon()).has_value(); }, 10000)) {
        std::fprintf(stderr, "panel-latency: the tray icon did not dock\n");
        return 1;
    }
    const QPoint at = icon->center();

    // A freshly docked icon may not take clicks yet: the first opening is retried until it
    // comes, and measured from the click that opened it.
    PaintWatch watch;
    app.installEventFilter(&watch);
    double first = -1;
    for (int attempt = 0; attempt < 20 && first < 0; ++attempt) {
        watch.painted.reset();
        const auto t0 = Clock::now();
        desktop.click(at);
        if (spin([&] { return watch.painted.has_value(); }, 1000))
            first = std::chrono::duration<double, std::milli>(*watch.painted - t0).count();
    }
    MenuPanelWindow* panel = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<MenuPanelWindow*>(w))
            panel = p;
    if (first < 0 || !panel) {
        std::fprintf(stderr, "panel-latency: no click on the tray icon opened the panel\n");
        return 1;
    }

    std::vector<double> ms;
    for (int i = 0; i < clicks; ++i) {
        panel->hide();
        // Clicks apart by more than a double click, as separate openings are.
        spin([] { return false; }, QApplication::doubleClickInterval() + 100);
        watch.painted.reset();
        const auto t0 = Clock::now();
        desktop.click(at);
        if (!spin([&] { return watch.painted.has_value() && panel->isVisible(); }, 5000)) {
            std::fprintf(stderr, "panel-latency: click %d opened no panel (visible %d, painted %d)\n", i + 1,
                         int(panel->isVisible()), int(watch.painted.has_value()));
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(*watch.painted - t0).count());
    }
    std::printf("tray icon click to panel painted (only Awake on):\n");
    std::printf("  first opening, panel built: %.1f ms\n", first);
    std::printf("  median of %d:               %.1f ms (min %.1f, max %.1f)\n", clicks, median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    return 0;
}
