/*
 * Paints strokes, stamps and the laser pointer with a caller's QPainter, and works out the
 * rectangle a stroke or stamp can touch. A stamp is turned into a look, and the look's kind picks
 * a helper that draws around (0, 0), since `stamp` has already moved and turned the painter.
 * Symbols take a longer way: SVG rendered at device resolution, a blurred shadow put beneath, and
 * the result kept in a cache behind a mutex. The reach functions repeat the geometry of the
 * drawing ones, so a size or margin changed on one side has to be changed on the other.
 */
#include "Kettlewing/Stage/StageDraw.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Present/Drawing.h"

#include <QCache>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace {
// Blur and drop are in points and are scaled to device pixels where the shadow is made.
// `stampReach` reckons its margin from the same two.
constexpr double shadowOpacity = 0.35, shadowBlur = 3, shadowDrop = 1;

// How many device pixels a point covers under the painter's present transform.
double pixelScale(const QPainter& p)
{
    // The root of the determinant gives the scale whatever the rotation: doubled both ways and
    // turned by 30°, the determinant is 4 and the scale 2. On a device with ratio 1.5 that makes 3
    // pixels a point.
    const double scale = std::sqrt(std::abs(p.transform().determinant()));
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // A transform that flattens everything has determinant 0; the floor keeps the scale above
    // zero.
    return std::max(0.01, scale * dpr);
}

// A box blur of the alpha channel, three passes, close to a Gaussian of `radius`.
void blurAlpha(QImage& image, int radius)
{
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    // Holds the line's old alphas, because the pixels are overwritten while the sliding window
    // still has to subtract their former values. The longer side's length serves both directions.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 1; horizontal >= 0; --horizontal) {
            const int lines = horizontal ? h : w, length = horizontal ? w : h;
            for (int l = 0; l < lines; ++l) {
                // Finds pixel i of the current row or column, so one loop does both directions. It
                // reads pixels as QRgb, so the image has to have 32 bits a pixel.
                auto at = [&](int i) -> QRgb& {
                    return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
                };
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = qAlpha(at(i));
                int sum = 0;
                // The window around pixel 0. Whatever lies outside the line counts as transparent,
                // here and in the slide below.
                for (int i = -radius; i <= radius; ++i)
                    sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
                for (int i = 0; i < length; ++i) {
                    // The divisor stays the full window even at the ends, so the blur fades out
                    // there. With radius 1, alphas 0, 255, 0 have the sum 255 at each position and
                    // become 85, 85, 85.
                    const int a = sum / (2 * radius + 1);
                    at(i) = qRgba(0, 0, 0, a);
                    // Moves the window on by one pixel: one value leaves, one enters, so the cost
                    // of a line doesn't grow with the radius.
                    const int out = i - radius, in = i + radius + 1;
                    if (out >= 0) sum -= line[size_t(out)];
                    if (in < length) sum += line[size_t(in)];
                }
            }
        }
    }
}

