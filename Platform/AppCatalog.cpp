/*
 * Fallback catalog that finds no applications; the inherited lookups answer empty, so hasApp is
 * false too.
 */
#include "Platform/AppCatalog.h"

namespace {
class NoAppCatalog : public AppCatalog {
public:
    QList<InstalledApp> apps() override { return {}; }
    bool launch(const QString&) override { return false; }
};
} // namespace

std::shared_ptr<AppCatalog> AppCatalog::unavailable()
{
    return std::make_shared<NoAppCatalog>();
}
