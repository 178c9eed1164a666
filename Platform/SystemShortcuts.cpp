#include "Platform/SystemShortcuts.h"

namespace {
class NoSystemShortcuts : public SystemShortcuts {
public:
    std::vector<SystemShortcut> shortcuts() const override { return {}; }
};
} // namespace

std::shared_ptr<SystemShortcuts> SystemShortcuts::unavailable()
{
    return std::make_shared<NoSystemShortcuts>();
}
