#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ShortcutCoach;

// The coach's options on its settings page: how it works, how often a tip shows, the last
// tip, the counts with "Start Over", and the apps it stays quiet in.
class CoachOptions : public QWidget {
    Q_OBJECT
public:
    explicit CoachOptions(ShortcutCoach& coach, QWidget* parent = nullptr);
    QComboBox* limitPicker() const { return m_limit; }
    QLabel* countsLabel() const { return m_counts; }
    QPushButton* startOverButton() const { return m_startOver; }
    QWidget* lastTipRow() const { return m_lastRow; }
    QLabel* lastTipLabel() const { return m_lastLabel; }
    QToolButton* addAppButton() const { return m_addApp; }
    QList<QWidget*> quietRows() const { return m_quietRows; }

private:
    void refresh();
    void rebuildQuiet();
    void fillAddMenu();

    ShortcutCoach& m_coach;
    QComboBox* m_limit;
    QWidget* m_lastRow;
    QLabel* m_lastLabel;
    QLabel* m_counts;
    QPushButton* m_startOver;
    QVBoxLayout* m_quiet;
    QList<QWidget*> m_quietRows;
    QToolButton* m_addApp;
};

// The coach's row in the Windows card while it has a last tip: the shortcut, the item, Mute.
class CoachTipRow : public QWidget {
    Q_OBJECT
public:
    explicit CoachTipRow(ShortcutCoach& coach, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    QPushButton* muteButton() const { return m_mute; }

private:
    void refresh();
    ShortcutCoach& m_coach;
    QLabel* m_label;
    QPushButton* m_mute;
};
