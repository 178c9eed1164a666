#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

// The 23 tools. The order of the cases is the catalogue order and is significant: a tool's
// zero-based position is its index (hot-key ids are index + 1, rainbow colours go by index).
// What is stored or sent is always the raw value, never the number.
enum class ToolID {
    awake,
    colorPicker,
    textExtractor,
    screenRuler,
    glenrow,
    imageResizer,
    fileLocksmith,
    newFromTemplate,
    print,
    zones,
    workspaces,
    shortcutGuide,
    zoomDraw,
    mouseTools,
    windowMirror,
    keyboard,
    hostsEditor,
    advancedPaste,
    run,
    fileJournal,
    shortcutCoach,
    reopenWindow,
    stage,
};

inline constexpr std::size_t toolCount = 23;

// Every tool in catalogue order.
inline constexpr std::array<ToolID, toolCount> allToolIDs = {
    ToolID::awake,         ToolID::colorPicker,   ToolID::textExtractor, ToolID::screenRuler,
    ToolID::glenrow,       ToolID::imageResizer,  ToolID::fileLocksmith, ToolID::newFromTemplate,
    ToolID::print,         ToolID::zones,         ToolID::workspaces,    ToolID::shortcutGuide,
    ToolID::zoomDraw,      ToolID::mouseTools,    ToolID::windowMirror,  ToolID::keyboard,
    ToolID::hostsEditor,   ToolID::advancedPaste, ToolID::run,           ToolID::fileJournal,
    ToolID::shortcutCoach, ToolID::reopenWindow,  ToolID::stage,
};

// The zero-based catalogue position.
constexpr int toolIndex(ToolID tool)
{
    return static_cast<int>(tool);
}

// The case name exactly ("colorPicker"): what preferences and the file-manager extension hold.
QString rawValue(ToolID tool);

// The tool whose raw value is exactly `raw` (case-sensitive); none for any other text.
std::optional<ToolID> toolIDFromRaw(QStringView raw);

// Orders tools by raw value compared by code points, the order of stored lists and clash groups.
bool rawValueLess(ToolID a, ToolID b);

size_t qHash(ToolID tool, size_t seed = 0) noexcept;

class QDebug;
QDebug operator<<(QDebug debug, ToolID tool);
