#pragma once

#include <QFileDialog>
#include <QStringList>

// An open dialog that takes files and folders alike: a folder selected when Open is pressed is
// chosen rather than opened (a double click still goes into it). The system's file dialogs pick
// either files or folders, never both.
class ItemPickerDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ItemPickerDialog(const QString& caption, QWidget* parent = nullptr);

    // What was chosen, in the order shown; empty until accepted.
    QStringList chosen() const;
    // Open pressed.
    void accept() override;

private:
    QStringList m_chosen;
};

// Runs the dialog modally over no window; the items chosen, none when it was cancelled.
QStringList chooseFilesOrFolders(const QString& caption);
