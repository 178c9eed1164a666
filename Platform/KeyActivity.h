#pragma once

#include <memory>
#include <optional>

// When a key last went down, in any app: the time only, never which key.
class KeyActivity {
public:
    virtual ~KeyActivity() = default;
    // Notices key-downs until the returned handle is dropped. An empty handle when the desktop
    // can't be watched. Main thread.
    virtual std::shared_ptr<void> watch() = 0;
    // Seconds since a key last went down while watched; none when none did, or nothing is
    // watched. Main thread.
    virtual std::optional<double> secondsSinceKeyDown() = 0;

    // Notices nothing.
    static std::shared_ptr<KeyActivity> unavailable();
};
