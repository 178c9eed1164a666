#pragma once

#include "Platform/KeyRemapService.h"

// Records every list it is handed; `error`, when set, is the answer.
class FakeKeyRemapService : public KeyRemapService {
public:
    std::vector<std::vector<Remap>> applied;
    QString error;

    QString apply(const std::vector<Remap>& remaps) override
    {
        applied.push_back(remaps);
        return error;
    }
};
