#pragma once

#include <QWidget>

class Caddow;
class QAbstractButton;
class QLabel;
class QPushButton;
class RenameTool;
class ToolPanes;
class ToolTable;

// Glenrow's rows of the panel's Finder section: "Rename Files…", which asks for the items
// first, and the undo of the last rename while there is one.
class RenameMenuRows : public QWidget {
    Q_OBJECT
public:
    explicit RenameMenuRows(RenameTool& tools, QWidget* parent = nullptr);

    QAbstractButton* renameRow() const { return m_rename; }
    // Hidden while there is nothing to undo.
    QPushButton* undoButton() const { return m_undo; }

private:
    void follow();

    RenameTool& m_tools;
    QAbstractButton* m_rename;
    QPushButton* m_undo;
};

// Glenrow's pane on its settings page: how to reach it, and the undo of the last rename.
class RenameOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit RenameOptionsPage(RenameTool& tools, QWidget* parent = nullptr);

    QLabel* lastLine() const { return m_last; }
    QPushButton* undoButton() const { return m_undo; }

private:
    void follow();

    RenameTool& m_tools;
    QLabel* m_last;
    QPushButton* m_undo;
};

// Asks for the files to rename and opens a Glenrow window on them; the tool's hot key and
// the panel's row.
void chooseAndRename();
// Glenrow's row of the tool table: running it is chooseAndRename().
void registerRenameTool(ToolTable& table);
// The Finder section's card as far as Glenrow fills it.
QWidget* makeFinderCard(Caddow& caddow);
