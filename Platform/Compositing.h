#pragma once

#include <memory>

// Whether the desktop blends windows (a compositing manager runs). Without one, a window's
// translucent parts show black: overlays then cut their shape out of the window instead.
class Compositing {
public:
    virtual ~Compositing() = default;
    // Asked when an overlay is made; a compositor may come and go while the app runs.
    virtual bool active() = 0;

    // Answers false.
    static std::shared_ptr<Compositing> unavailable();
};
