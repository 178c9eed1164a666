/*
 * Keeps the content of a vertical scroll area at the height it needs for the width shown, and
 * steers the mouse wheel to the page. Viewport resizes and layout requests of the content queue a
 * new height calculation; showing the area runs it at once. One filter on the application, shared
 * by the columns, handles the wheel over sliders, spin boxes and drop-downs inside scroll areas.
 */
#include "Kettlewing/Look/ScrollColumn.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>

namespace {
// A scroll bar is itself a QAbstractSlider, so it must be ruled out before the other tests.
bool takesTheWheel(const QObject* o)
{
    // A scroll bar is how the page itself scrolls.
    if (qobject_cast<const QScrollBar*>(o)) return false;
    return qobject_cast<const QAbstractSlider*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

// Finds the nearest scroll area around the widget. The search stops at the window, so a popup is
// not tied to the page behind it.
QScrollArea* scrollingPage(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees events of all kinds, so the cheap type test
        // comes first.
        if (event->type() != QEvent::Show && event->type() != QEvent::Wheel) return false;
        if (!watched->isWidgetType() || !takesTheWheel(watched)) return false;
        auto* w = static_cast<QWidget*>(watched);
        QScrollArea* page = scrollingPage(w);
        if (!page) return false;
        if (event->type() == QEvent::Show) {
            // The wheel would give it focus before it reaches it.
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (w->hasFocus()) return false;
        // The page scrolls instead.
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = page->viewport();
        // An event's position is relative to the widget that gets it, so it is worked out anew for
        // the viewport.
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                           wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                           wheel->source());
        // The new event passes this filter too, but a viewport is none of the inputs looked for,
        // so it goes through. The original is swallowed, or the input would change its value as
        // well.
        QCoreApplication::sendEvent(viewport, &passed);
        return true;
    }
};
} // namespace

ScrollColumn::ScrollColumn(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->installEventFilter(this);
    keepWheelForScrolling();
}

// The call is queued, so the height is set after the resize or layout under way, not in the middle
// of it.
bool ScrollColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A new width, or content that changed, may need another height.
    if ((watched == viewport() && event->type() == QEvent::Resize) ||
        (watched == widget() && event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(this, &ScrollColumn::fitHeight, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

void ScrollColumn::fitHeight()
{
    // The area grows its content to the content's minimum height only; the content gets the
    // height it asks for at the width it is shown at, so wrapped texts are never squeezed.
    QWidget* content = widget();
    if (!content) return;
    // The filter moves along when the content widget is replaced; the pointer is null if the old
    // one was deleted.
    if (m_watching != content) {
        if (m_watching) m_watching->removeEventFilter(this);
        content->installEventFilter(this);
        m_watching = content;
    }
    const int width = viewport()->width();
    int height = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
    if (height < 0) height = content->sizeHint().height();
    height = std::max(height, content->minimumSizeHint().height());
    // A new minimum may bring another layout request; an unchanged height ends that round.
    if (content->minimumHeight() != height) content->setMinimumHeight(height);
}

void ScrollColumn::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    fitHeight();
}

// With a bar of 14, no frame and no margins, content 300 wide asks for 314. The bar counts even
// while it is hidden.
int ScrollColumn::sideRoom() const
{
    const int bar =
        verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : verticalScrollBar()->sizeHint().width();
    const QMargins m = viewportMargins();
    return bar + 2 * frameWidth() + m.left() + m.right();
}

QSize ScrollColumn::minimumSizeHint() const
{
    QSize s = QScrollArea::minimumSizeHint();
    if (const QWidget* content = widget())
        s.setWidth(std::max(s.width(), content->minimumSizeHint().width() + sideRoom()));
    return s;
}

QSize ScrollColumn::sizeHint() const
{
    QSize s = QScrollArea::sizeHint();
    if (const QWidget* content = widget())
        s.setWidth(std::max(s.width(), content->sizeHint().width() + sideRoom()));
    return s;
}

void ScrollColumn::keepWheelForScrolling()
{
    static QPointer<WheelGuard> guard;
    // The guard dies with the application object, and a later call can then make a new one.
    if (guard || !qApp) return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}
