#pragma once

#include "Kettlewing/Mirror/Mirrors.h"
#include "Platform/WindowCapture.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

// One mirror: a small panel above ordinary windows, on every workspace, showing a live picture
// of another window or of part of it. When the picture stops it says why; closing the panel
// ends the stream and takes the mirror off the list.
class MirrorWindow : public QWidget {
    Q_OBJECT
public:
    MirrorWindow(Mirrors& mirrors, const MirrorSource& source, const QRectF& crop);
    ~MirrorWindow() override;

    enum class State { live, stopped, failed };

    // Shows the panel and starts the stream (or says why it can't).
    void start();

    QString title() const { return m_title; }
    // The part of the window shown, in points from its top-left corner.
    QRectF source() const { return m_source; }
    QSize contentSize() const { return m_contentSize; }
    State state() const { return m_state; }
    // What the panel says instead of a picture; empty while it shows one.
    QString problem() const { return m_problem; }
    // The last frame painted here; null while the window system draws the picture itself.
    const QImage& frame() const { return m_frame; }
    // Whether the window system draws the picture into the panel, no frame passing through here.
    bool presented() const { return m_presentation != nullptr; }
    // Pictures shown since the panel opened, either way.
    quint64 framesShown() const { return m_framesShown; }

    double opacity() const;
    // From 0.3 (never fainter) to 1.
    void setOpacity(double opacity);
    bool clickThrough() const { return m_clickThrough; }
    // Lets clicks on the panel go to the windows beneath it, without making the window again.
    void setClickThrough(bool through);

    static constexpr double minOpacity = 0.3;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stopped(int why, const QString& detail);
    void startStream();
    // The part of the source window mirrored, in its screen's pixels.
    QRect sourcePixels() const;
    void take(const QImage& frame, const QRect& changed);
    void updatePart(const QRect& part);
    // Where the picture is drawn in the panel, letterboxed.
    QRectF target() const;
    // The same in the panel's native pixels.
    QRect presentArea() const;

    Mirrors& m_mirrors;
    MirrorSource m_sourceWindow;
    QString m_title;
    QRectF m_source;
    QSize m_contentSize;
    State m_state = State::live;
    QString m_problem;
    QImage m_frame;
    std::shared_ptr<void> m_stream;
    std::unique_ptr<WindowCapture::Presentation> m_presentation;
    quint64 m_framesShown = 0;
    bool m_clickThrough = false;
    bool m_closed = false;
    // The panel keeps its first proportions: a resize is evened out once it settles.
    QTimer m_keepAspect;
};
