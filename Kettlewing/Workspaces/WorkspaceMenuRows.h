#pragma once

#include <QWidget>

class QAbstractButton;
class QVBoxLayout;
class Workspaces;

// The workspace rows of the Windows card: "Open <name>" for the first five saved workspaces,
// with a spinner on the one opening; a hint to save one while there are none.
class WorkspaceMenuRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int shown = 5;

    explicit WorkspaceMenuRows(Workspaces& spaces, QWidget* parent = nullptr);

    QList<QAbstractButton*> rows() const { return m_rows; }
    bool showsHint() const { return m_hint; }

private:
    void rebuild();

    Workspaces& m_spaces;
    QVBoxLayout* m_layout;
    QList<QAbstractButton*> m_rows;
    bool m_hint = false;
};
