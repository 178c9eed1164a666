/*
 * Gives overlay views their still, exact pointer positions and the hint's entrance. The first show
 * starts it all: it begins watching the native window, calls cameOnScreen() and then animates the
 * hint. The watcher notes each mouse position before the widget receives its rounded copy, and
 * pointerAt() joins the two again.
 */
#include "Kettlewing/Screen/OverlayView.h"

#include "Kettlewing/Screen/OverlayParts.h"
#include "Kettlewing/Screen/ScreenLook.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>

OverlayView::OverlayView(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent)
    : QWidget(parent), m_shot(std::move(shot)), m_overlay(&overlay), m_tools(tools),
      m_hintShown(ScreenLook::reduceMotion() ? 1.0 : 0.0)
{
    // Qt no longer clears the background, so a subclass has to paint its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button held.
    setMouseTracking(true);
    resize(m_shot.size.toSize());
}

// Cuts toward zero: 10.5 at scale 1.5 is 15.75, so pixel 15, and -0.4 still gives 0. The value is
// limited before the cast because converting a double beyond int's range is undefined; infinity
// and NaN give 0.
QPoint OverlayView::pixelAt(QPointF point, double scale)
{
    // Far beyond any still, every read clamps to the same edge pixel anyway.
    constexpr double reach = 1 << 24;
    auto px = [&](double v) {
        const double p = std::trunc(v * scale);
        return std::isfinite(p) ? int(std::clamp(p, -reach, reach)) : 0;
    };
    return QPoint(px(point.x()), px(point.y()));
}

QPointF OverlayView::pointerAt(const QMouseEvent* event) const
{
    if (m_pointerInWindow) {
        // The stored position is relative to the window, so the view's offset in it is taken off.
        // With 100.6 stored, an event at 101 yields 100.6, while one at 300 is a different event
        // and keeps its own position.
        const QPointF exact = *m_pointerInWindow - QPointF(mapTo(window(), QPoint(0, 0)));
        // The same event, rounded on its way to the widget.
        if (std::abs(exact.x() - event->position().x()) <= 1 &&
            std::abs(exact.y() - event->position().y()) <= 1)
            return exact;
    }
    return event->position();
}

bool OverlayView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (watched == window()->windowHandle())
            m_pointerInWindow = static_cast<const QMouseEvent*>(event)->position();
        break;
    default:
        break;
    }
    // The filter only listens; the event goes on to the window.
    return QWidget::eventFilter(watched, event);
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown again, but the setup below must run once.
    if (m_onScreen) return;
    m_onScreen = true;
    if (QWindow* handle = window()->windowHandle()) handle->installEventFilter(this);
    cameOnScreen();
    if (m_hintShown >= 1.0) return;
    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(350);
    QEasingCurve spring(QEasingCurve::OutBack);
    // Carries m_hintShown briefly past 1 before it settles.
    spring.setOvershoot(0.8);
    m_entrance->setEasingCurve(spring);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hintShown = v.toDouble();
        // Only the band the hint moves in: the rest of the screen stays as first painted.
        update(0, 0, width(), int(OverlayHint::top) + 64);
    });
    // With the animation as context, the delayed start is dropped if the view is destroyed first.
    QTimer::singleShot(50, m_entrance, [a = m_entrance] { a->start(); });
}
