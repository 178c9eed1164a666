#pragma once

#include <QWidget>

class QComboBox;
class Zones;

// The zones row of the Windows card: the layout the main display uses, to change at once.
class ZonesMenuRow : public QWidget {
    Q_OBJECT
public:
    // `mainDisplay`: the name of the display the row sets the layout of.
    ZonesMenuRow(Zones& zones, const QString& mainDisplay, QWidget* parent = nullptr);

    // The row while a main display exists; none otherwise.
    static ZonesMenuRow* make(Zones& zones);

    QComboBox* picker() const { return m_picker; }
    void choose(const QString& layout);

private:
    void refresh();

    Zones& m_zones;
    QString m_display;
    QComboBox* m_picker;
};
