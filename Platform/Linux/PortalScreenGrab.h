#pragma once

#include "Platform/ScreenGrab.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <memory>

class ImageDecoder;

// Stills in a Wayland session, through the desktop portal's Screenshot interface: one picture
// of the whole desktop, taken without a dialog (the desktop may ask once whether apps may take
// screenshots at all), saved by the portal to a file it names in its answer. The file is read
// as one anyone may have replaced and removed when it is the one written for this call, so
// nothing stays on disk. Each display's part is cut out of the picture at the picture's own
// pixels. The app's own windows are in the picture as they are on the screen: the portal
// has no way to leave them out.
class PortalScreenGrab : public ScreenGrab {
public:
    // `busAddress` empty: the session bus. `service`: the portal's bus name.
    explicit PortalScreenGrab(std::shared_ptr<ImageDecoder> decoder, QString busAddress = {},
                              QString service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~PortalScreenGrab() override;

    // Blocking, on a worker thread: the portal's answer is awaited in an event loop of the
    // calling thread, at most `timeoutMs`.
    Outcome capture(const QList<Target>& targets, const QList<quintptr>& ownWindows) override;
    void setTimeoutMs(int milliseconds) { m_timeoutMs = milliseconds; }

    // Whether the portal on this bus offers Screenshot. Blocking (it may start the portal).
    bool offered() const;

    // Each target's part of a picture of the whole desktop, whose extent is the targets'
    // `desktop` (else their frames together). The picture's pixels per point hold for every
    // display; a failure when the picture's shape is not the desktop's.
    static Outcome split(const QImage& picture, const QList<Target>& targets);

    // The picture in the file at `uri`; an error in words when it can't be used. The file is
    // removed when it is ours and written no earlier than `askedAt`.
    struct Picture {
        QImage image;
        QString error;
        bool removed = false;
    };
    static Picture take(const QString& uri, std::chrono::system_clock::time_point askedAt,
                        ImageDecoder& decoder);

    // Larger files and pictures are refused: eight 4K displays' worth.
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
    static constexpr qint64 maxPixels = 8LL * 3840 * 2160;

private:
    std::shared_ptr<ImageDecoder> m_decoder;
    QString m_busAddress;
    QString m_service;
    QString m_connectionName;
    int m_timeoutMs = 30000;
};
