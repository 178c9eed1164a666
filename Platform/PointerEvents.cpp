/*
 * Supplies the fallback for an unwatchable desktop: the listener is dropped uncalled, the handle
 * empty.
 */
#include "Platform/PointerEvents.h"

namespace {
class NoPointerEvents : public PointerEvents {
public:
    std::shared_ptr<void> watch(std::function<void(const PointerEvent&)>, bool) override { return {}; }
};
} // namespace

std::shared_ptr<PointerEvents> PointerEvents::unavailable()
{
    return std::make_shared<NoPointerEvents>();
}
