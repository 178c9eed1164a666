#pragma once

#include "KettlewingKit/Feedback/FeedbackConfig.h"

#include <memory>

// The facts a feedback report's system block is made of, read afresh on every call.
class SystemSnapshot {
public:
    virtual ~SystemSnapshot() = default;
    virtual SystemFacts facts() const = 0;

    // Nothing known: empty texts, no memory, no languages.
    static std::shared_ptr<SystemSnapshot> unavailable();
};
