/*
 * Checks desktop ids, and supplies a launcher that starts nothing.
 */
#include "Platform/AppLauncher.h"

// Refuses an empty id and one holding a slash, two dots in a row or a NUL: "org.gnome.Terminal"
// passes, "a..b" does not.
bool AppLauncher::isPlainID(const QString& desktopID)
{
    return !desktopID.isEmpty() && !desktopID.contains(QLatin1Char('/')) &&
           !desktopID.contains(QLatin1String("..")) && !desktopID.contains(QChar(0));
}

namespace {
class NoAppLauncher : public AppLauncher {
public:
    bool isInstalled(const QString&) override { return false; }
    std::optional<QString> launch(const QString&) override
    {
        return QStringLiteral("Applications can't be started here.");
    }
    // Drops the URIs and reuses the worded reason from launch.
    std::optional<QString> launchWithURIs(const QString& id, const QStringList&) override
    {
        return launch(id);
    }
};
} // namespace

std::shared_ptr<AppLauncher> AppLauncher::unavailable()
{
    return std::make_shared<NoAppLauncher>();
}
