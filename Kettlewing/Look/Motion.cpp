/*
 * Animates a property along a shared spring curve, or sets it at once when motion is reduced. A
 * choice made with setReduceMotion() outranks the desktop's until followDesktop() clears it.
 */
#include "Kettlewing/Look/Motion.h"

#include "Platform/Appearance.h"
#include "Platform/Platform.h"

#include <QPropertyAnimation>
#include <cmath>
#include <optional>

namespace {
std::optional<bool>& reduceOverride()
{
    static std::optional<bool> value;
    return value;
}

// The path of an underdamped spring from 0 towards 1, passing it slightly before settling. The
// damping must stay below 1, or omegaD is no longer a positive number to divide by.
qreal spring(qreal t)
{
    // The decay only approaches 1, so the end is set exactly.
    if (t >= 1.0) return 1.0;
    constexpr double response = 0.38;
    constexpr double damping = 0.82;
    const double omega = 2.0 * M_PI / response;
    const double omegaD = omega * std::sqrt(1.0 - damping * damping);
    const double tau = t * Motion::durationMs / 1000.0;
    const double decay = std::exp(-damping * omega * tau);
    return 1.0 - decay * (std::cos(omegaD * tau) + damping * omega / omegaD * std::sin(omegaD * tau));
}
} // namespace

QEasingCurve Motion::caddow()
{
    QEasingCurve curve;
    curve.setCustomType(spring);
    return curve;
}

bool Motion::reduceMotion()
{
    if (reduceOverride()) return *reduceOverride();
    // Asked anew each time, so a change on the desktop counts from the next animation on; the
    // answer is a small file's read and animations start only on the user's actions.
    return Platform::get<Appearance>().reduceMotion();
}

void Motion::setReduceMotion(bool reduce)
{
    reduceOverride() = reduce;
}

void Motion::followDesktop()
{
    reduceOverride().reset();
}

QPropertyAnimation* Motion::animate(QObject* target, const QByteArray& property, const QVariant& value)
{
    if (!target) return nullptr;
    if (reduceMotion()) {
        target->setProperty(property.constData(), value);
        return nullptr;
    }
    // No start value is set, so it runs from the property's current value. It deletes itself on
    // stopping, so callers mustn't keep the returned pointer beyond that.
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setDuration(durationMs);
    animation->setEasingCurve(caddow());
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}
