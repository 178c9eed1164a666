/*
 * Supplies the answers for a session without tray support: no host present, and an empty watch
 * handle.
 */
#include "Platform/TrayHost.h"

std::shared_ptr<void> TrayHost::watch(std::function<void()>)
{
    return {};
}

namespace {
class NoTrayHost : public TrayHost {
public:
    bool present() override { return false; }
};
} // namespace

std::shared_ptr<TrayHost> TrayHost::unavailable()
{
    return std::make_shared<NoTrayHost>();
}
