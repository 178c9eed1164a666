#pragma once

#include <functional>
#include <memory>

// Whether the desktop blends windows (a compositing manager runs). Without one, a window's
// translucent parts show black: overlays then cut their shape out of the window instead.
class Compositing {
public:
    virtual ~Compositing() = default;
    // Asked when an overlay is made; a compositor may come and go while the app runs.
    virtual bool active() = 0;
    // Calls `changed` on the main thread when a compositor may have started or stopped, for as
    // long as the handle lives; ask `active()` then. Null where nothing can be watched (the
    // default): callers then decide again only when they next make their windows.
    virtual std::shared_ptr<void> watch(std::function<void()> changed);

    // Answers false.
    static std::shared_ptr<Compositing> unavailable();
};
