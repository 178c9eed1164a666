#pragma once

#include <QString>
#include <memory>

// Short event sounds from the desktop's sound theme ("complete" when a break is over, a
// guest's hello). Fire and forget: playing never blocks, and a session without a sound device,
// a sound server or the theme plays nothing and reports nothing. Main thread.
class Sound {
public:
    virtual ~Sound() = default;

    // Plays the theme's sound for the freedesktop event name (for example "complete") once.
    virtual void play(const QString& eventName) = 0;

    // Plays nothing.
    static std::shared_ptr<Sound> unavailable();
};
