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

namespace {
class NoRunningApps : public RunningApps {
public:
    QList<RunningApp> runningApps() override { return {}; }
};
} // namespace

std::shared_ptr<RunningApps> RunningApps::unavailable()
{
    return std::make_shared<NoRunningApps>();
}
