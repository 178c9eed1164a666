#pragma once

#include <QWidget>

class FileJournalTool;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

// The File Journal's options on its settings page: how it works, open and undo, the keep
// period, pause, the count of kept changes and clearing the journal.
class JournalOptions : public QWidget {
    Q_OBJECT
public:
    explicit JournalOptions(FileJournalTool& tool, QWidget* parent = nullptr);

    // "1 change kept on this computer.", "2 changes kept on this computer."
    static QString countLine(int count);
    // The confirmation the clear button shows; it clears when its first button is chosen.
    QMessageBox* makeClearConfirmation();

    QPushButton* openButton() const { return m_open; }
    QPushButton* undoLatestButton() const { return m_undoLatest; }
    QPushButton* clearButton() const { return m_clear; }
    QComboBox* keepPicker() const { return m_keep; }
    QCheckBox* pauseToggle() const { return m_pause; }
    QString count() const;

private:
    void update();

    FileJournalTool& m_tool;
    QPushButton* m_open;
    QPushButton* m_undoLatest;
    QComboBox* m_keep;
    QCheckBox* m_pause;
    QLabel* m_count;
    QPushButton* m_clear;
};
