#include "Kettlewing/Mirror/MirrorWindow.h"

#include "Kettlewing/Windows/HUD.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstring>

namespace {
// The pixels of a rectangle of points, outward.
QRect pixels(const QRectF& points, double scale)
{
    const double left = std::floor(points.left() * scale), top = std::floor(points.top() * scale);
    return QRect(int(left), int(top), int(std::ceil(points.right() * scale) - left),
                 int(std::ceil(points.bottom() * scale) - top));
}
} // namespace

MirrorWindow::MirrorWindow(Mirrors& mirrors, const MirrorSource& source, const QRectF& crop)
    : m_mirrors(mirrors), m_sourceWindow(source)
{
    const MirrorChoice::Window& w = source.window;
    m_title = MirrorChoice::title(w.appName, w.title, !w.title.isEmpty());
    const QSizeF whole = source.size.isEmpty() ? w.frame.size() : source.size;
    m_source = crop.width() > 0 && crop.height() > 0 ? crop : QRectF(QPointF(0, 0), whole);
    const QSizeF fitted =
        MirrorCrop::fit(m_source.size(), QSizeF(MirrorCrop::boxWidth, MirrorCrop::boxHeight));
    m_contentSize = fitted.toSize();

    // Above ordinary windows, without taking the focus from the app being presented, even when
    // clicked.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QStringLiteral("Mirror: ") + m_title);
    resize(m_contentSize);
    m_keepAspect.setSingleShot(true);
    m_keepAspect.setInterval(250);
    connect(&m_keepAspect, &QTimer::timeout, this, [this] {
        if (m_contentSize.isEmpty()) return;
        const double aspect = double(m_contentSize.width()) / m_contentSize.height();
        const int h = qRound(width() / aspect);
        if (h != height()) resize(width(), h);
    });
}

MirrorWindow::~MirrorWindow()
{
    m_stream.reset();
    m_presentation.reset();
    if (!m_closed) m_mirrors.closed(this);
}

void MirrorWindow::start()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    m_mirrors.windowSystem().setOnAllDesktops(winId());

    QString error;
    QPointer<MirrorWindow> self(this);
    // Where the window system can, it scales the picture into the panel itself: a frame passing
    // through here, then through the panel's paint, costs a live mirror most of its time.
    m_presentation = m_mirrors.capture().present(
        m_sourceWindow.window.id, sourcePixels(), quint32(winId()), presentArea(), 30,
        {[self](const QRect&, int pictures) {
             if (self) self->m_framesShown += quint64(pictures);
         },
         // A stream started now would ask the desktop's chooser again, right after its answer.
         [self](WindowCapture::Stop why, const QString& detail) {
             if (self) self->stopped(int(why), detail);
         }},
        &error);
    if (!m_presentation) startStream();
}

QRect MirrorWindow::sourcePixels() const
{
    QScreen* main = QGuiApplication::primaryScreen();
    return pixels(m_source, main ? main->devicePixelRatio() : 2);
}

void MirrorWindow::startStream()
{
    QString error;
    QPointer<MirrorWindow> self(this);
    m_stream = m_mirrors.capture().stream(m_sourceWindow.window.id, sourcePixels(), 30,
                                          {[self](const QImage& frame, const QRect& changed) {
                                               if (self) self->take(frame, changed);
                                           },
                                           [self](WindowCapture::Stop why, const QString& detail) {
                                               if (self) self->stopped(int(why), detail);
                                           }},
                                          &error);
    if (!m_stream) {
        // The panel says what happened, not only a toast that goes.
        m_state = State::failed;
        m_problem = QStringLiteral("Couldn't mirror that window. ") + error;
        HUD::show(QStringLiteral("Couldn't mirror that window"), error);
        update();
    }
}

