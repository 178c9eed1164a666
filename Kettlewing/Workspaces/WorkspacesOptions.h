#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Workspaces;

// The workspaces tool's options: save what's open now, and the saved workspaces with Open,
// Rename, Update and Delete. Every change goes straight to the controller.
class WorkspacesOptions : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacesOptions(Workspaces& spaces, QWidget* parent = nullptr);

    // The save row's action: the field's text, or "Workspace <count + 1>" when it is empty.
    void saveCurrent();
    void startRenaming(const QUuid& id);
    std::optional<QUuid> renaming() const { return m_renaming; }

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* noteLabel() const { return m_note; }
    // The rows' Open buttons and names, in list order.
    QList<QPushButton*> openButtons() const { return m_openButtons; }
    QStringList rowTitles() const;
    QLabel* emptyLabel() const { return m_empty; }

private:
    void rebuild(bool renameStarts = false);
    void refreshState();

    Workspaces& m_spaces;
    std::optional<QUuid> m_renaming;
    QLineEdit* m_name;
    QPushButton* m_save;
    QLabel* m_note;
    QLabel* m_empty;
    QVBoxLayout* m_rows;
    QList<QPushButton*> m_openButtons;
    QList<QWidget*> m_titles;
};
