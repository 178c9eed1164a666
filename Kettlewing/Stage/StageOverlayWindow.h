#pragma once

#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "KettlewingKit/Stage/StageMark.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>

class QScreen;
class StageController;

// The Stage over one monitor: a clear window on top of everything and on every workspace that
// draws the marks, the mark in progress and the laser pointer. While drawing it takes the
// mouse and the keys (the key table is the controller's); otherwise its input shape is empty,
// so clicks reach the windows underneath. The window is made once per opening and only its
// input shape changes with the mode.
// Wayland: a compositor gives the keyboard to an Xwayland window only when it manages it, and
// it would draw nothing under a full-screen one. This tiny window it manages, one for the Stage
// and shown while drawing, takes the focus as it appears and hands the Stage its keys; the
// compositor gives the focus back as it goes.
class StageKeyHolder : public QWidget {
public:
    explicit StageKeyHolder(StageController& stage);
    // Shows the window in the middle of `frame` on `screen` (the monitor whose overlay takes the
    // keys, where a compositor that places it maps it) and asks for the focus.
    void takeKeys(QScreen* screen, const QRectF& frame);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    StageController& m_stage;
};

class StageOverlayWindow : public QWidget {
    Q_OBJECT
public:
    StageOverlayWindow(StageController& stage, QScreen* screen);
    ~StageOverlayWindow() override;

    // The monitor's rectangle, global logical points.
    QRectF screenFrame() const { return m_frame; }
    void showOverlay();
    void setTakesInput(bool on);
    bool takesInput() const { return m_takesInput; }
    // Gives the window the keyboard, or nested the Stage's key holder on this monitor (drawing
    // starts on the monitor under the pointer).
    void takeKeys();

    // One drag step and the drag's end, in global points (the mouse handlers call them).
    void dragChanged(QPointF start, QPointF location, bool shift);
    void dragEnded();
    // The guests' live pointers moved, came or went.
    void guestsChanged();

    // The cursor shown while drawing with the tool.
    static QCursor cursorFor(bool eraser);

    // Without a compositor the window is shaped to what it draws; it then takes the mouse
    // while drawing by holding the pointer (clicks on the palette are passed on to it).
    bool isShaped() const { return m_shaped; }
    QRegion shape() const { return m_shape; }
    // Shaped: the small window that shows the mark in progress, so that a drag step reshapes
    // only it and not the overlay with every finished mark.
    QWidget* inkWindow() const { return m_ink; }
    // How many times the finished marks were drawn whole (a mark added on top of the others is
    // drawn alone).
    int wholeDraws() const { return m_wholeDraws; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    bool stepsAside() const;
    void marksChanged();
    void currentChanged();
    void laserChanged();
    QRect localBounds(const std::optional<StageMark>& mark) const;
    void libraryChanged();
    QRect localReach(const StageMark& mark) const;
    // Where the finished mark puts pixels, tighter than its reach: what is drawn again when a
    // mark goes.
    QRect drawnArea(const StageMark& mark) const;
    QSize finishedPixels() const;
    // Draws marks added on top of those already drawn; false when the board changed otherwise.
    bool addFinished();
    // Draws again only where marks were taken away, changed or added; false when so much
    // changed that a whole draw is as quick.
    bool redrawChanged();
    // Reshapes and repaints the area of the finished marks drawn again.
    void finishedRedrawn(const QRect& dirty);
    // The top mark taken away (an undo): puts back what lay under it; false otherwise.
    bool takeTopFinished();
    // The board emptied (a clear): keeps the marks' picture aside; false otherwise.
    bool clearFinished();
    // The board back as it was before the last clear (its undo): shows the picture kept aside.
    bool putBackCleared();
    // Repaints `dirty` of the finished marks; shaped, once the shape is set.
    void finishedChanged(const QRegion& dirty);
    void keepUnder(const StageMark& mark);
    void forgetUnder();
    QRect devicePixels(const QRect& area) const;
    void renderFinished();
    QRegion finishedShape(const QRect& devicePixels) const;
    // Shapes the finished marks again within `devicePixels`.
    void reshapeFinished(const QRect& devicePixels);
    // The finished marks' shape, in the window's coordinates.
    QRegion finishedShapeNow() const;
    void scheduleShape();
    void updateShape();
    QRegion drawnRegion(const QRect& area, const std::function<void(QPainter&)>& paint) const;
    void paintContent(QPainter& p, const QRect& area);
    void paintLaser(QPainter& p);
    // The guests' live pointers with their names.
    void paintGuests(QPainter& p);
    QFont guestFont() const;
    // Where a guest's name is written (its plate lies around it), in the window's coordinates.
    QRectF guestLabel(const GuestRoom::LivePointer& guest) const;
    // A guest's dot with its glow and its name on the plate, in the window's coordinates.
    QRectF guestBox(const GuestRoom::LivePointer& guest) const;
    QRect guestsBounds() const;
    bool forwardToPalette(QMouseEvent* event);
    bool forwardToPanels(QMouseEvent* event);
    QWidget* panelAt(QPoint global) const;

    StageController& m_stage;
    QPointer<QScreen> m_screen;
    QRectF m_frame;
    bool m_takesInput = true;
    // Shown once by showOverlay.
    bool m_placed = false;
    bool m_dragging = false;
    QPointF m_dragStart;
    // Shaped: where the palette was taken by its edge, while it is dragged.
    std::optional<QPoint> m_paletteGrab;
    // The finished marks; a drag step only draws the mark in progress over them. Marks added on
    // top are drawn onto them alone; other changes draw again where they changed.
    QImage m_finished;
    bool m_finishedStale = true;
    // The marks m_finished shows, as the board stood on screen.
    QList<StageMark> m_drawnMarks;
    int m_wholeDraws = 0;
    // What lay under each mark drawn on top, newest last, while nothing else changed the
    // finished marks: undoing the top mark puts its pixels back.
    struct Under {
        QUuid id;
        QPoint at; // device pixels
        QImage pixels;
    };
    QList<Under> m_under;
    qsizetype m_underBytes = 0;
    // The finished marks as they were when the board was cleared, while nothing else changed
    // them: an undo of the clear shows them again without drawing them. Its pixels are the
    // ones the cleared board no longer needs, taken again by the next drawing.
    struct Cleared {
        QImage finished;
        QList<QRegion> bands;
        QList<StageMark> marks;
    };
    std::optional<Cleared> m_cleared;
    QRect m_currentDrawn;
    QRect m_laserDrawn;
    QRect m_guestsDrawn;
    bool m_shaped = false;
    bool m_shapePending = false;
    // The finished marks' shape in device pixels, cut into bands of rows: a change reshapes
    // only the bands it crosses, not a region of thousands of rectangles.
    QList<QRegion> m_finishedBands;
    QRegion m_shape;
    // Where the shape may have changed since it was last set.
    QRegion m_shapeDirty;
    QWidget* m_ink = nullptr;
};
