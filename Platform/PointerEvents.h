#pragma once

#include <QPointF>
#include <functional>
#include <memory>

// A pointer button going down or up, or the pointer moving, anywhere on the desktop.
struct PointerEvent {
    enum class Kind { press, release, motion };
    Kind kind = Kind::motion;
    // 1 left, 2 middle, 3 right; 0 for motion.
    int button = 0;
    // Global top-left coordinates.
    QPointF position;
};

// Clicks and pointer motion of every application, never the keyboard. Motion is wherever the
// pointer goes, also when a program puts it somewhere (a warp): while motion is watched the
// position is read, many times a second while it changes and twice a second once it has rested,
// and told when it changed. A watch of clicks alone runs nothing while no button changes.
class PointerEvents {
public:
    virtual ~PointerEvents() = default;
    // Reports clicks (and motion when `motion`) on the main thread until the returned handle
    // is dropped. An empty handle when the desktop cannot be watched.
    virtual std::shared_ptr<void> watch(std::function<void(const PointerEvent&)> listener, bool motion) = 0;

    // Watches nothing.
    static std::shared_ptr<PointerEvents> unavailable();
};
