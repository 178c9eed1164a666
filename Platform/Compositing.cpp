/*
 * Fallback that reports no blending, so overlays cut their shape.
 */
#include "Platform/Compositing.h"

// The null handle means `changed` never runs.
std::shared_ptr<void> Compositing::watch(std::function<void()>)
{
    return {};
}

namespace {
class NoCompositing : public Compositing {
public:
    bool active() override { return false; }
};
} // namespace

std::shared_ptr<Compositing> Compositing::unavailable()
{
    return std::make_shared<NoCompositing>();
}
