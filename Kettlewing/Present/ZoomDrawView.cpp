#include "Kettlewing/Present/ZoomDrawView.h"

#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayParts.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTimer>

namespace {
constexpr double hintSize = 11;
constexpr double hintPadding = 14;

// The key as a character without modifiers, lower-cased; none for keys without one.
std::optional<QChar> character(const QKeyEvent* event)
{
    const int k = event->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return QChar(u'a' + (k - Qt::Key_A));
    if (k == Qt::Key_Plus) return QChar(u'+');
    if (k == Qt::Key_Equal) return QChar(u'=');
    if (k == Qt::Key_Minus) return QChar(u'-');
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) return text.at(0).toLower();
    return std::nullopt;
}

double arrowSize(double width)
{
    return std::max(4 * width, 14.0);
}
} // namespace

ZoomDrawView::ZoomDrawView(Shot shot, Overlay* overlay, double zoom, bool frozen, QWidget* parent)
    : QWidget(parent), m_shot(std::move(shot)), m_overlay(overlay), m_still(m_shot.image), m_zoom(zoom),
      m_frozen(frozen)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

QString ZoomDrawView::hint()
{
    return QStringLiteral("R G B Y O P colour · H highlighter · Shift line · ⌥ arrow · ⌃ box · Z undo · E "
                          "erase · W/K board · Esc done");
}

QRectF ZoomDrawView::source() const
{
    return ZoomMath::source(m_shot.size, m_pointer, m_zoom);
}

void ZoomDrawView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pointer = QPointF(QCursor::pos() - m_shot.frame.topLeft());
    if (m_overlay) {
        // With several displays every view installs the same handler: the keys act on the
        // view under the pointer, not on whichever view appeared last.
        QPointer<Overlay> overlay = m_overlay;
        m_overlay->setKeyHandler([overlay](QKeyEvent* e) {
            if (!overlay) return false;
            auto* view = qobject_cast<ZoomDrawView*>(overlay->contentUnderPointer());
            return view && view->key(e);
        });
    }
    update();
}

void ZoomDrawView::stepZoom(bool up)
{
    if (m_frozen) return;
    m_zoom = ZoomMath::step(m_zoom, up);
    update();
}

void ZoomDrawView::freeze()
{
    m_frozen = true;
}

bool ZoomDrawView::key(QKeyEvent* event)
{
    const std::optional<QChar> ch = character(event);
    const bool command = event->modifiers() & (Qt::MetaModifier | Qt::ControlModifier);
    if (ch) {
        const QChar c = *ch;
        if ((command && c == u'z') || c == u'z') {
            m_drawing.undo();
            update();
            return true;
        }
        if (c == u'+' || c == u'=') {
            stepZoom(true);
            return true;
        }
        if (c == u'-') {
            stepZoom(false);
            return true;
        }
        if (c == u'e') {
            m_drawing.clear();
            update();
            return true;
        }
        if (c == u'h') {
            m_highlighter = !m_highlighter;
            return true;
        }
        if (c == u'w' || c == u'k') {
            const QColor colour = c == u'w' ? QColor(Qt::white) : QColor(Qt::black);
            m_board = m_board == colour ? std::nullopt : std::optional<QColor>(colour);
            freeze();
            update();
            return true;
        }
        const auto named = DrawColors::keys().find(c);
        if (named != DrawColors::keys().end()) {
            m_drawing.color = named->second;
            m_highlighter = false;
            freeze();
            update();
            return true;
        }
    }
    if (event->key() == Qt::Key_Up) {
        stepZoom(true);
        return true;
    }
    if (event->key() == Qt::Key_Down) {
        stepZoom(false);
        return true;
    }
    return false;
}

void ZoomDrawView::scroll(double delta)
{
    if (m_frozen || std::abs(delta) <= 2) return;
    stepZoom(delta > 0);
}

void ZoomDrawView::hover(QPointF at)
{
    if (m_frozen || at == m_pointer) return;
    const QRectF before = source();
    m_pointer = at;
    // Pinned against an edge the picture does not move: nothing to paint.
    if (source() != before) update();
}

void ZoomDrawView::wheelEvent(QWheelEvent* event)
{
    // A trackpad reports points; a wheel notch (120 eighths of a degree) counts as 15.
    const double delta =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 8.0;
    scroll(delta);
    event->accept();
}

QRectF ZoomDrawView::reach(const Stroke& stroke)
{
    if (stroke.points.isEmpty()) return {};
    // Qt takes a rectangle without size for none: a union of one per point keeps the last alone.
    const QRectF r = QPolygonF(stroke.points).boundingRect();
    const double margin =
        (stroke.kind == Stroke::Kind::arrow ? arrowSize(stroke.width) : 0) + stroke.width / 2 + 2;
    return r.adjusted(-margin, -margin, margin, margin);
}

QRectF ZoomDrawView::lastStep(const Stroke& stroke)
{
    const qsizetype n = stroke.points.size();
    if (n < 2) return reach(stroke);
    const double margin = stroke.width / 2 + 2;
    return QRectF(stroke.points[n - 2], stroke.points[n - 1])
        .normalized()
        .adjusted(-margin, -margin, margin, margin);
}

