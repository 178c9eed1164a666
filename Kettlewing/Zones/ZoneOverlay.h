#pragma once

#include "Kettlewing/Zones/Zones.h"

#include <QWidget>

// The zones of one display drawn over its usable area during a drag: numbered, the one under
// the pointer highlighted. Click-through and never focused, like the toast.
class ZoneOverlay : public QWidget, public ZoneOverlayPanel {
    Q_OBJECT
public:
    explicit ZoneOverlay(const QRectF& area);

    void show(const std::vector<QRectF>& zones, std::optional<int> highlight) override;

    const std::vector<QRectF>& zones() const { return m_zones; }
    std::optional<int> highlight() const { return m_highlight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QRectF> m_zones;
    std::optional<int> m_highlight;
};
