/*
 * Supplies a watcher whose handle is empty and whose time is absent, whether or not watch() was
 * called.
 */
#include "Platform/KeyActivity.h"

namespace {
class NoKeyActivity : public KeyActivity {
public:
    std::shared_ptr<void> watch() override { return {}; }
    std::optional<double> secondsSinceKeyDown() override { return std::nullopt; }
};
} // namespace

std::shared_ptr<KeyActivity> KeyActivity::unavailable()
{
    return std::make_shared<NoKeyActivity>();
}
