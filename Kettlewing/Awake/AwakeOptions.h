#pragma once

#include <QWidget>

class AwakeController;
class QCheckBox;
class QComboBox;
class QLabel;

// The keep-awake tool's options: the display switch, how long the hot key keeps the computer
// awake, and when a watched download counts as done. Every change goes straight to the
// controller, which stores it; the pane keeps no state of its own and follows the controller.
class AwakeOptions : public QWidget {
    Q_OBJECT
public:
    explicit AwakeOptions(AwakeController* awake, QWidget* parent = nullptr);

    QCheckBox* keepDisplayOnSwitch() const { return m_keepDisplayOn; }
    QComboBox* shortcutChoice() const { return m_shortcut; }
    QComboBox* quietChoice() const { return m_quiet; }

private:
    void follow();

    AwakeController* m_awake;
    QCheckBox* m_keepDisplayOn;
    QComboBox* m_shortcut;
    QComboBox* m_quiet;
};