void ZoomDrawView::dragTo(QPointF at, Qt::KeyboardModifiers modifiers)
{
    const bool starting = !m_drawing.current;
    if (starting)
        m_drawing.begin(at, modifiers & Qt::ShiftModifier,
                        modifiers & (Qt::MetaModifier | Qt::ControlModifier), modifiers & Qt::AltModifier,
                        m_highlighter);
    const Stroke& stroke = *m_drawing.current;
    const bool freehand = stroke.kind == Stroke::Kind::pen || stroke.kind == Stroke::Kind::highlighter;
    // A freehand stroke only grows at its end: what it drew before is on screen already, so a
    // long one costs no more a step than a short one. A shape changes whole: what it covered
    // and what it covers now.
    if (freehand && !starting) {
        const qsizetype had = stroke.points.size();
        m_drawing.move(at);
        if (stroke.points.size() > had) update(lastStep(stroke).toAlignedRect());
        return;
    }
    const QRectF before = starting ? QRectF() : reach(stroke);
    m_drawing.move(at);
    update(before.united(reach(stroke)).toAlignedRect());
}

void ZoomDrawView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (!m_frozen) {
        freeze();
        // The hint comes in with the first press.
        update();
    }
    dragTo(event->position(), event->modifiers());
}

void ZoomDrawView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        dragTo(event->position(), event->modifiers());
        return;
    }
    hover(event->position());
}

void ZoomDrawView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_drawing.current) return;
    const QRectF area = reach(*m_drawing.current);
    m_drawing.end();
    update(area.toAlignedRect());
}

void ZoomDrawView::drawStroke(QPainter& painter, const Stroke& stroke)
{
    if (stroke.points.isEmpty()) return;
    const auto rgb = DrawColors::rgb().find(stroke.color);
    if (rgb == DrawColors::rgb().end()) return;
    QColor colour =
        QColor::fromRgbF(float(rgb->second.red), float(rgb->second.green), float(rgb->second.blue));
    colour.setAlphaF(stroke.kind == Stroke::Kind::highlighter ? 0.35f : 1.0f);
    QPen pen(colour, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    const QPointF first = stroke.points.first();
    const QPointF last = stroke.points.last();
    QPainterPath path;
    switch (stroke.kind) {
    case Stroke::Kind::line:
        path.moveTo(first);
        path.lineTo(last);
        break;
    case Stroke::Kind::arrow: {
        path.moveTo(first);
        path.lineTo(last);
        const auto [a, b] = Drawing::arrowHead(first, last, arrowSize(stroke.width));
        path.moveTo(a);
        path.lineTo(last);
        path.lineTo(b);
        break;
    }
    case Stroke::Kind::box:
        path.addRect(QRectF(first, last).normalized());
        break;
    case Stroke::Kind::pen:
    case Stroke::Kind::highlighter:
        if (stroke.points.size() == 1) {
            // A dot as wide as the pen: a disc of that diameter, filled (stroked with the pen it
            // would be twice as wide, past what the stroke is repainted by).
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            path.addEllipse(first, stroke.width / 2, stroke.width / 2);
        } else {
            path.moveTo(first);
            for (qsizetype i = 1; i < stroke.points.size(); ++i)
                path.lineTo(stroke.points[i]);
        }
        break;
    }
    painter.drawPath(path);
}

void ZoomDrawView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    if (m_board) {
        p.fillRect(event->rect(), *m_board);
    } else {
        // Only the source rectangle of the still is scaled, and only into the dirty area.
        const QRectF src = source();
        const QRectF pixels(src.x() * m_shot.scale, src.y() * m_shot.scale, src.width() * m_shot.scale,
                            src.height() * m_shot.scale);
        p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom <= 2);
        p.drawImage(QRectF(QPointF(0, 0), m_shot.size), m_still, pixels);
        if (m_shot.size.width() < width() || m_shot.size.height() < height())
            p.fillRect(QRectF(QPointF(m_shot.size.width(), 0), QSizeF(width(), height())), Qt::black);
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (const Stroke& stroke : m_drawing.strokes)
        if (reach(stroke).intersects(event->rect())) drawStroke(p, stroke);
    if (m_drawing.current) drawStroke(p, *m_drawing.current);
    if (m_still.format() != QImage::Format_RGB32 && !m_converting) {
        // The first frame comes straight from the still; the copy that later frames paint
        // faster from is made once it is on screen.
        m_converting = true;
        QTimer::singleShot(0, this, [this] { m_still = m_shot.image.convertToFormat(QImage::Format_RGB32); });
    }
    if (m_frozen) {
        const QSizeF size = HintCapsule::size(hint(), hintSize);
        const QPointF at((width() - size.width()) / 2, height() - hintPadding - size.height());
        if (QRectF(at, size).intersects(event->rect())) HintCapsule::paint(p, at, hint(), hintSize, 1);
    }
}
