#pragma once

#include <QWidget>

class MouseTools;
class QCheckBox;
class QPushButton;

// The mouse tools' options: their keys, a button that finds the pointer, and the two switches,
// which follow the tools however they were switched.
class MouseToolsOptions : public QWidget {
    Q_OBJECT
public:
    explicit MouseToolsOptions(MouseTools& tools, QWidget* parent = nullptr);

    QPushButton* findButton() const { return m_find; }
    QCheckBox* highlightBox() const { return m_highlight; }
    QCheckBox* crossBox() const { return m_cross; }
    // The pause before the spotlight, so the settings window isn't what it circles.
    static constexpr int findDelayMs = 300;

private:
    QPushButton* m_find;
    QCheckBox* m_highlight;
    QCheckBox* m_cross;
};