// A symbol filled with one colour, with its drop shadow, as a picture `side` device pixels square
// plus room for the shadow. Kept, since the overlays redraw every mark on every change.
QImage symbolPicture(const QString& name, QSize size, QColor color, double pixelsPerPoint)
{
    static QMutex mutex;
    // The limit is in bytes, 64 MiB, because each picture is inserted with its byte size as its
    // cost.
    static QCache<QString, QImage> cache(64LL * 1024 * 1024);
    // The key names everything the picture depends on. The colour goes in with its alpha, and the
    // scale stands apart from the size because the shadow's width follows it.
    const QString key = name + QLatin1Char('/') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('/') +
                        QString::number(color.rgba(), 16) + QLatin1Char('/') +
                        QString::number(pixelsPerPoint);
    {
        // Locked for the lookup alone, so a slow rendering doesn't hold up other threads. Two
        // threads may then render the same picture, and the later insert replaces the earlier. The
        // hit is copied under the lock, since an eviction could delete it afterwards.
        QMutexLocker lock(&mutex);
        if (const QImage* hit = cache.object(key)) return *hit;
    }
    const QString path = Symbols::resourcePath(name);
    QFile file(path);
    // A null picture tells `drawSymbol` to draw nothing. The failure isn't cached, so the next
    // call tries again.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    // Gives the SVG its colour as #rrggbb. The alpha isn't in that name and comes in as the
    // painter's opacity below.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Room on each side for blur and drop: 3 × 4 + 2 = 14 pixels at 1 pixel a point, 26 at 2.
    const int pad = int(std::ceil(3 * (shadowBlur + shadowDrop) * pixelsPerPoint)) + 2;
    QImage glyph(size.width() + 2 * pad, size.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter p(&glyph);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(color.alphaF());
        renderer.render(&p, QRectF(QPointF(pad, pad), size));
    }
    // A copy, because blurring also turns the colours black and the glyph has to stay as it is.
    QImage shadow = glyph.convertToFormat(QImage::Format_ARGB32);
    // Three box passes of this radius come close to a Gaussian as wide as the shadow's radius.
    blurAlpha(shadow, std::max(1, int(std::lround(0.6 * shadowBlur * pixelsPerPoint))));
    QImage out(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setOpacity(shadowOpacity);
        // The shadow goes down first, the sharp glyph over it. The drop is part of the picture, so
        // on a turned stamp the shadow turns too.
        p.drawImage(QPointF(0, shadowDrop * pixelsPerPoint), shadow);
        p.setOpacity(1);
        p.drawImage(0, 0, glyph);
    }
    QMutexLocker lock(&mutex);
    // The cache owns the pointer and may delete it at once if it's larger than the limit, so the
    // function returns `out` and doesn't touch the pointer again.
    cache.insert(key, new QImage(out), qsizetype(out.sizeInBytes()));
    return out;
}

// Remembers the size by name, an empty one for a name without a path included. The lock is held
// while loading, so two threads don't load the same symbol twice.
QSizeF symbolNaturalSize(const QString& name)
{
    static QMutex mutex;
    static QHash<QString, QSizeF> sizes;
    QMutexLocker lock(&mutex);
    const auto it = sizes.constFind(name);
    if (it != sizes.constEnd()) return *it;
    const QString path = Symbols::resourcePath(name);
    const QSizeF size = path.isEmpty() ? QSizeF() : QSizeF(QSvgRenderer(path).defaultSize());
    sizes.insert(name, size);
    return size;
}

// Fits the symbol into s × s with its proportions kept. A 20 × 10 symbol at s = 40 has k = 2 and
// the rectangle (-20, -10, 40, 20). At 2 pixels a point that's 80 × 40 pixels, 132 × 92 with the
// margin, placed at (-33, -23) and 66 × 46 points big.
void drawSymbol(QPainter& p, const QString& name, double s, const QColor& color)
{
    QSizeF natural = symbolNaturalSize(name);
    if (natural.isEmpty()) natural = QSizeF(1, 1);
    const double w = natural.width(), h = natural.height();
    const double k = (w > 0 && h > 0) ? std::min(s / w, s / h) : 1;
    const QRectF rect(-w * k / 2, -h * k / 2, w * k, h * k);
    const double scale = pixelScale(p);
    // At least one pixel each way, as the sizes are divided by below.
    const QSize px(std::max(1, int(std::lround(rect.width() * scale))),
                   std::max(1, int(std::lround(rect.height() * scale))));
    const QImage picture = symbolPicture(name, px, color, scale);
    if (picture.isNull()) return;
    // The picture holds the symbol with the shadow's margin around it.
    const double padX = (picture.width() - px.width()) / 2.0, padY = (picture.height() - px.height()) / 2.0;
    // Points per picture pixel, taken from the rounded size, so the symbol itself fills `rect`
    // exactly and the margin falls outside it.
    const double unitX = rect.width() / px.width(), unitY = rect.height() / px.height();
    const QRectF placed(rect.left() - padX * unitX, rect.top() - padY * unitY, picture.width() * unitX,
                        picture.height() * unitY);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(placed, picture);
}

QFont wordFont(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(std::max(1.0, pointSize));
    font.setWeight(QFont::Black);
    return font;
}

