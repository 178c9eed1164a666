/*
 * Turns a snapshot of the live state into the texts of a feedback report, reading nothing but its
 * argument. Equal content gives equal summaries whatever the order of the enabled tools.
 */
#include "KettlewingKit/Core/Diagnostics.h"

#include <algorithm>

namespace {
QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

DiagnosticsSummary DiagnosticsSummary::from(const DiagnosticsState& state)
{
    DiagnosticsSummary d;
    for (const auto tool : state.enabled) {
        // A tool enabled twice in the list is reported once.
        if (!d.toolsOn.contains(rawValue(tool))) d.toolsOn << rawValue(tool);
    }
    // QString's operator< compares UTF-16 code units, which for ASCII raw values is code-point order.
    std::sort(d.toolsOn.begin(), d.toolsOn.end());

    for (const auto p : allPermissions) {
        // Walking allPermissions instead of the map gives a line for every permission, including
        // those without an entry.
        const auto it = state.permissions.find(p);
        const bool granted = it != state.permissions.end() && it->second;
        d.permissions << rawValue(p) +
                             (granted ? QStringLiteral("=granted") : QStringLiteral("=not granted"));
    }

    // Separators are not templates: "Letter", "-", "Note" counts as 2.
    const auto templates = std::count_if(state.templateNames.begin(), state.templateNames.end(),
                                         [](const QString& n) { return n != QStringLiteral("-"); });
    // The two raw values are inserted unescaped, so a space inside one would blur the pairs.
    d.options = QStringLiteral("awake.keepDisplayOn=") + flag(state.keepDisplayOn) +
                QStringLiteral(" color.format=") + state.colorFormat +
                QStringLiteral(" text.keepLineBreaks=") + flag(state.keepLineBreaks) +
                QStringLiteral(" ruler.mode=") + state.rulerMode + QStringLiteral(" print.askOver=") +
                QString::number(state.printAskOver) + QStringLiteral(" templates=") +
                QString::number(templates) + QStringLiteral(" templates.builtIn=") +
                flag(state.builtInTemplates);
    return d;
}
