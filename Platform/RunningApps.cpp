#include "Platform/RunningApps.h"

QSet<QString> RunningApps::runningIDs()
{
    QSet<QString> ids;
    for (const auto& app : runningApps())
        ids.insert(app.id);
    return ids;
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