void MirrorWindow::take(const QImage& frame, const QRect& changed)
{
    ++m_framesShown;
    const QRect part = changed & frame.rect();
    if (m_mirrors.capture().framesKept()) {
        // The stream's own picture, which it never writes again: a copy would be the cost of
        // a live mirror's every frame.
        const bool resized = m_frame.size() != frame.size();
        m_frame = frame;
        if (resized || part == frame.rect()) {
            update();
            return;
        }
        if (part.isEmpty()) return;
        updatePart(part);
        return;
    }
    // A copy of its own where it changed: keeping the stream's picture would make the stream
    // copy all of it for each frame.
    if (m_frame.size() != frame.size() || m_frame.format() != frame.format() || part == frame.rect()) {
        if (m_frame.size() != frame.size() || m_frame.format() != frame.format() || !m_frame.isDetached())
            m_frame = QImage(frame.size(), frame.format());
        if (m_frame.isNull()) return;
        std::memcpy(m_frame.bits(), frame.constBits(), std::size_t(frame.sizeInBytes()));
        update();
        return;
    }
    if (part.isEmpty()) return;
    const std::size_t row = std::size_t(part.width()) * 4, at = std::size_t(part.x()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(m_frame.scanLine(y) + at, frame.constScanLine(y) + at, row);
    updatePart(part);
}

void MirrorWindow::updatePart(const QRect& part)
{
    // The panel's pixels the part reaches, with one more each side for the smoothing.
    const QRectF t = target();
    const double sx = t.width() / m_frame.width(), sy = t.height() / m_frame.height();
    update(
        QRectF(t.left() + part.left() * sx, t.top() + part.top() * sy, part.width() * sx, part.height() * sy)
            .toAlignedRect()
            .adjusted(-1, -1, 1, 1));
}

QRectF MirrorWindow::target() const
{
    // Scaled to fit, letterboxed.
    const QSizeF content = m_frame.isNull() ? m_source.size() : QSizeF(m_frame.size());
    const QSizeF shown = content.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

QRect MirrorWindow::presentArea() const
{
    const QRectF t = target();
    const double ratio = devicePixelRatioF();
    return QRectF(t.topLeft() * ratio, t.size() * ratio).toRect();
}

void MirrorWindow::stopped(int why, const QString& detail)
{
    m_state = State::stopped;
    m_frame = QImage();
    switch (WindowCapture::Stop(why)) {
    case WindowCapture::Stop::windowClosed:
        setWindowTitle(QStringLiteral("Mirror stopped: the window closed"));
        m_problem = QStringLiteral("The window closed.");
        break;
    case WindowCapture::Stop::failed:
        setWindowTitle(QStringLiteral("Mirror stopped: the picture couldn't be read"));
        m_problem = detail.isEmpty() ? QStringLiteral("The picture couldn't be read.") : detail;
        break;
    }
    update();
}

double MirrorWindow::opacity() const
{
    return windowOpacity();
}

void MirrorWindow::setOpacity(double opacity)
{
    setWindowOpacity(std::clamp(opacity, minOpacity, 1.0));
}

void MirrorWindow::setClickThrough(bool through)
{
    m_clickThrough = through;
    // On the platform window: changing the widget's flags would make the window again.
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowTransparentForInput, through);
}

void MirrorWindow::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!m_frame.isNull()) {
        const QRectF t = target();
        for (const QRect& bar : QRegion(rect()).subtracted(QRegion(t.toRect())).intersected(event->region()))
            p.fillRect(bar, Qt::black);
        // Only the part asked for: scaling the whole picture for a changed corner is the cost
        // of a live mirror.
        const QRectF asked = QRectF(event->region().boundingRect()) & t;
        if (!asked.isEmpty()) {
            const double sx = m_frame.width() / t.width(), sy = m_frame.height() / t.height();
            const QRectF from((asked.left() - t.left()) * sx, (asked.top() - t.top()) * sy,
                              asked.width() * sx, asked.height() * sy);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(asked, m_frame, from);
        }
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (m_frame.isNull() && !m_problem.isEmpty()) {
        p.setPen(QColor(235, 235, 235));
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, m_problem);
    }
}

void MirrorWindow::closeEvent(QCloseEvent* event)
{
    m_stream.reset();
    m_presentation.reset();
    m_closed = true;
    m_mirrors.closed(this);
    event->accept();
    deleteLater();
}

void MirrorWindow::resizeEvent(QResizeEvent*)
{
    if (m_presentation) m_presentation->place(presentArea());
    m_keepAspect.start();
}
