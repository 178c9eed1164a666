/*
 * Fallback that never asks for reduced motion, so views keep their animations.
 */
#include "Platform/Appearance.h"

namespace {
class NoAppearance final : public Appearance {
public:
    bool reduceMotion() const override { return false; }
};
} // namespace

std::shared_ptr<Appearance> Appearance::unavailable()
{
    return std::make_shared<NoAppearance>();
}
