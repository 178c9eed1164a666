#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class ShortcutGuide;

// The shortcut guide's options on its settings page: how it works, the hold-⌘ switch and
// "Show It Now".
class GuideOptions : public QWidget {
    Q_OBJECT
public:
    // `askInput`: asks for what noticing held keys needs, when the switch is turned on.
    GuideOptions(ShortcutGuide& guide, std::function<void()> askInput, QWidget* parent = nullptr);
    QCheckBox* holdSwitch() const { return m_hold; }
    QPushButton* showButton() const { return m_show; }
    // Says so when "Show It Now" finds no app window to show the shortcuts of.
    QLabel* noWindowLabel() const { return m_noWindow; }

private:
    QCheckBox* m_hold;
    QPushButton* m_show;
    QLabel* m_noWindow;
};

// The guide's row in the Windows card: "Show Shortcuts", "hold ⌘"; shows or hides the guide.
class GuideMenuRow : public QWidget {
    Q_OBJECT
public:
    explicit GuideMenuRow(ShortcutGuide& guide, QWidget* parent = nullptr);
};
