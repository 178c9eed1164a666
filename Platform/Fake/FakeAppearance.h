/*
 * Reports reduced motion from a field the test sets.
 */
#pragma once

#include "Platform/Appearance.h"

class FakeAppearance final : public Appearance {
public:
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};
