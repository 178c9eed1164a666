#pragma once

#include <QWidget>

class PresentTools;
class QComboBox;

// The zoom-and-draw tool's pane on its settings page: its keys, the keys that work while
// drawing, and the two settings, the zoom it starts at and the length of a break.
class ZoomDrawOptions : public QWidget {
    Q_OBJECT
public:
    explicit ZoomDrawOptions(PresentTools& tools, QWidget* parent = nullptr);

    QComboBox* zoomPicker() const { return m_zoom; }
    QComboBox* breakPicker() const { return m_break; }

    // The pickers' items: the zoom levels as "1.5×" … "8×", the break lengths as "5 minutes" ….
    static QString zoomLabel(double level);
    static const QList<int>& breakLengths();

private:
    QComboBox* m_zoom;
    QComboBox* m_break;
};
