#pragma once

#include "Platform/AppLauncher.h"

#include <QSet>
#include <functional>
#include <utility>
#include <vector>

// Knows the ids in `installed`; records each launch and runs `onLaunch` (where a test makes the
// application's windows appear).
class FakeAppLauncher : public AppLauncher {
public:
    bool isInstalled(const QString& id) override { return isPlainID(id) && installed.contains(id); }
    std::optional<QString> launch(const QString& id) override { return launchWithURIs(id, {}); }
    std::optional<QString> launchWithURIs(const QString& id, const QStringList& uris) override
    {
        launched.emplace_back(id, uris);
        if (!isInstalled(id)) return QStringLiteral("No application “%1” is installed.").arg(id);
        if (failing.contains(id)) return QStringLiteral("“%1” could not be started.").arg(id);
        if (onLaunch) onLaunch(id);
        return std::nullopt;
    }

    QSet<QString> installed;
    QSet<QString> failing;
    std::function<void(const QString&)> onLaunch;
    std::vector<std::pair<QString, QStringList>> launched;
};
