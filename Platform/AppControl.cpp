/*
 * Fallback for callers that need an object rather than null; its requests report failure.
 */
#include "Platform/AppControl.h"

namespace {
class NoAppControl final : public AppControl {
public:
    QString bundleIdentifier() const override { return {}; }
    bool resetPermissionRecord(const QStringList&) override { return false; }
    bool relaunchAfterExit() override { return false; }
};
} // namespace

// This default drops the handler and returns a null handle, so nothing is ever called.
std::shared_ptr<void> AppControl::watchDisplayEnd(std::function<void()>)
{
    return {};
}

std::shared_ptr<AppControl> AppControl::unavailable()
{
    return std::make_shared<NoAppControl>();
}
