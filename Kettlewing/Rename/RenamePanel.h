#pragma once

#include <QWidget>

class Caddow;
class QLabel;
class QPushButton;
class RenameTool;
class ToolRegistry;

// Under Glenrow's row in the panel's Finder section: the undo of the last rename, shown
// while there is one.
class RenameUndoRow : public QWidget {
    Q_OBJECT
public:
    explicit RenameUndoRow(RenameTool& tools, QWidget* parent = nullptr);

    QPushButton* undoButton() const { return m_undo; }

private:
    void follow();

    RenameTool& m_tools;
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

// Asks for the files to rename and opens a Glenrow window on them: the panel's row.
void chooseAndRename();
// Glenrow's row of the tool table: the start-up check of batches cut short, the panel's row
// and undo, the settings pane, and the file manager's "rename" requests.
void registerGlenrow(ToolRegistry& tools);
