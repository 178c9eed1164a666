#pragma once

#include "Kettlewing/Look/RowButton.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QWidget>
#include <functional>

class MouseTools;

// A row of the Presenting card for a tool's second action: the tool's tile with the action's
// symbol, its title and the key that does the same. A click puts the panel away and does the
// action a moment later, as the card's own rows do.
class MouseActionRow : public RowButton {
    Q_OBJECT
public:
    MouseActionRow(ToolID tool, const QString& keys, std::function<void()> action, QWidget* parent);
    void setLook(const QString& symbol, const QString& title);
    QString symbol() const;

private:
    ToolID m_tool;
};

// The mouse tools' rows under "Find the Pointer": click highlighting and crosshairs, each
// saying what a click does now.
class MouseMenuRows : public QWidget {
    Q_OBJECT
public:
    explicit MouseMenuRows(MouseTools& tools, QWidget* parent = nullptr);
    MouseActionRow* highlightRow() const { return m_highlight; }
    MouseActionRow* crossRow() const { return m_cross; }

private:
    void refresh();

    MouseTools& m_tools;
    MouseActionRow* m_highlight;
    MouseActionRow* m_cross;
};
