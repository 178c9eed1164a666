#include "Platform/Compositing.h"

std::shared_ptr<void> Compositing::watch(std::function<void()>)
{
    return {};
}

namespace {
class NoCompositing : public Compositing {
public:
    bool active() override { return false; }
};

class AlwaysCompositing : public Compositing {
public:
    bool active() override { return true; }
};
} // namespace

std::shared_ptr<Compositing> Compositing::unavailable()
{
    return std::make_shared<NoCompositing>();
}

std::shared_ptr<Compositing> Compositing::always()
{
    return std::make_shared<AlwaysCompositing>();
}
