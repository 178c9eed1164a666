#pragma once

#include "KettlewingKit/Mirror/MirrorCrop.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>

class MirrorWindow;
class RunningApps;
class WindowCapture;

// A window the user can mirror, as the chooser offers it.
struct MirrorSource {
    MirrorChoice::Window window;
    // The window's picture size in points (without the window manager's frame); empty when
    // it couldn't be read.
    QSizeF size;
    QImage thumbnail;
};

// The open window mirrors, in the order they were opened, and the way to make more. Main thread.
class Mirrors : public QObject {
    Q_OBJECT
public:
    Mirrors(WindowCapture& capture, RunningApps& windows, QObject* parent = nullptr);
    ~Mirrors() override;

    // Over the installed services, made on first use.
    static Mirrors& shared();

    const QList<MirrorWindow*>& open() const { return m_open; }
    // The chooser, or the screen-recording gate when that permission is missing.
    void pick();
    // Opens a mirror of `source`, whole when `crop` (points from the window's top-left corner)
    // has no area, and lists it.
    MirrorWindow* mirror(const MirrorSource& source, const QRectF& crop);
    // Takes a closed mirror off the list.
    void closed(MirrorWindow* mirror);
    // Closes every mirror's panel.
    void closeAll();

    // The windows the chooser offers, front to back, with their application names (no
    // pictures yet). Asks the window system; main thread.
    QList<MirrorChoice::Window> candidates() const;
    // What a worker thread can fill in for one candidate: its size and a picture `width` wide.
    static MirrorSource look(WindowCapture& capture, const MirrorChoice::Window& window, int width);

    WindowCapture& capture() const { return m_capture; }
    RunningApps& windowSystem() const { return m_windows; }

    // The text of the line under the card's row.
    static QString countText(int open);

signals:
    void openChanged();

private:
    WindowCapture& m_capture;
    RunningApps& m_windows;
    QList<MirrorWindow*> m_open;
};
