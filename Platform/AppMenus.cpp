/*
 * Fallback menu reader that finds no menus and takes no press.
 */
#include "Platform/AppMenus.h"

namespace {
class NoAppMenus : public AppMenus {
public:
    bool available() override { return false; }
    // The empty result lacks even the placeholder title at index 0 and leaves timedOut false, so
    // check the list before skipping its first menu.
    AppMenuRead read(qint64, double) override { return {}; }
    std::optional<QStringList> findItem(qint64, const std::function<bool(const QString&)>&, double) override
    {
        return std::nullopt;
    }
    bool press(qint64, const QStringList&, const std::function<bool(const QString&)>&, double) override
    {
        return false;
    }
    std::shared_ptr<void> watch(qint64, AppMenuEvents) override { return {}; }
    std::optional<AppMenuItem> itemAt(qint64, QPointF) override { return std::nullopt; }
};
} // namespace

std::shared_ptr<AppMenus> AppMenus::unavailable()
{
    return std::make_shared<NoAppMenus>();
}
