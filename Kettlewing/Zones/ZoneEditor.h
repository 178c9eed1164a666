#pragma once

#include "KettlewingKit/Windows/ZoneLayout.h"

#include <QWidget>
#include <optional>

class Zones;

// The picture of one layout of the zones controller: its zones, numbered, the chosen one in
// brass, and a handle on every line between zones that resizes the two neighbours when
// dragged. Always drawn with a 6-point gap, whatever the layout's own.
class ZoneEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double drawnGap = 6;
    static constexpr double handleThickness = 10;
    static constexpr double dragStart = 10;

    ZoneEditor(Zones& zones, QWidget* parent = nullptr);

    // The layout shown: an index into the controller's layouts.
    void setLayoutIndex(int index);
    int layoutIndex() const { return m_index; }
    void setSelected(std::optional<int> zone);
    std::optional<int> selected() const { return m_selected; }
    // Width over height of what the editor stands for.
    void setAspect(double aspect);

    // A line between two columns (`column` = the left one) or two rows of a column.
    struct Handle {
        bool vertical = true;
        int column = 0;
        int row = 0;
        QRectF strip;
    };
    std::vector<Handle> handles() const;
    std::vector<QRectF> zoneRects() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectedChanged(std::optional<int> zone);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const ZoneLayout* layout() const;
    QRectF canvas() const;
    std::optional<Handle> handleAt(QPointF point) const;

    Zones& m_zones;
    int m_index = -1;
    std::optional<int> m_selected;
    double m_aspect = 1.6;
    std::optional<Handle> m_pressedHandle;
    QPointF m_pressAt;
    bool m_dragging = false;
};
