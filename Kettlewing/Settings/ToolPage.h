#pragma once

#include "KettlewingKit/Core/Catalog.h"

#include <QWidget>
#include <functional>
#include <vector>

class Caddow;
#include "Kettlewing/Look/Card.h"
class HotKeyCenter;
class QCheckBox;
class QLabel;
class QPushButton;
class ShortcutRecorder;
class ToolRegistry;
class ToolTile;

// The settings page of one tool: its switch, the wait for a permission, the Finder extension
// card, the shortcut, what it needs and its own options. Every element follows the registry
// live; the page stores nothing itself.
class ToolPage : public QWidget {
    Q_OBJECT
public:
    ToolPage(ToolID id, Caddow& caddow, HotKeyCenter& hotKeys, const ToolRegistry& tools,
             QWidget* parent = nullptr);

    ToolID tool() const { return m_id; }
    QCheckBox* onSwitch() const { return m_switch; }
    ToolTile* tile() const { return m_tile; }
    QWidget* waitingCard() const { return m_waiting; }
    QLabel* waitingLabel() const { return m_waitingText; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    // What to do instead, once the button had nowhere to go.
    QLabel* waitingHowTo() const { return m_waitingHowTo; }
    QWidget* toolCard() const { return m_toolCard; }
    QWidget* shortcutCard() const { return m_shortcutCard; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* offReminder() const { return m_offReminder; }
    QWidget* needsCard() const { return m_needs; }
    // The line under the shortcut where the tool needs no permission; for a file-manager tool,
    // the line under its extension's card saying it needs that and nothing else.
    QWidget* needsNothing() const { return m_needsNothing; }
    static QString finderToolNeeds();
    QWidget* pane() const { return m_pane; }
    QLabel* closingNote() const { return m_closing; }
    // How many times the tile bounced for a change of the on state.
    int bounces() const { return m_bounces; }

private:
    void refresh();
    void rebuildNeeds();

    ToolID m_id;
    ToolInfo m_info;
    Caddow& m_caddow;
    HotKeyCenter& m_hotKeys;
    bool m_wasOn;
    int m_bounces = 0;
    ToolTile* m_tile;
    QCheckBox* m_switch;
    Card* m_waiting;
    QLabel* m_waitingText;
    QWidget* m_waitingHelp = nullptr;
    QPushButton* m_openSettings;
    QLabel* m_waitingHowTo;
    QWidget* m_toolCard = nullptr;
    Card* m_shortcutCard = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_noteIcon = nullptr;
    QWidget* m_noteRow = nullptr;
    QLabel* m_offReminder = nullptr;
    Card* m_needs = nullptr;
    bool m_needsBuilt = false;
    std::vector<bool> m_needsGrants;
    QWidget* m_needsNothing = nullptr;
    QWidget* m_pane = nullptr;
    QLabel* m_closing = nullptr;
};
