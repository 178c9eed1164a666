#include "Kettlewing/Screen/SeeThrough.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Platform/Compositing.h"
#include "Platform/Platform.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTransform>
#include <QWidget>
#include <cmath>

namespace {
// A line screen: of every eight rows, a pixel under half opacity shows on as many as its opacity
// asks, the rows spread evenly. Whole rows keep the shape a few rectangles even over a whole
// display, where a dither of single pixels makes hundreds of thousands. Pixels of half opacity
// or more show whole, so thin lines never fall between the rows.
constexpr int rowRank[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// `at`: where the image lies in the window's pixels, so that pieces stippled apart fit together.
QRegion regionOf(const QImage& image, QPoint at)
{
    QImage mask(image.size(), QImage::Format_Mono);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    mask.fill(0);
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* bits = mask.scanLine(y);
        const int rank = rowRank[(y + at.y()) & 7];
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a < 128 && (a * 8 + 127) / 255 <= rank) continue;
            bits[x >> 3] |= uchar(0x80 >> (x & 7));
            any = true;
        }
    }
    if (!any) return {};
    return QRegion(QBitmap::fromImage(mask)).translated(at);
}

QImage premultiplied(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Keeps one window cut to its plate; lives as the window's child.
class Cut : public QObject {
public:
    Cut(QWidget* window, std::function<QPainterPath()> plate)
        : QObject(window), m_window(window), m_plate(std::move(plate))
    {
        window->installEventFilter(this);
        connect(&SeeThrough::shared(), &SeeThrough::blendingChanged, this, [this] { apply(); });
        apply();
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) apply();
        return false;
    }

private:
    void apply()
    {
        // A panel's content cuts the window it sits in: the X server shows only whole windows'
        // shapes, and a child's mask clips its painting alone.
        QWidget* top = m_window->window();
        if (SeeThrough::shared().blended()) {
            if (!top->mask().isEmpty()) top->clearMask();
            return;
        }
        QImage plate(m_window->size(), QImage::Format_ARGB32_Premultiplied);
        plate.fill(Qt::transparent);
        QPainter p(&plate);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(m_plate(), Qt::black);
        p.end();
        QRegion shape(QBitmap::fromImage(plate.createAlphaMask()));
        if (top != m_window) shape.translate(m_window->mapTo(top, QPoint(0, 0)));
        if (!shape.isEmpty() && shape != top->mask()) top->setMask(shape);
    }

    QWidget* m_window;
    std::function<QPainterPath()> m_plate;
};
} // namespace

SeeThrough& SeeThrough::shared()
{
    static QPointer<SeeThrough> one;
    SeeThrough& seeThrough = SharedObjects::one(one, [] { return new SeeThrough; });
    seeThrough.follow();
    return seeThrough;
}

void SeeThrough::follow()
{
    // Tests put another service in place; the watch follows the one installed.
    std::shared_ptr<Compositing> now = Platform::shared<Compositing>();
    if (now == m_compositing) return;
    m_compositing = now;
    m_blended = m_compositing->active();
    m_watch = m_compositing->watch([this] {
        const bool blended = m_compositing->active();
        if (blended == m_blended) return;
        m_blended = blended;
        emit blendingChanged(blended);
    });
}

bool SeeThrough::blended()
{
    follow();
    // Asked as each window is made, so nothing depends on the watch having been heard.
    m_blended = m_compositing->active();
    return m_blended;
}

QRegion SeeThrough::stippled(const QImage& image, QPoint at)
{
    return regionOf(premultiplied(image), at);
}

QImage SeeThrough::solid(QImage image)
{
    // An image handed over is turned in place: a copy of a screen's worth costs as much again.
    QImage out = image.format() == QImage::Format_ARGB32_Premultiplied
                     ? std::move(image)
                     : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a == 0 || a == 255) continue;
            line[x] = qRgb(std::min(255, qRed(line[x]) * 255 / a), std::min(255, qGreen(line[x]) * 255 / a),
                           std::min(255, qBlue(line[x]) * 255 / a));
        }
    }
    return out;
}

QImage SeeThrough::drawn(const QRect& area, double dpr, const std::function<void(QPainter&)>& paint)
{
    const QSize px(std::max(1, int(std::ceil(area.width() * dpr))),
                   std::max(1, int(std::ceil(area.height() * dpr))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.topLeft());
    paint(p);
    return image;
}

QRegion SeeThrough::stippled(const QRect& area, double dpr, const std::function<void(QPainter&)>& paint)
{
    if (area.isEmpty()) return {};
    const QImage image = drawn(area, dpr, paint);
    if (dpr == 1.0) return regionOf(image, area.topLeft());
    const QPoint device = (QPointF(area.topLeft()) * dpr).toPoint();
    return QTransform::fromScale(1 / dpr, 1 / dpr).map(regionOf(image, device));
}

void SeeThrough::paintSolid(QPainter& p, const QRect& area, double dpr,
                            const std::function<void(QPainter&)>& paint)
{
    if (area.isEmpty()) return;
    const QPainter::CompositionMode mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), solid(drawn(area, dpr, paint)));
    p.setCompositionMode(mode);
}

void SeeThrough::setShape(QWidget* window, const QRegion& shape)
{
    // An empty mask would mean none at all: one pixel outside the window shows nothing.
    window->setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
}

QImage SeeThrough::still(const QRect& global)
{
    QScreen* screen = QGuiApplication::screenAt(global.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QPoint local = global.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), global.width(), global.height()).toImage();
}

QImage SeeThrough::still(QScreen* screen)
{
    if (!screen) return {};
    return screen->grabWindow(0).toImage();
}

void SeeThrough::keepCut(QWidget* window, std::function<QPainterPath()> plate)
{
    new Cut(window, std::move(plate));
}

QRegion SeeThrough::rounded(const QRectF& rect, qreal radius)
{
    QImage plate(rect.toAlignedRect().size(), QImage::Format_ARGB32_Premultiplied);
    plate.fill(Qt::transparent);
    QPainter p(&plate);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect.translated(-rect.toAlignedRect().topLeft()), radius, radius);
    p.fillPath(path, Qt::black);
    p.end();
    return QRegion(QBitmap::fromImage(plate.createAlphaMask())).translated(rect.toAlignedRect().topLeft());
}
