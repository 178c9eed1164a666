/*
 * Maps tools to their raw text names and back, and orders, hashes and prints them. One table of
 * names serves both directions: toolIndex() picks the name for a tool, and a matching name's
 * position picks the tool from allToolIDs.
 */
#include "KettlewingKit/Core/ToolID.h"

#include <QDebug>
#include <QHashFunctions>
#include <string_view>

namespace {
// The order must match both toolIndex() and allToolIDs, or a name would read back as another tool.
// Too many names fail to compile, but too few would leave null pointers at the end.
constexpr std::array<const char*, toolCount> rawValues = {
    "awake",         "colorPicker",     "textExtractor", "screenRuler",  "glenrow",     "imageResizer",
    "fileLocksmith", "newFromTemplate", "print",         "zones",        "workspaces",  "shortcutGuide",
    "zoomDraw",      "mouseTools",      "windowMirror",  "keyboard",     "hostsEditor", "advancedPaste",
    "run",           "fileJournal",     "shortcutCoach", "reopenWindow", "stage",
};
} // namespace

QString rawValue(ToolID tool)
{
    return QString::fromLatin1(rawValues[static_cast<std::size_t>(toolIndex(tool))]);
}

std::optional<ToolID> toolIDFromRaw(QStringView raw)
{
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        // The match is exact and case-sensitive: "run" finds a tool, "Run" doesn't.
        if (raw == QLatin1String(rawValues[i])) return allToolIDs[i];
    }
    return std::nullopt;
}

bool rawValueLess(ToolID a, ToolID b)
{
    // Raw values are ASCII, so byte order is code-point order.
    return std::string_view(rawValues[static_cast<std::size_t>(toolIndex(a))]) <
           std::string_view(rawValues[static_cast<std::size_t>(toolIndex(b))]);
}

size_t qHash(ToolID tool, size_t seed) noexcept
{
    return ::qHash(toolIndex(tool), seed);
}

QDebug operator<<(QDebug debug, ToolID tool)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "ToolID(" << rawValue(tool) << ')';
    return debug;
}
