#include "Kettlewing/Run/RunWindows.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QHash>

RunWindows RunWindows::standard()
{
    RunWindows w;
    w.canRead = [] { return false; };
    w.windows = [] {
        auto& system = Platform::get<RunningApps>();
        QHash<qint64, QString> names;
        for (const RunningApp& app : system.runningApps())
            names.insert(app.pid, app.name);
        QList<RunWindowInfo> out;
        for (const DesktopWindow& d : system.windows())
            out.append({d.id, qint32(d.pid), names.value(d.pid), QString(), d.frame, d.layer});
        return out;
    };
    w.still = [](quint32) { return QImage(); };
    w.raise = [](const WindowText& window, std::optional<QRectF>) {
        Platform::get<RunningApps>().activate(window.id, 0);
    };
    return w;
}
