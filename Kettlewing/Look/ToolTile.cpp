/*
 * Draws icon tiles in two places: the widget paints the gradient square and its symbol, while
 * shadow and glow, which reach past the widget's edges, are painted by the nearest backdrop above
 * it. One layer object per backdrop filters that widget's paint events and adds the effects after
 * the backdrop's own painting. A tile joins the layer when it is shown or gets a new parent, and
 * asks the backdrop to repaint the old and new areas when its place or colour changes. The static
 * paint functions serve code that draws tiles without a widget.
 */
#include "Kettlewing/Look/ToolTile.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

namespace {
ToolTile::ColorSource& colorSource()
{
    // One source shared by all tiles, null until setColorSource() installs one.
    static ToolTile::ColorSource source = nullptr;
    return source;
}

// A squircle-like continuous corner: a superellipse blend drawn with cubic curves whose
// control points sit further out than a circle's, so the curvature starts gently.
QPainterPath continuousRoundedRect(const QRectF& r, qreal radius)
{
    // At most half the shorter side, so neighbouring corners cannot overlap: a 100 by 40 rectangle
    // asked for 30 gets 20.
    const qreal rad = std::min(radius, std::min(r.width(), r.height()) / 2);
    const qreal k = 0.82; // control distance as a share of the radius; 0.55 would be a circle
    QPainterPath path;
    path.moveTo(r.left() + rad, r.top());
    path.lineTo(r.right() - rad, r.top());
    // For a 100 point square at the origin with radius 26, this corner runs from (74, 0) to (100,
    // 26) with control points (95.32, 0) and (100, 4.68).
    path.cubicTo(r.right() - rad + rad * k, r.top(), r.right(), r.top() + rad - rad * k, r.right(),
                 r.top() + rad);
    path.lineTo(r.right(), r.bottom() - rad);
    path.cubicTo(r.right(), r.bottom() - rad + rad * k, r.right() - rad + rad * k, r.bottom(),
                 r.right() - rad, r.bottom());
    path.lineTo(r.left() + rad, r.bottom());
    path.cubicTo(r.left() + rad - rad * k, r.bottom(), r.left(), r.bottom() - rad + rad * k, r.left(),
                 r.bottom() - rad);
    path.lineTo(r.left(), r.top() + rad);
    path.cubicTo(r.left(), r.top() + rad - rad * k, r.left() + rad - rad * k, r.top(), r.left() + rad,
                 r.top());
    path.closeSubpath();
    return path;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

ToolTile::ToolTile(const QString& symbol, qreal side, bool dim, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_side(side), m_dim(dim)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void ToolTile::setDim(bool dim)
{
    m_dim = dim;
    recolor();
}

QColor ToolTile::color() const
{
    // A colour set on the tile wins, then the source's answer, then brass. Nothing is cached, so
    // recolor() is enough when the source begins to answer differently.
    if (m_color.isValid()) return m_color;
    if (colorSource()) return colorSource()(m_symbol, m_tool, m_group);
    return Theme::brass();
}

void ToolTile::setColor(const QColor& color)
{
    m_color = color;
    recolor();
}

void ToolTile::setColorSource(ColorSource source)
{
    // Tiles on screen are not told; they pick up the new source at their next paint.
    colorSource() = source;
}

void ToolTile::setGroup(const QString& group)
{
    m_group = group;
    recolor();
}

void ToolTile::setTool(std::optional<ToolID> tool)
{
    m_tool = tool;
    recolor();
}

void ToolTile::setGlow(const QColor& color)
{
    if (color == m_glow) return;
    m_glow = color;
    recolor();
}

qreal ToolTile::borderWidth(qreal side)
{
    // A 64 point tile gets an edge of 1.6; from 20 points down it stays at 0.5.
    return std::max(side / 40.0, 0.5);
}

QColor ToolTile::lightened(const QColor& c)
{
    // Moves each component 16 percent of the way to 1: 0.5 becomes 0.58 and 1 stays 1, so the
    // result cannot leave the range.
    auto up = [](float x) { return x + (1.0f - x) * 0.16f; };
    return QColor::fromRgbF(up(c.redF()), up(c.greenF()), up(c.blueF()));
}

QColor ToolTile::darkened(const QColor& c)
{
    return QColor::fromRgbF(c.redF() * 0.86f, c.greenF() * 0.86f, c.blueF() * 0.86f);
}

QSize ToolTile::sizeHint() const
{
    // Rounded up, so that a side of 22.5 gets a 23 point widget and the tile is not cut off.
    const int s = int(std::ceil(m_side));
    return {s, s};
}

void ToolTile::paint(QPainter& p, const QRectF& square, const QColor& c, const QString& symbol, bool dim)
{
    paint(p, square, c, symbol, dim, true);
}

void ToolTile::paint(QPainter& p, const QRectF& square, const QColor& c, const QString& symbol, bool dim,
                     bool shadow)
{
    const qreal s = square.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(square, cornerRadius(s));
    if (dim) {
        p.fillPath(shape, withAlpha(QApplication::palette().color(QPalette::PlaceholderText), 0.35));
    } else {
        if (shadow) paintShadow(p, square, c);
        QLinearGradient fill(square.topLeft(), square.bottomLeft());
        fill.setColorAt(0.0, lightened(c));
        fill.setColorAt(0.5, c);
        fill.setColorAt(1.0, darkened(c));
        p.fillPath(shape, fill);

        const qreal w = borderWidth(s);
        QLinearGradient edge(square.topLeft(), square.bottomLeft());
        edge.setColorAt(0.0, QColor(255, 255, 255, int(0.45 * 255)));
        edge.setColorAt(0.5, QColor(255, 255, 255, int(0.05 * 255)));
        edge.setColorAt(1.0, QColor(0, 0, 0, int(0.12 * 255)));
        // A pen is centred on its path, so the path moves in by half the pen's width to keep the
        // edge inside the square; the radius shrinks by as much, keeping the curves parallel.
        const QRectF inner = square.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.setPen(QPen(QBrush(edge), w));
        p.setBrush(Qt::NoBrush);
        p.drawPath(continuousRoundedRect(inner, cornerRadius(s) - w / 2));
    }
    const qreal glyph = 0.5 * s;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // On a 25 point tile the glyph is 12.5 points: the pixmap is made for 13 and scaled into this
    // rectangle.
    const QRectF glyphRect(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph);
    if (!dim) {
        // The symbol in faint black goes down first and slightly lower, so the white mark covers
        // all but its lower rim.
        const QPixmap shadow =
            Symbols::pixmap(symbol, int(std::ceil(glyph)), QColor(0, 0, 0, int(0.18 * 255)), dpr);
        if (!shadow.isNull()) p.drawPixmap(glyphRect.translated(0, 0.02 * s), shadow, shadow.rect());
    }
    const QPixmap mark = Symbols::pixmap(symbol, int(std::ceil(glyph)), Qt::white, dpr);
    if (!mark.isNull()) p.drawPixmap(glyphRect, mark, mark.rect());
    p.restore();
}

void ToolTile::paintShadow(QPainter& p, const QRectF& square, const QColor& c)
{
    const qreal s = square.width();
    if (!hasShadow(s)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow approximated by a few widening translucent rings, offset downwards.
    const qreal blur = 0.12 * s;
    const QPointF offset(0, 0.06 * s);
    const int rings = 4;
    // The rings are filled shapes lying on each other, so their opacity adds up towards the
    // middle. With a side of 50 the widest reaches 3 points out and the smallest 0.75, each at an
    // alpha of 0.0875.
    for (int i = rings; i >= 1; --i) {
        const qreal grow = blur * i / rings;
        const QRectF r = square.translated(offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
        p.fillPath(continuousRoundedRect(r, cornerRadius(s) + grow / 2), withAlpha(c, 0.35 / rings));
    }
    p.restore();
}

void ToolTile::paintGlow(QPainter& p, const QRectF& square, const QColor& c)
{
    const qreal s = square.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // As the shadow: widening translucent rings, here centred on the tile.
    const int rings = 6;
    // The widest ring reaches 8 points out, the smallest about 1.33. The colour's own alpha is
    // shared among the six, so a fainter colour gives a fainter glow.
    for (int i = rings; i >= 1; --i) {
        const qreal grow = glowReach * i / rings;
        const QRectF r = square.adjusted(-grow, -grow, grow, grow);
        p.fillPath(continuousRoundedRect(r, cornerRadius(s) + grow), withAlpha(c, c.alphaF() / rings));
    }
    p.restore();
}

QRectF ToolTile::shadowBounds(const QRectF& square)
{
    const qreal s = square.width();
    // What the widest shadow ring grows by on each side, plus a point for smoothed edges: a side
    // of 50 gives 4, around a square moved down by 3.
    const qreal reach = 0.06 * s + 1;
    return square.translated(0, 0.06 * s).adjusted(-reach, -reach, reach, reach);
}

// The shadows of the tiles over one backdrop, drawn once the backdrop has painted itself and
// before the widgets on it: the tile widget is only as big as the tile.
class TileShadows : public QObject {
public:
    explicit TileShadows(QWidget* backdrop) : QObject(backdrop), m_backdrop(backdrop)
    {
        setObjectName(QStringLiteral("tileShadows"));
        backdrop->installEventFilter(this);
    }
    static TileShadows* of(QWidget* backdrop)
    {
        // Only direct children are searched, so the layer of a backdrop nested inside this one is
        // not taken for its own.
        if (auto* layer =
                backdrop->findChild<TileShadows*>(QStringLiteral("tileShadows"), Qt::FindDirectChildrenOnly))
            return layer;
        return new TileShadows(backdrop);
    }
    void add(ToolTile* tile)
    {
        if (!m_tiles.contains(tile)) m_tiles << tile;
    }
    void remove(ToolTile* tile) { m_tiles.removeAll(tile); }
    // A tile going away: its shadow goes once the backdrop is at rest, not from inside a
    // deletion, which may be the backdrop's own.
    void erase(const QRect& shadow)
    {
        if (shadow.isEmpty()) return;
        // With the layer as context object, Qt drops the queued call if the layer is destroyed
        // first, so the backdrop pointer is not used too late.
        QMetaObject::invokeMethod(
            this, [this, shadow] { m_backdrop->update(shadow); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // m_painting lets the event sent again below pass through to the backdrop; without it the
        // filter would call itself without end.
        if (watched != m_backdrop || event->type() != QEvent::Paint || m_painting || m_tiles.isEmpty())
            return false;
        // The backdrop's own painting first, then the shadows over it.
        m_painting = true;
        QCoreApplication::sendEvent(m_backdrop, event);
        m_painting = false;
        const QRegion dirty = static_cast<QPaintEvent*>(event)->region();
        QPainter p(m_backdrop);
        for (ToolTile* tile : std::as_const(m_tiles)) {
            // mapTo() needs the backdrop to be an ancestor, so this test has to come before the
            // tile's place is worked out.
            if (!tile->castsShadow() || !tile->isVisible() || !m_backdrop->isAncestorOf(tile)) continue;
            const QRectF square(tile->mapTo(m_backdrop, QPoint(0, 0)), QSizeF(tile->m_side, tile->m_side));
            if (!dirty.intersects(tile->shadowArea())) continue;
            if (tile->m_glow.isValid()) ToolTile::paintGlow(p, square, tile->m_glow);
            ToolTile::paintShadow(p, square, tile->color());
        }
        // The backdrop has already handled this event and must not receive it a second time.
        return true;
    }

private:
    QWidget* m_backdrop;
    QList<ToolTile*> m_tiles;
    bool m_painting = false;
};

ToolTile::~ToolTile()
{
    // Null when the backdrop went first. Otherwise the tile must leave the list now, because the
    // layer holds plain pointers.
    if (m_layer) {
        m_layer->remove(this);
        m_layer->erase(m_shadowAt);
    }
}

void ToolTile::setBackdrop(QWidget* widget)
{
    // attach() reads this mark when a tile is shown or reparented; one set later counts from the
    // next such event.
    widget->setProperty("tileBackdrop", true);
}

bool ToolTile::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        attach();
        break;
    case QEvent::Hide:
        if (m_backdrop) m_backdrop->update(m_shadowAt);
        // Forgotten so that the next show counts as a change and asks for the shadow again.
        m_shadowAt = {};
        break;
    case QEvent::Move:
        followShadow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ToolTile::attach()
{
    QWidget* backdrop = nullptr;
    // The nearest match is wanted: a shadow painted by a widget further up would be covered by
    // this one's background.
    for (QWidget* w = parentWidget(); w && !backdrop; w = w->parentWidget())
        if (w->isWindow() || w->autoFillBackground() || w->property("tileBackdrop").toBool()) backdrop = w;
    if (backdrop != m_backdrop) {
        // The old layer is left before m_backdrop changes, since m_shadowAt is in the old
        // backdrop's coordinates.
        if (m_layer) {
            m_layer->remove(this);
            m_layer->erase(m_shadowAt);
        }
        m_backdrop = backdrop;
        m_layer = backdrop ? TileShadows::of(backdrop) : nullptr;
        m_shadowAt = {};
        if (m_layer) m_layer->add(this);
    }
    followShadow();
}

bool ToolTile::castsShadow() const
{
    return !m_dim && (hasShadow(m_side) || m_glow.isValid());
}

QRect ToolTile::shadowArea() const
{
    // In the backdrop's coordinates, so m_backdrop must be set; followShadow() tests that before
    // calling.
    const QRectF square(mapTo(m_backdrop, QPoint(0, 0)), QSizeF(m_side, m_side));
    QRectF area = shadowBounds(square);
    const qreal glow = glowReach + 1;
    if (m_glow.isValid()) area |= square.adjusted(-glow, -glow, glow, glow);
    return area.toAlignedRect();
}

void ToolTile::followShadow()
{
    if (!m_backdrop || !isVisible() || !castsShadow()) return;
    const QRect at = shadowArea();
    // Ends the cycle with paintEvent(): repainting the backdrop paints the tile again, which comes
    // back here and finds nothing changed.
    if (at == m_shadowAt) return;
    m_backdrop->update(m_shadowAt);
    m_backdrop->update(at);
    m_shadowAt = at;
}

void ToolTile::recolor()
{
    // The old area is cleared even if the tile no longer casts a shadow. Forgetting it makes
    // followShadow() ask again although the place is the same.
    if (m_backdrop) m_backdrop->update(m_shadowAt);
    m_shadowAt = {};
    followShadow();
    update();
}

void ToolTile::paintEvent(QPaintEvent*)
{
    // Moved with something it is in: the backdrop draws the shadow at the new place.
    followShadow();
    QPainter p(this);
    // Without the shadow, which would be clipped at the widget's edge; the backdrop draws it.
    paint(p, QRectF(0, 0, m_side, m_side), color(), m_symbol, m_dim, false);
}
