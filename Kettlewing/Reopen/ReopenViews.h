#pragma once

#include "KettlewingKit/Reopen/ClosedWindow.h"

#include <QWidget>

class Caddow;
class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ReopenWindows;

// How an entry can come back, as its row says it: "reopens its document", "can't come back",
// "through <item>".
QString closedRowHow(const ClosedWindow& entry);

// One entry of the list on the settings pane: icon, title, app · time · how, Reopen, forget.
class ClosedRow : public QWidget {
    Q_OBJECT
public:
    ClosedRow(const ClosedWindow& entry, ReopenWindows& tool, QWidget* parent = nullptr);
    QPushButton* reopenButton() const { return m_reopen; }
    QAbstractButton* forgetButton() const { return m_forget; }
    QString titleText() const;
    QString detailText() const;

private:
    QPushButton* m_reopen;
    QAbstractButton* m_forget;
    QLabel* m_title;
    QLabel* m_detail;
};

// The reopen tool's pane on its settings page: how it works, the list with Clear.
class ReopenOptions : public QWidget {
    Q_OBJECT
public:
    explicit ReopenOptions(ReopenWindows& tool, QWidget* parent = nullptr);
    QPushButton* clearButton() const { return m_clear; }
    QList<ClosedRow*> rows() const { return m_rowWidgets; }
    QLabel* emptyLabel() const { return m_empty; }

private:
    void rebuild();
    ReopenWindows& m_tool;
    QPushButton* m_clear;
    QLabel* m_empty;
    QVBoxLayout* m_rows;
    QList<ClosedRow*> m_rowWidgets;
};

// The reopen row of the Windows card: the newest entry, or that nothing was closed yet.
class ReopenMenuRows : public QWidget {
    Q_OBJECT
public:
    ReopenMenuRows(ReopenWindows& tool, Caddow& caddow, QWidget* parent = nullptr);
    QString text() const;
    // The row's button while there is an entry to reopen.
    QAbstractButton* button() const { return m_button; }

private:
    void rebuild();
    ReopenWindows& m_tool;
    Caddow& m_caddow;
    QAbstractButton* m_button = nullptr;
    QLabel* m_label = nullptr;
};
