#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

class QObject;
class QPropertyAnimation;

// The shared spring of the app (response 0.38 s, damping fraction 0.82) and the rule that
// respects the desktop's "reduce motion" setting: with it on, changes are not animated at all.
class Motion {
public:
    static constexpr int durationMs = 600;
    // The spring as an easing curve over durationMs; it overshoots slightly and settles at 1.
    static QEasingCurve caddow();
    // Whether the desktop asks for no animations, as it says now: a change while the app runs
    // counts from the next animation on.
    static bool reduceMotion();
    // Tests override what the desktop says; followDesktop() ends the override.
    static void setReduceMotion(bool reduce);
    static void followDesktop();
    // Moves `property` of `target` to `value`: animated with the spring, or set at once when
    // motion is reduced. Answers the running animation, or null when none was started.
    static QPropertyAnimation* animate(QObject* target, const QByteArray& property, const QVariant& value);
};
