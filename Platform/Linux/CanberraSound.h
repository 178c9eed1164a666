#pragma once

#include "Platform/Sound.h"

struct ca_context;

// The desktop's sound theme through libcanberra. The connection to the sound server is made at
// the first sound, so an app that never plays one opens none.
class CanberraSound : public Sound {
public:
    CanberraSound() = default;
    ~CanberraSound() override;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void play(const QString& eventName) override;

    // The result of the last play request (0 when it was accepted; libcanberra's error code
    // otherwise). Nothing depends on it but tests and the log.
    int lastResult() const { return m_lastResult; }

private:
    ca_context* m_context = nullptr;
    bool m_failed = false;
    int m_lastResult = 0;
};
