#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QScreen;
class ScreenGrab;

// Stills of the Stage display for guests: one display, 960 pixels wide, JPEG, as Base64 text.
// One capture at a time: a tick that comes while one runs is skipped, so a slow capture never
// piles up behind itself.
class GuestStills : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 960;
    static constexpr int quality = 60;

    explicit GuestStills(std::shared_ptr<ScreenGrab> grab, QObject* parent = nullptr);
    ~GuestStills() override;

    // Captures `display`, leaving out every window of the app except `keep` (the Stage
    // overlays with the marks), and calls `done` on the main thread with the Base64 JPEG.
    // A failure calls nothing. False when a capture is still running or there is no display.
    bool take(QScreen* display, const QList<quintptr>& keep, std::function<void(QString)> done);
    bool running() const { return m_running; }

    // The still's height for a display of the given size in points, truncated.
    static int heightFor(QSizeF frame);
    // The picture scaled to the still's width and encoded; empty when encoding fails.
    static QString encode(const QImage& image, QSizeF frame);

private:
    std::shared_ptr<ScreenGrab> m_grab;
    class QThreadPool* m_pool;
    bool m_running = false;
};
