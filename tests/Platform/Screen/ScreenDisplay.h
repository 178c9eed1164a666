#pragma once

#include "tests/support/XSession.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <memory>

struct xcb_connection_t;

// An Xvfb of the test's own (started by XSession) and a connection to it that puts windows on its screen:
// windows of one colour or showing a picture, painted by the server itself so they never wait for a client to
// repaint. Stopped when the object goes.
class ScreenDisplay {
public:
    explicit ScreenDisplay(QSize size = QSize(1280, 800));
    ~ScreenDisplay();
    ScreenDisplay(const ScreenDisplay&) = delete;
    ScreenDisplay& operator=(const ScreenDisplay&) = delete;

    // False, with error() saying why, when Xvfb could not be started or reached.
    bool start();
    // Uses a server someone else started instead (nothing is stopped when the object goes).
    bool attach(const QByteArray& display);
    QByteArray display() const { return m_display; }
    QByteArray error() const { return m_error; }

    // A mapped window above the others (no window manager moves it). Returns its id.
    quint32 colourWindow(const QRect& onRoot, QColor colour);
    quint32 pictureWindow(const QRect& onRoot, const QImage& picture);
    // Paints part of a window (window coordinates), as its client draws a change.
    void fillWindow(quint32 window, const QRect& part, QColor colour);
    // Limits a window's visible part to `shape` (window coordinates).
    void shapeWindow(quint32 window, const QRect& shape);
    void destroyWindow(quint32 window);
    void movePointer(QPoint onRoot);
    // Waits until the server has handled every request so far.
    void sync();

private:
    QSize m_size;
    std::unique_ptr<XSession> m_session;
    QByteArray m_display;
    QByteArray m_error;
    xcb_connection_t* m_c = nullptr;
    quint32 m_root = 0;
};
