#pragma once

#include "Kettlewing/Zones/Zones.h"

#include <QWidget>

// The zones of one display drawn over its usable area during a drag: numbered, the one under
// the pointer highlighted. Click-through and never focused, like the toast.
class ZoneOverlay : public QWidget, public ZoneOverlayPanel {
    Q_OBJECT
    // How far the highlighted zone has grown into its lit look, 0 to 1 (with the spring's overshoot).
    Q_PROPERTY(qreal lit READ lit WRITE setLit)
public:
    explicit ZoneOverlay(const QRectF& area);

    void show(const std::vector<QRectF>& zones, std::optional<int> highlight) override;

    const std::vector<QRectF>& zones() const { return m_zones; }
    std::optional<int> highlight() const { return m_highlight; }
    qreal lit() const { return m_lit; }
    void setLit(qreal lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintZones(QPainter& p) const;
    // `area`: where the drawing changed; empty for everywhere.
    void reshape(const QRect& area = {});

    std::vector<QRectF> m_zones;
    std::optional<int> m_highlight;
    qreal m_lit = 1;
    bool m_blended = true;
    QRegion m_shape;
};
