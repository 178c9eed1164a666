#pragma once

#include "Kettlewing/Screen/OverlayView.h"
#include "Kettlewing/Screen/RulerMode.h"
#include "KettlewingKit/Screen/PixelBuffer.h"

#include <QList>
#include <optional>

class QKeyEvent;

// The screen ruler over one monitor. In the modes spacing, horizontal and vertical it shows
// how far the colour under the pointer reaches; a click copies the measurement. In bounds mode
// the user drags a box, copied on release. Keys 1-4 and the mode bar switch modes; Esc ends.
class ScreenRulerOverlay : public OverlayView {
    Q_OBJECT
public:
    static inline const QString boundsHint = QStringLiteral(
        "Drag a box \u00B7 release copies its size \u00B7 1\u20134 switch modes \u00B7 Esc ends");
    static inline const QString spacingHint = QStringLiteral(
        "Point at anything \u00B7 click copies the distance \u00B7 1\u20134 switch modes \u00B7 Esc ends");

    ScreenRulerOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent = nullptr);

    const std::optional<QPointF>& point() const { return m_point; }
    void setPoint(std::optional<QPointF> point);
    std::optional<QRectF> box() const;

    // The same-colour run through the pixel under `point`, pointer pixel not counted.
    PixelBuffer::Edges edgesAt(QPointF point) const;
    // The label of a run in the given mode on a monitor of `scale`.
    static QString spacingText(RulerMode mode, const PixelBuffer::Edges& edges, double scale);
    // The label of a dragged box.
    static QString boxText(const QRectF& box, double scale);
    // The points part of a label: before "  (" and before " · ".
    static QString pointsPart(const QString& label);
    // Copies the points part of `label` and confirms with a toast that shows the whole label
    // when it says more.
    static void copy(const QString& label);

    // Selects a mode: stored for the next ruler, and this view's box is cleared.
    void selectMode(RulerMode mode);
    // The key rule; true when the key was consumed.
    bool handleKey(QKeyEvent* event);
    // A gesture: press, moves, release, in the view's own points.
    void press(QPointF location);
    void dragTo(QPointF location);
    void release(QPointF location);
    // The mode-bar buttons, in mode order.
    QList<QRectF> modeButtons() const;

protected:
    void cameOnScreen() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintSpacing(QPainter& painter, QPointF point) const;
    void paintBounds(QPainter& painter) const;
    void paintModeBar(QPainter& painter) const;
    QRectF modeBarRect() const;
    QRectF hintRect() const;

    std::optional<QPointF> m_point;
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_current;
    bool m_dragging = false;
    bool m_newDrag = false;
};
