#pragma once

#include "Kettlewing/Screen/OverlayView.h"
#include "KettlewingKit/Core/RGB8.h"

#include <optional>

class QKeyEvent;

// The colour picker over one monitor: a 13 × 13 loupe of the still's pixels beside the
// pointer with the centre colour below it. A click or Return copies that colour and ends the
// overlay; the arrow keys move the loupe one pixel (Shift: ten); Esc ends without copying.
class ColorPickerOverlay : public OverlayView {
    Q_OBJECT
public:
    static constexpr int cells = 13;
    static constexpr double cell = 10;
    static constexpr double side = cells * cell;
    static inline const QString hint =
        QStringLiteral("Click a color to copy it \u00B7 arrow keys move one pixel \u00B7 Esc cancels");

    ColorPickerOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent = nullptr);

    const std::optional<QPointF>& point() const { return m_point; }
    void setPoint(std::optional<QPointF> point);

    // The colour under a point of this monitor, edge pixels repeated beyond the still.
    RGB8 colorAt(QPointF point) const;
    // Where the loupe's top-left corner goes for a pointer at `point` on a monitor of `size`:
    // right of and below the pointer unless it would leave the monitor there.
    static QPointF loupeOrigin(QPointF point, QSizeF size);

    // Picks the colour under the point: ends the overlay, remembers and copies the colour.
    // Nothing without a point.
    void pick();
    // The key rule; true when the key was consumed.
    bool handleKey(QKeyEvent* event);

protected:
    void cameOnScreen() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintLoupe(QPainter& painter, QPointF point) const;

    std::optional<QPointF> m_point;
};
