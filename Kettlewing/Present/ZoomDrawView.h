#pragma once

#include "KettlewingKit/Present/Drawing.h"
#include "Platform/Shot.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class Overlay;
class QKeyEvent;
class QPainter;

// One display's view while zoom and draw runs: its still magnified around the pointer,
// following it until frozen; frozen, strokes drawn with the mouse, colours, the highlighter,
// white and black boards, undo and erase from single keys. Strokes are in view points and stay
// where they were drawn. Nothing outlives the overlay.
class ZoomDrawView : public QWidget {
    Q_OBJECT
public:
    ZoomDrawView(Shot shot, Overlay* overlay, double zoom, bool frozen, QWidget* parent = nullptr);

    // The key table; true when consumed. Esc is never consumed (the window ends the overlay).
    bool key(QKeyEvent* event);
    // Draws one stroke as this view does; unknown colours and empty strokes draw nothing.
    static void drawStroke(QPainter& painter, const Stroke& stroke);
    // What the frozen view shows at its foot.
    static QString hint();

    double zoom() const { return m_zoom; }
    bool isFrozen() const { return m_frozen; }
    QPointF pointer() const { return m_pointer; }
    const Drawing& drawing() const { return m_drawing; }
    std::optional<QColor> board() const { return m_board; }
    bool highlighter() const { return m_highlighter; }
    // The part of the still on screen, in still points.
    QRectF source() const;

    // A scroll of `delta` points (positive up): steps the zoom unless frozen or 2 points or less.
    void scroll(double delta);
    // The pointer moved over the view (hover) to `at`, in view points.
    void hover(QPointF at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void stepZoom(bool up);
    void freeze();
    // The area a stroke covers on screen, with room for its width and arrow head.
    static QRectF reach(const Stroke& stroke);
    // Around a stroke's newest segment (all of it while it has one point).
    static QRectF lastStep(const Stroke& stroke);
    void dragTo(QPointF at, Qt::KeyboardModifiers modifiers);

    Shot m_shot;
    QPointer<Overlay> m_overlay;
    // The still; in the painter's fastest format from the second frame on.
    QImage m_still;
    bool m_converting = false;
    double m_zoom;
    QPointF m_pointer;
    bool m_frozen;
    Drawing m_drawing;
    std::optional<QColor> m_board;
    bool m_highlighter = false;
};
