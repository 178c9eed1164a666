/*
 * Draws a square icon through a caller's paint function and keeps each result by its side length.
 * Drawing into a painter and asking for a pixmap both end in the same lookup, which calls the
 * function only for a side it has not painted yet. The icon made at the end owns its engine, and
 * copies of an engine share the function.
 */
#include "Kettlewing/Look/PaintedIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <memory>

namespace {
class PaintedIconEngine : public QIconEngine {
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    PaintedIconEngine(std::shared_ptr<const Paint> paint, QList<QSize> offered)
        : m_paint(std::move(paint)), m_offered(std::move(offered))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A rect of 40 by 24 gives a side of 24, drawn 8 in from the left.
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        painter->drawPixmap(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                            pixmap(QSize(side, side), mode, state));
    }
    // Mode and state play no part, so a disabled icon looks like the normal one.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        auto it = m_painted.find(side);
        if (it == m_painted.end()) {
            QPixmap pm(side, side);
            pm.fill(Qt::transparent);
            {
                // The painter must end before the pixmap is copied into the cache, hence the inner
                // scope.
                QPainter p(&pm);
                (*m_paint)(p, QRectF(0, 0, side, side));
            }
            it = m_painted.insert(side, pm);
        }
        return *it;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(0, std::min(size.width(), size.height()));
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_offered; }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("PaintedIcon"); }
    // The copy takes along the pixmaps painted so far.
    QIconEngine* clone() const override { return new PaintedIconEngine(*this); }

private:
    std::shared_ptr<const Paint> m_paint;
    QList<QSize> m_offered;
    QHash<int, QPixmap> m_painted;
};
} // namespace

namespace PaintedIcon {
QIcon make(std::function<void(QPainter&, const QRectF&)> paint, QList<QSize> offered)
{
    return QIcon(new PaintedIconEngine(std::make_shared<const PaintedIconEngine::Paint>(std::move(paint)),
                                       std::move(offered)));
}
} // namespace PaintedIcon
