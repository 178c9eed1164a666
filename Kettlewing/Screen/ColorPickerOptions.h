#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class ScreenTools;

// The colour picker's options: the copy format and the recent colours.
class ColorPickerOptions : public QWidget {
    Q_OBJECT
public:
    explicit ColorPickerOptions(ScreenTools& tools, QWidget* parent = nullptr);

    // "<n> recent colors".
    static QString recentText(int count);

    QComboBox* formatPicker() const { return m_format; }
    QLabel* recentLabel() const { return m_recent; }
    QPushButton* clearButton() const { return m_clear; }

private:
    void showHistory(int count);

    QComboBox* m_format;
    QLabel* m_recent;
    QPushButton* m_clear;
};
