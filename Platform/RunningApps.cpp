/*
 * Gives a backend its default answers, so that only `runningApps` has to be written. `runningIDs`
 * and `windowsOfApp` build on that list, the latter through `appWindows`; the other defaults here
 * answer empty, none or false, and `workArea` the whole monitor.
 */
#include "Platform/RunningApps.h"

QSet<QString> RunningApps::runningIDs()
{
    QSet<QString> ids;
    for (const auto& app : runningApps())
        ids.insert(app.id);
    return ids;
}

QList<DesktopWindow> RunningApps::windows()
{
    return {};
}

std::optional<QRectF> RunningApps::windowFrame(quint32)
{
    return std::nullopt;
}

QList<DesktopWindow> RunningApps::appWindows(qint64)
{
    return {};
}

QList<DesktopWindow> RunningApps::windowsOfApp(const QString& appID)
{
    QList<DesktopWindow> out;
    QList<qint64> seen;
    for (const RunningApp& app : runningApps()) {
        // Several entries may share a process: two with this id and pid 7 ask `appWindows(7)`
        // once, else its windows would be listed twice.
        if (app.id != appID || seen.contains(app.pid)) continue;
        seen << app.pid;
        out << appWindows(app.pid);
    }
    return out;
}

std::optional<DesktopWindow> RunningApps::window(quint32)
{
    return std::nullopt;
}

std::optional<DesktopWindow> RunningApps::windowAt(QPointF)
{
    return std::nullopt;
}

std::optional<DesktopWindow> RunningApps::focusedWindow()
{
    return std::nullopt;
}

bool RunningApps::setWindowFrame(quint32, const QRectF&)
{
    return false;
}

bool RunningApps::closeWindow(quint32)
{
    return false;
}

bool RunningApps::activateWindow(quint32)
{
    return false;
}

PointerState RunningApps::pointer()
{
    return {};
}

QRectF RunningApps::workArea(const QRectF& monitor)
{
    return monitor;
}

std::shared_ptr<void> RunningApps::watchWindows(WindowEvents)
{
    return {};
}

namespace {
class NoRunningApps : public RunningApps {
public:
    QList<RunningApp> runningApps() override { return {}; }
    // Overridden because the default would pass on an empty list without an error, which reads as
    // a desktop with no windows.
    WindowListing listWindows() override { return {{}, QStringLiteral("no window system answers here")}; }
};
} // namespace

std::shared_ptr<RunningApps> RunningApps::unavailable()
{
    return std::make_shared<NoRunningApps>();
}