// The pixel size set last replaces the point size from `wordFont`; s = 100 gives 36. `drawWord`
// and `stampReach` both measure with this font, so they agree on the badge.
QFont wordStampFont(double s)
{
    QFont font = wordFont(0.36 * s);
    // Point sizes are read at 72 per inch here: one point of text is one point of screen.
    font.setPixelSize(std::max(1, int(std::lround(0.36 * s))));
    return font;
}

// Without a wrapping flag the 2000-wide box doesn't break a long text; it only gives the alignment
// something to centre in.
QSizeF wordTextSize(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 2000, 2000), Qt::AlignCenter, text).size();
}

// The word's badge around the stamp's centre, for text `t` big.
QRectF wordBadge(QSizeF t, double s)
{
    // Margins of 0.18 s at the sides and 0.1 s above and below. With s = 100, a text of 80 × 40
    // gets the badge (-58, -30, 116, 60).
    return QRectF(-t.width() / 2 - 0.18 * s, -t.height() / 2 - 0.1 * s, t.width() + 0.36 * s,
                  t.height() + 0.2 * s);
}

double wordPenWidth(double s)
{
    return std::max(2.0, 0.05 * s);
}

void drawWord(QPainter& p, const QString& text, double s, const QColor& color)
{
    const QFont font = wordStampFont(s);
    p.setFont(font);
    const QSizeF t = wordTextSize(font, text);
    const QRectF badge = wordBadge(t, s);
    QPainterPath path;
    path.addRoundedRect(badge, 0.16 * s, 0.16 * s);
    p.fillPath(path, QColor(255, 255, 255, int(std::lround(0.85 * 255))));
    p.setPen(QPen(color, wordPenWidth(s)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(color);
    p.drawText(QRectF(-t.width() / 2, -t.height() / 2, t.width(), t.height()), Qt::AlignCenter, text);
}

// The height is s and the width follows the proportions, so a wide picture reaches beyond s × s:
// 200 × 100 pixels at s = 50 fill (-50, -25, 100, 50).
void drawPicture(QPainter& p, const QImage& image, bool tint, double s, const QColor& color)
{
    const double a = image.height() > 0 ? double(image.width()) / image.height() : 1;
    const QRectF rect(-a * s / 2, -s / 2, a * s, s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!tint) {
        p.drawImage(rect, image);
        return;
    }
    QImage shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter fill(&shape);
        // Keeps the picture's alpha and replaces its colours, so an opaque picture becomes a plain
        // rectangle of `color`. The fill is done on a copy, which leaves the look's own image
        // alone.
        fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
        fill.fillRect(shape.rect(), color);
    }
    p.drawImage(rect, shape);
}

void drawMissing(QPainter& p, double s, const QColor& color)
{
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.5);
    p.setPen(QPen(faint, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), s / 4, s / 4);
}
} // namespace

