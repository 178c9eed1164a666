#include "Platform/SystemSnapshot.h"

namespace {
class NoSnapshot : public SystemSnapshot {
public:
    SystemFacts facts() const override { return {}; }
};
} // namespace

std::shared_ptr<SystemSnapshot> SystemSnapshot::unavailable()
{
    return std::make_shared<NoSnapshot>();
}
