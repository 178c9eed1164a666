/*
 * Turns the display guests draw on into a small Base64 JPEG without blocking the caller. take()
 * gathers the screen's facts and the windows to hide, a worker thread captures and encodes, and a
 * queued call brings the text back to this object's thread. `m_running` is set and cleared on that
 * thread alone, so it needs no lock.
 */
#include "Kettlewing/Stage/Guests/GuestStills.h"

#include "Platform/ScreenGrab.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>
#include <QThreadPool>
#include <cmath>

GuestStills::GuestStills(std::shared_ptr<ScreenGrab> grab, QObject* parent)
    : QObject(parent), m_grab(std::move(grab)), m_pool(new QThreadPool(this))
{
    m_pool->setMaxThreadCount(1);
}

GuestStills::~GuestStills()
{
    // The task uses `this` to post its answer, so the object must not go before the task ends.
    m_pool->waitForDone();
}

int GuestStills::heightFor(QSizeF frame)
{
    if (frame.width() <= 0) return 0;
    // A 1366 x 768 display gives 768 * 960 / 1366 = 539.7, so 539.
    return int(std::floor(frame.height() * width / frame.width()));
}

QString GuestStills::encode(const QImage& image, QSizeF frame)
{
    const int h = heightFor(frame);
    if (image.isNull() || h <= 0) return {};
    const QImage scaled = image.scaled(width, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(scaled)) return {};
    return QString::fromLatin1(jpeg.toBase64());
}

bool GuestStills::take(QScreen* display, const QList<quintptr>& keep, std::function<void(QString)> done)
{
    if (m_running || !display) return false;
    // The screen is read here, before the worker starts, because QScreen belongs to the GUI
    // thread.
    ScreenGrab::Target target{display, display->name(), display->geometry(), display->devicePixelRatio(),
                              display->virtualGeometry()};
    QList<quintptr> leaveOut;
    for (quintptr id : ScreenGrab::visibleOwnWindows())
        if (!keep.contains(id)) leaveOut << id;
    m_running = true;
    const QSizeF frame = target.frame.size();
    m_pool->start([this, grab = m_grab, target, leaveOut, frame, done = std::move(done)]() mutable {
        const ScreenGrab::Outcome outcome = grab->capture({target}, leaveOut);
        QString text;
        if (!outcome.failed && !outcome.shots.isEmpty()) text = encode(outcome.shots.first().image, frame);
        QMetaObject::invokeMethod(
            this,
            [this, text, done = std::move(done)] {
                // Cleared on failure as well, or one failed capture would block every later one.
                m_running = false;
                if (!text.isEmpty()) done(text);
            },
            Qt::QueuedConnection);
    });
    return true;
}
