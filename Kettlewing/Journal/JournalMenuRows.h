#pragma once

#include <QWidget>

class Caddow;
class FileJournalTool;
class QAbstractButton;

// The journal's rows in the Finder card of the panel: "File Journal…" and, while there is one,
// the undo of the newest change.
class JournalMenuRows : public QWidget {
    Q_OBJECT
public:
    JournalMenuRows(FileJournalTool& tool, Caddow& caddow, QWidget* parent = nullptr);

    // How long after the panel goes the window opens.
    static constexpr int openDelayMs = 100;

    QAbstractButton* openRow() const { return m_open; }
    // Null while nothing can be undone.
    QAbstractButton* undoRow() const { return m_undo; }

private:
    void rebuildUndo();

    FileJournalTool& m_tool;
    Caddow& m_caddow;
    QAbstractButton* m_open;
    QAbstractButton* m_undo = nullptr;
};

// A Finder card holding only the journal's rows, for the panel until the Finder tools' own
// card places them.
QWidget* makeJournalFinderCard(Caddow& caddow);
