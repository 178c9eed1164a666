#include "Platform/SettingsOpener.h"

namespace {
class NoSettingsOpener : public SettingsOpener {
public:
    bool has(const QString&) override { return false; }
    bool open(const QString&) override { return false; }
};
} // namespace

std::shared_ptr<SettingsOpener> SettingsOpener::unavailable()
{
    return std::make_shared<NoSettingsOpener>();
}
