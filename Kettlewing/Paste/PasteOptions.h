#pragma once

#include <QWidget>

class AdvancedPaste;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// Advanced Paste's options on its tool page: how to use the picker, how many items to keep,
// pausing, the count of items kept and clearing them.
class PasteOptions : public QWidget {
    Q_OBJECT
public:
    explicit PasteOptions(AdvancedPaste& paste, QWidget* parent = nullptr);

    // "1 item kept on this computer." or "<n> items kept on this computer."
    static QString countLine(int count);

    QComboBox* keep() const { return m_keep; }
    QCheckBox* pause() const { return m_pause; }
    QLabel* count() const { return m_count; }
    QPushButton* clear() const { return m_clear; }

private:
    void update();

    AdvancedPaste& m_paste;
    QComboBox* m_keep;
    QCheckBox* m_pause;
    QLabel* m_count;
    QPushButton* m_clear;
};
