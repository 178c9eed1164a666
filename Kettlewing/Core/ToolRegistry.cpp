#include "Kettlewing/Core/ToolRegistry.h"

ToolRegistry& ToolRegistry::shared()
{
    static ToolRegistry* tools = [] {
        auto* t = new ToolRegistry;
        registerTools(*t);
        return t;
    }();
    return *tools;
}

ToolRegistration& ToolRegistry::add(ToolID tool)
{
    const auto i = size_t(toolIndex(tool));
    m_registered[i] = true;
    m_rows[i] = ToolRegistration{};
    return m_rows[i];
}

bool ToolRegistry::showsInPanel(ToolID tool) const
{
    const ToolRegistration& r = (*this)[tool];
    return r.card || !r.menuRow.isEmpty() || r.menuItem;
}

std::map<QString, ToolID> ToolRegistry::finderActions() const
{
    std::map<QString, ToolID> actions;
    for (ToolID tool : allToolIDs)
        for (const QString& action : (*this)[tool].finderActions)
            actions.emplace(action, tool);
    return actions;
}
