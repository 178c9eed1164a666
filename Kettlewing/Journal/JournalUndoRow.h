#pragma once

#include <QWidget>

class FileJournalTool;
class QAbstractButton;

// Under the journal's "File Journal…" row in the panel's Finder card: the undo of the newest
// change, shown while there is one.
class JournalUndoRow : public QWidget {
    Q_OBJECT
public:
    explicit JournalUndoRow(FileJournalTool& tool, QWidget* parent = nullptr);

    // Null while nothing can be undone.
    QAbstractButton* undoRow() const { return m_undo; }

private:
    void rebuildUndo();

    FileJournalTool& m_tool;
    QAbstractButton* m_undo = nullptr;
};
