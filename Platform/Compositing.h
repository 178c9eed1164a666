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
    // True where the app's windows reach the screen through a compositor of another window
    // system (Xwayland in a Wayland session): it blends them though no X compositing manager
    // says so, gives the keyboard only to a window it manages, and passes no click through a
    // window to one beneath it, whatever the window's input shape. False by default.
    virtual bool nested() const { return false; }

    // Answers false.
    static std::shared_ptr<Compositing> unavailable();
};
