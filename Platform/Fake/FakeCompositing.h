#pragma once

#include "Platform/Compositing.h"

class FakeCompositing : public Compositing {
public:
    bool active() override { return blending; }
    bool blending = true;
};