namespace StageDraw {
QColor color(const StageColor& c, double opacity)
{
    const StageColor::RGBA v = c.rgba();
    // The product is clamped because QColor refuses an alpha outside 0 to 1.
    return QColor::fromRgbF(float(v.red), float(v.green), float(v.blue),
                            float(std::clamp(v.alpha * opacity, 0.0, 1.0)));
}

// Pen and highlighter follow all the points; line, arrow and box use just the first and last. The
// whole stroke is one path painted once, so a translucent stroke doesn't darken where it crosses
// itself.
void ink(QPainter& painter, const InkStroke& stroke, QPointF origin)
{
    if (stroke.points.isEmpty()) return;
    QList<QPointF> pts;
    pts.reserve(stroke.points.size());
    for (const QPointF& pt : stroke.points)
        pts.append(pt - origin);
    const bool highlighter = stroke.kind == InkStroke::Kind::highlighter;
    QPen pen(color(stroke.color, stroke.drawnAlpha()), stroke.drawnWidth(), Qt::SolidLine,
             highlighter ? Qt::FlatCap : Qt::RoundCap, Qt::RoundJoin);
    QPainterPath path;
    const QPointF first = pts.first(), last = pts.last();
    switch (stroke.kind) {
    case InkStroke::Kind::pen:
    case InkStroke::Kind::highlighter:
        path.moveTo(first);
        // A single tap has no length to stroke; a tenth of a point gives the caps something to sit
        // on.
        if (pts.size() == 1) path.lineTo(first + QPointF(0.1, 0));
        for (qsizetype i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i]);
        break;
    case InkStroke::Kind::line:
        path.moveTo(first);
        path.lineTo(last);
        break;
    case InkStroke::Kind::arrow: {
        path.moveTo(first);
        path.lineTo(last);
        // The head's size goes by `width`, not `drawnWidth()`: a width of 4 gives 20. `inkReach`
        // adds the same amount.
        const auto [left, right] = Drawing::arrowHead(first, last, 2 * stroke.width + 12);
        path.moveTo(left);
        path.lineTo(last);
        path.lineTo(right);
        break;
    }
    case InkStroke::Kind::box:
        // The last point may lie above or left of the first, which would give a negative size
        // without `normalized`.
        path.addRoundedRect(QRectF(first, last).normalized(), 6, 6);
        break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void stamp(QPainter& painter, const StampMark& mark, QPointF origin, StampLibrary& library)
{
    stamp(painter, mark, origin, library.look(mark.stampID));
}

void stamp(QPainter& painter, const StampMark& mark, QPointF origin, const StampLibrary::Look& look)
{
    const double s = mark.size;
    const QColor c = color(mark.color);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Move first, then turn: the stamp's centre becomes (0, 0) and the rotation goes around it.
    // The other order would swing the stamp around the origin.
    painter.translate(mark.center - origin);
    painter.rotate(mark.angle);
    switch (look.kind) {
    case StampLibrary::Look::Kind::symbol:
        drawSymbol(painter, look.text, s, c);
        break;
    case StampLibrary::Look::Kind::word:
        drawWord(painter, look.text, s, c);
        break;
    case StampLibrary::Look::Kind::picture:
        drawPicture(painter, look.image, look.tint, s, c);
        break;
    case StampLibrary::Look::Kind::missing:
        drawMissing(painter, s, c);
        break;
    }
    painter.restore();
}

// Points (10, 20) and (30, 5) with a drawn width of 4 grow by 4 on each side, giving (6, 1, 28,
// 23).
QRectF inkReach(const InkStroke& stroke)
{
    if (stroke.points.isEmpty()) return {};
    QPointF low = stroke.points.first(), high = low;
    for (const QPointF& p : stroke.points) {
        low = QPointF(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
        high = QPointF(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
    }
    // Round joins and caps reach half the pen's width past the path, flat caps less; the
    // arrow's head, drawn in `ink`, ends up to its size from the tip; two pixels for the
    // antialiased edge.
    double grow = stroke.drawnWidth() / 2 + 2;
    if (stroke.kind == InkStroke::Kind::arrow) grow += 2 * stroke.width + 12;
    return QRectF(low, high).adjusted(-grow, -grow, grow, grow);
}

// Builds the stamp's box around (0, 0) as the draw helpers do, then moves and turns it as `stamp`
// does. No origin is taken off, since the result is in global points.
QRectF stampReach(const StampMark& mark, const StampLibrary::Look& look, double pixelsPerPoint)
{
    const double s = mark.size;
    // One device pixel in points, with the same floor as `pixelScale`, so a scale of 0 isn't
    // divided by.
    const double pixel = 1 / std::max(0.01, pixelsPerPoint);
    QRectF local;
    switch (look.kind) {
    case StampLibrary::Look::Kind::symbol: {
        // Within s × s, with the shadow's margin (at most 3 × (blur + drop) points and two
        // pixels) and a pixel of rounding around it.
        const double pad = 3 * (shadowBlur + shadowDrop) + 4 * pixel;
        local = QRectF(-s / 2, -s / 2, s, s).adjusted(-pad, -pad, pad, pad);
        break;
    }
    case StampLibrary::Look::Kind::word: {
        const QRectF badge = wordBadge(wordTextSize(wordStampFont(s), look.text), s);
        // The outline is centred on the badge's edge, so half of the pen lies outside.
        const double half = wordPenWidth(s) / 2;
        local = badge.adjusted(-half, -half, half, half);
        break;
    }
    case StampLibrary::Look::Kind::picture: {
        const double a = look.image.height() > 0 ? double(look.image.width()) / look.image.height() : 1;
        local = QRectF(-a * s / 2, -s / 2, a * s, s);
        break;
    }
    case StampLibrary::Look::Kind::missing:
        // The circle's radius is s / 4 and its pen is 2 wide, which adds 1 on each side.
        local = QRectF(-s / 4 - 1, -s / 4 - 1, s / 2 + 2, s / 2 + 2);
        break;
    }
    QTransform placed;
    placed.translate(mark.center.x(), mark.center.y());
    placed.rotate(mark.angle);
    // Antialiased edges reach a pixel further.
    const double edge = 2 * pixel;
    // `mapRect` gives the upright box around the turned one: a square at 45° comes out about 1.41
    // times as wide.
    return placed.mapRect(local).adjusted(-edge, -edge, edge, edge);
}

void pointer(QPainter& painter, const PointerStyle& style, QPointF at,
             const QList<PointerTrail::Visible>& trail, QPointF origin, bool reduce)
{
    const double s = style.size;
    const QPointF c = at - origin;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style.trail && !reduce) {
        // Each piece is a line of its own, since width and opacity follow the fade of its second
        // point. With s = 20 and fade 0.5 it's 5 wide at opacity 0.3. A trail of one point draws
        // nothing.
        for (qsizetype i = 1; i < trail.size(); ++i) {
            const double fade = trail[i].fade;
            painter.setPen(QPen(color(style.color, 0.6 * fade), std::max(0.3, fade) * s / 2, Qt::SolidLine,
                                Qt::RoundCap, Qt::MiterJoin));
            painter.drawLine(trail[i - 1].p - origin, trail[i].p - origin);
        }
    }
    if (style.soft) {
        QRadialGradient glow(c, 1.4 * s);
        // The glow keeps its full strength out to 0.3 s, then fades to nothing at 1.4 s.
        const double start = 0.3 / 1.4;
        glow.setColorAt(0, color(style.color, 0.45));
        glow.setColorAt(start, color(style.color, 0.45));
        glow.setColorAt(1, color(style.color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(c, 1.4 * s, 1.4 * s);
    }
    const QColor main = color(style.color);
    switch (style.shape) {
    case PointerStyle::Shape::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(main);
        painter.drawEllipse(c, s / 2, s / 2);
        painter.setBrush(QColor(255, 255, 255, int(std::lround(0.7 * 255))));
        painter.drawEllipse(c, 0.18 * s, 0.18 * s);
        break;
    case PointerStyle::Shape::ring:
        painter.setPen(QPen(main, std::max(3.0, 0.18 * s)));
        // The glow may have left its gradient as the brush, which would fill the ring.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, 0.9 * s, 0.9 * s);
        break;
    case PointerStyle::Shape::arrow: {
        QPainterPath path;
        // The tip is at the pointed position, and the body hangs down and to the right of it.
        path.moveTo(c);
        path.lineTo(c + QPointF(0.5 * s, 1.4 * s));
        path.lineTo(c + QPointF(0.75 * s, 0.75 * s));
        path.lineTo(c + QPointF(1.4 * s, 0.5 * s));
        path.closeSubpath();
        painter.fillPath(path, main);
        painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.8 * 255))), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        break;
    }
    case PointerStyle::Shape::crosshair:
        painter.setPen(QPen(main, std::max(2.0, 0.12 * s)));
        painter.drawLine(QPointF(c.x() - 1.5 * s, c.y()), QPointF(c.x() + 1.5 * s, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 1.5 * s), QPointF(c.x(), c.y() + 1.5 * s));
        painter.setPen(QPen(main, std::max(2.0, 0.1 * s)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, 0.3 * s, 0.3 * s);
        break;
    }
    painter.restore();
}
} // namespace StageDraw
