#include "Platform/Compositing.h"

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
