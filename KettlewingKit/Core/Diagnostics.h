#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

// The live state a feedback report's diagnostics block is made of. The registry fills it from
// itself and from the keep-awake, screen-tools and Finder-tools controllers when asked.
struct DiagnosticsState {
    // The enabled tools, in any order.
    std::vector<ToolID> enabled;
    // The last known grant states; a permission without an entry counts as not granted.
    std::map<Permission, bool> permissions;
    bool keepDisplayOn = false;
    // Raw values: "hex", "cssRGB", ... and "spacing", "bounds", ...
    QString colorFormat;
    bool keepLineBreaks = false;
    QString rulerMode;
    qint64 printAskOver = 0;
    // The template names as listed, separators ("-") included.
    QStringList templateNames;
    bool builtInTemplates = false;
};

// What a report carries: built afresh from the state on every read, nothing cached.
struct DiagnosticsSummary {
    // Raw values, sorted ascending.
    QStringList toolsOn;
    // "<permission>=granted" or "<permission>=not granted", in permission order.
    QStringList permissions;
    // "awake.keepDisplayOn=false color.format=hex text.keepLineBreaks=true ruler.mode=spacing
    // print.askOver=5 templates=0 templates.builtIn=true" on one line.
    QString options;

    friend bool operator==(const DiagnosticsSummary&, const DiagnosticsSummary&) = default;

    static DiagnosticsSummary from(const DiagnosticsState& state);
};
