#pragma once

#include <functional>
#include <memory>

// Whether a tray host (a system tray, a notification area) runs and can show the app's icon.
// One may start after the app (a login race), or stop and start again while it runs.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Asked when the app decides where its panel opens.
    virtual bool present() = 0;
    // Calls `changed` on the main thread when a tray host may have started or stopped, for as
    // long as the handle lives; ask `present()` then. Null where nothing can be watched.
    virtual std::shared_ptr<void> watch(std::function<void()> changed);

    // Answers false and watches nothing.
    static std::shared_ptr<TrayHost> unavailable();
};
