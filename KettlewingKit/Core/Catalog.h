#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <QStringList>
#include <vector>

// One catalogue row: how a tool is named, drawn, grouped and gated.
struct ToolInfo {
    ToolID id;
    QString name;
    // Icon name; the app maps it to a bundled picture.
    QString symbol;
    // The build step in which the tool arrived, 0 to 9.
    int step = 0;
    // One of Catalog::groups().
    QString group;
    QString summary;
    // Needed before the tool may be switched on, in the order the registry tests them.
    std::vector<Permission> permissions;
    // A tool that is not available is never switched on; every row here is.
    bool available = true;
};

// The static description of the tools. Tables are built once, thread-safely, on first use.
class Catalog {
public:
    // "Everyday", "Screen", "Finder", "Windows", "Presenting", "System", "Launcher": the order
    // of section colours. The menu's own section order is MenuOrder::standard().
    static const QStringList& groups();
    // The 23 rows in catalogue order.
    static const std::vector<ToolInfo>& tools();
    // The row of a tool; every tool has exactly one.
    static const ToolInfo& info(ToolID tool);
    // The rows that need the permission, in catalogue order.
    static std::vector<ToolInfo> tools(Permission permission);
};
