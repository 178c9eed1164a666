/*
 * Keeps one registration per tool in arrays indexed by toolIndex; registration fills the rows, and
 * the panel and file-manager lookups read them without asking whether a tool is on.
 */
#include "Kettlewing/Core/ToolRegistry.h"

#include "KettlewingKit/Core/Catalog.h"

ToolRegistry& ToolRegistry::shared()
{
    // registerTools must use the table it is handed, since calling shared() from inside it would
    // re-enter this initialisation.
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
    // A menuNotice alone does not count.
    const ToolRegistration& r = (*this)[tool];
    return r.card || !r.menuRow.isEmpty() || r.menuItem;
}

std::map<QString, ToolID> ToolRegistry::finderActions() const
{
    std::map<QString, ToolID> actions;
    // emplace keeps the first entry, so an action listed by two tools goes to the one earlier in
    // allToolIDs.
    for (ToolID tool : allToolIDs)
        for (const QString& action : (*this)[tool].finderActions)
            actions.emplace(action, tool);
    return actions;
}

std::vector<ToolRegistration::Widget> ToolRegistry::menuNotices(const QString& section) const
{
    std::vector<ToolRegistration::Widget> notices;
    for (const ToolInfo& row : Catalog::tools())
        if (row.group == section && (*this)[row.id].menuNotice) notices.push_back((*this)[row.id].menuNotice);
    return notices;
}
