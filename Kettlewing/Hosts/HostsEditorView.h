#pragma once

#include "Kettlewing/Windows/ToolWindows.h"

#include <QStringList>
#include <QWidget>
#include <filesystem>

class HostsEditor;
class HostsEntriesModel;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

// The content of a "Hosts Editor" window: the editor's file as a list of entries or as text,
// the check's problems (which block saving) and warnings, the last note, the backups to
// restore, and Revert, Close and Save. Each window has its own mode and text; all edit the one
// editor.
class HostsEditorView : public QWidget {
    Q_OBJECT
public:
    HostsEditorView(HostsEditor& editor, ToolWindows::Close close, QWidget* parent = nullptr);

    bool isTextMode() const { return m_raw; }
    void setTextMode(bool raw);
    // Asks to restore a backup and, when confirmed, saves it.
    void askRestore(const std::filesystem::path& backup);

    QTableView* table() const { return m_table; }
    HostsEntriesModel* model() const { return m_model; }
    QPlainTextEdit* textEdit() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* revertButton() const { return m_revert; }
    QPushButton* addButton() const { return m_add; }
    QToolButton* backupsButton() const { return m_backups; }
    QLabel* noteLabel() const { return m_note; }
    const QStringList& shownProblems() const { return m_problems; }
    const QStringList& shownWarnings() const { return m_warnings; }

private:
    void refresh();
    void fillBackupsMenu();
    void typed(int position, int removed, int added);
    // The text was set from the file: the file follows it from here on only if it is what the
    // text parses to.
    void setText(const QString& text);

    HostsEditor& m_editor;
    ToolWindows::Close m_close;
    bool m_raw = false;
    bool m_settingText = false;
    // The text edit's blocks after the last change seen, and the raw lines of the text the file is
    // a parse of (0 when it is no parse of the text shown) as of the file's version `m_version`.
    // Where the two agree, each block is one raw line and a change reparses only its blocks.
    int m_blocks = 0;
    size_t m_rawLines = 0;
    quint64 m_version = 0;
    HostsEntriesModel* m_model;
    QButtonGroup* m_modes;
    QStackedWidget* m_stack;
    QTableView* m_table;
    QPushButton* m_add;
    QPlainTextEdit* m_text;
    QVBoxLayout* m_checkRows;
    QStringList m_problems;
    QStringList m_warnings;
    QLabel* m_note;
    QToolButton* m_backups;
    QPushButton* m_revert;
    QPushButton* m_save;
};
