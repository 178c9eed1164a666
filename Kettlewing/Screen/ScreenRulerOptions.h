#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class ScreenTools;

// The screen ruler's options: the mode it starts in and the edge sensitivity.
class ScreenRulerOptions : public QWidget {
    Q_OBJECT
public:
    explicit ScreenRulerOptions(ScreenTools& tools, QWidget* parent = nullptr);

    // The line under the slider for a tolerance.
    static QString sensitivityCaption(double tolerance);

    QComboBox* modePicker() const { return m_mode; }
    // Runs from 0 to 40; each step is 2 of tolerance.
    QSlider* sensitivitySlider() const { return m_slider; }
    QLabel* sensitivityLabel() const { return m_caption; }

private:
    QComboBox* m_mode;
    QSlider* m_slider;
    QLabel* m_caption;
};
