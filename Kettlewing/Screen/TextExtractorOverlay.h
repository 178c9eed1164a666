#pragma once

#include "Kettlewing/Screen/OverlayView.h"
#include "Platform/TextRecognizer.h"

#include <QImage>
#include <optional>

// The text extractor over one monitor: the screen dims, the user drags a box over text, and
// the box is cut out of the still, read and copied. Esc ends without reading.
class TextExtractorOverlay : public OverlayView {
    Q_OBJECT
public:
    static inline const QString hint = QStringLiteral("Drag over the text to copy it \u00B7 Esc cancels");

    TextExtractorOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent = nullptr);

    // The dragged box, from where the drag began to where it is now; none before a drag.
    std::optional<QRectF> box() const;
    const std::optional<QPointF>& start() const { return m_start; }

    // The smallest rectangle of whole pixels that holds `box` scaled by `scale`.
    static QRect pixelRect(const QRectF& box, double scale);
    // The part of `image` inside `rect`; none when the rectangle misses the image.
    static std::optional<QImage> cut(const QImage& image, const QRect& rect);
    // Says what a read gave: copies the text (else the first code) and shows the toast.
    static void report(const TextRecognizer::ReadOutcome& outcome);
    // The first 80 characters of `text` as the user sees characters, with "…" when cut.
    static QString preview(const QString& text, bool ellipsis);

    // The drag, in the view's own points.
    void dragTo(QPointF location);
    // When the drag ends: a box of at least 4 × 4 points is read, a smaller one is dropped.
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_current;
    bool m_dragging = false;
};
