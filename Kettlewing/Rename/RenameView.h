/*
 * Declares the rename window, whose state falls into two parts. The items, the options and the
 * finished batch are what it works from; the rows, the counts and the preview error are derived
 * from them by refresh() and overwritten each time. The accessors give read access to that state
 * and hand out the widgets, so a caller can drive the form as a user would.
 */
#pragma once

#include "KettlewingKit/Rename/RenameItem.h"
#include "KettlewingKit/Rename/RenameOptions.h"
#include "KettlewingKit/Rename/Renamer.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class RenameRowsModel;
class RenameTool;

// The Glenrow window: the options, the preview of every new name, and Rename, then Undo.
// The preview is computed afresh after every change, so the table, the counts and the
// buttons always show what Rename would do now.
class RenameView : public QWidget {
    Q_OBJECT
public:
    // An empty `close` is allowed: it is checked before each call, and the buttons then close
    // nothing. `tools` is kept as a reference and must outlive the window.
    RenameView(const std::vector<std::filesystem::path>& paths, std::function<void()> close,
               RenameTool& tools, QWidget* parent = nullptr);
    ~RenameView() override;

    // Performs the batch the preview shows; the "Rename" button.
    void rename();
    // Puts this window's batch back; the "Undo" button.
    void undo();

    // The references returned here and below show the live state. The rows are replaced at every
    // refresh, so don't hold on to their elements across an edit.
    const std::vector<RenameItem>& items() const { return m_items; }
    const RenameOptions& options() const { return m_o; }
    const std::vector<RenameRow>& rows() const { return m_rows; }
    const std::optional<std::vector<RenameMove>>& done() const { return m_done; }
    QString title() const;
    QString statusText() const;

    QLineEdit* findField() const { return m_find; }
    QLineEdit* replaceField() const { return m_replace; }
    QCheckBox* regexBox() const { return m_regex; }
    QCheckBox* matchCaseBox() const { return m_matchCase; }
    QCheckBox* everyMatchBox() const { return m_everyMatch; }
    QComboBox* scopeChoice() const { return m_scope; }
    QComboBox* caseChoice() const { return m_case; }
    QSpinBox* counterStartField() const { return m_start; }
    QSpinBox* counterStepField() const { return m_step; }
    QWidget* includeRow() const { return m_includeRow; }
    QCheckBox* filesBox() const { return m_files; }
    QCheckBox* foldersBox() const { return m_folders; }
    QTableView* table() const { return m_table; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* doneButton() const { return m_doneButton; }

private:
    void buildForm();
    void showOptions();
    void optionsChanged();
    // Must run after any change to m_items, m_o, m_done or m_error, as nothing else updates the
    // table, the status line and the buttons.
    void refresh();

    std::function<void()> m_close;
    RenameTool& m_tools;
    std::vector<RenameItem> m_items;
    RenameOptions m_o;
    // Set from a successful rename() until its undo; while it is set, rename() does nothing.
    std::optional<std::vector<RenameMove>> m_done;
    // Why the last rename() failed; cleared when one succeeds.
    std::optional<QString> m_error;

    std::vector<RenameRow> m_rows;
    std::optional<RenameError> m_previewError;
    // Both are counted from m_rows. Renaming needs at least one row to rename and no problems.
    int m_renameCount = 0;
    int m_problemCount = 0;
    // True while showOptions() fills the form, so that optionsChanged() ignores the signals this
    // causes.
    bool m_showing = false;

    QLabel* m_title = nullptr;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replace = nullptr;
    QCheckBox* m_regex = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_everyMatch = nullptr;
    QComboBox* m_scope = nullptr;
    QComboBox* m_case = nullptr;
    QSpinBox* m_start = nullptr;
    QSpinBox* m_step = nullptr;
    QWidget* m_includeRow = nullptr;
    QLabel* m_includeLabel = nullptr;
    QCheckBox* m_files = nullptr;
    QCheckBox* m_folders = nullptr;
    QTableView* m_table = nullptr;
    RenameRowsModel* m_model = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_doneButton = nullptr;
};
