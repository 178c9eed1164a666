#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class Caddow;
struct FinderRequest;
class QWidget;

// Everything the app needs of one tool, filled once by the tool's own registration function
// (for example `registerAwake(ToolRegistry&)` in Kettlewing/Awake/). An entry left empty
// does nothing and shows nothing.
struct ToolRegistration {
    using Action = std::function<void(Caddow&)>;
    using Widget = std::function<QWidget*(Caddow&)>;

    // Life cycle, each handed the registry.
    // Once, when the registry is built at start-up, whether the tool is on or not.
    Action launch;
    // When the tool is switched on (also when it already was) and at launch when it is on.
    Action start;
    // When the tool is switched off (also when it already was).
    Action stop;
    // The tool's main action: its hot key, its row in the panel, the launcher's tool actions.
    // Does not depend on whether the tool is on.
    Action run;
    // When the app quits while the tool is on; left empty, the stop entry runs instead.
    Action quit;
    // Whether the tool does without one of its permissions here, the desktop giving what it is
    // for another way (keys typed through the desktop's own remote keyboard, which asks the user
    // itself). Asked when the tool is switched on and for its page's needs.
    std::function<bool(Permission)> doesWithout;

    // The tool's settings page.
    // Whether the page offers a global shortcut (the Finder tools never do).
    bool shortcutField = true;
    // The line under the shortcut field.
    QString shortcutHelp;
    // A card of the tool's own after its shortcut and permissions, above its options (the
    // file-manager extension's card).
    Widget settingsCard;
    // The tool's own options, below its switch, shortcut and permissions.
    Widget pane;

    // The menu panel, in the tool's catalogue section.
    // A card of the tool's own.
    Widget card;
    // The title of the tool's row in its section's card; the row runs the tool.
    QString menuRow;
    // The symbol on the row's tile, in the tool's colour; empty, the tool's own.
    QString menuRowSymbol;
    // The text at the row's end: unset, the tool's shortcut as the user set it; set, this fixed
    // reminder of the default keys, or nothing when it is empty.
    std::optional<QString> menuRowKeys;
    // A widget in its section's card, straight under the tool's row (the mouse tools' other
    // rows).
    Widget menuItem;
    // The tool's row and item come before the other tools' in its section's card (Stage heads
    // the presenter's rows).
    bool menuFirst = false;
    // The tool's row and item come after the other tools' in its section's card (the shortcut
    // coach's last tip closes the Windows card, below the reopen row).
    bool menuLast = false;
    // The tool's item alone comes after every row and item of its section's card (the rename's
    // undo closes the Finder card, below the journal's rows; the colour picker's swatches come
    // after the Screen card's rows).
    bool menuItemLast = false;
    // A widget under its section's title, above the rows, made whenever a tool of the section
    // is on, this one or another (the Finder section's word that the extension is missing).
    // It hides itself while it has nothing to say.
    Widget menuNotice;

    // The file manager: the kettlewing://finder/<action> requests the tool carries out, and
    // what it does with one that passed the Finder tools' checks.
    QStringList finderActions;
    std::function<void(const FinderRequest&)> finderRequest;
};

// The one table of every tool's registration. The registry's start/stop/run/quit, the tool
// page, the panel and the file-manager requests read it; nothing else names a tool.
class ToolRegistry {
public:
    // An empty table; tests fill their own.
    ToolRegistry() = default;

    // The app's table, filled by registerTools() (Kettlewing/Tools.cpp) on first use.
    static ToolRegistry& shared();

    // The tool's registration, emptied: a second registration replaces the first whole.
    ToolRegistration& add(ToolID tool);
    const ToolRegistration& operator[](ToolID tool) const { return m_rows[size_t(toolIndex(tool))]; }
    // For tests that change part of a registration.
    ToolRegistration& operator[](ToolID tool) { return m_rows[size_t(toolIndex(tool))]; }
    bool isRegistered(ToolID tool) const { return m_registered[size_t(toolIndex(tool))]; }
    // Whether the tool shows anything in the panel: a card, a row or an item.
    bool showsInPanel(ToolID tool) const;
    // The notices of a catalogue section's tools, in catalogue order, whether they are on or not.
    std::vector<ToolRegistration::Widget> menuNotices(const QString& section) const;
    // Every file-manager action and the tool that carries it out.
    std::map<QString, ToolID> finderActions() const;

private:
    std::array<ToolRegistration, toolCount> m_rows;
    std::array<bool, toolCount> m_registered{};
};

// Fills the table: one line per tool, each calling the registration function in the tool's
// own folder. Defined in Kettlewing/Tools.cpp.
void registerTools(ToolRegistry& tools);
