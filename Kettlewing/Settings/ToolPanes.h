#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <array>
#include <functional>

class Caddow;
class QWidget;

// The one table of each tool's options pane on its settings page. A tool adds its pane with
// one line in registerToolPanes(); a tool without a row shows no pane.
class ToolPanes {
public:
    using Factory = std::function<QWidget*(Caddow&)>;

    ToolPanes() = default;
    // The app's table, filled by registerToolPanes() on first use.
    static ToolPanes& shared();

    void add(ToolID tool, Factory factory) { m_rows[size_t(toolIndex(tool))] = std::move(factory); }
    bool has(ToolID tool) const { return bool(m_rows[size_t(toolIndex(tool))]); }
    // A new pane for the tool, or null when it has none.
    QWidget* make(ToolID tool, Caddow& caddow) const;

private:
    std::array<Factory, toolCount> m_rows;
};

// One line per tool with a pane, in catalogue order.
void registerToolPanes(ToolPanes& panes);
