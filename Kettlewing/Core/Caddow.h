#pragma once

#include "Kettlewing/Core/PendingPermission.h"
#include "KettlewingKit/Core/Diagnostics.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

class HotKeyCenter;
class ToolRegistry;

// The registry: which tools are on, each tool's global shortcut and the warning under it, the
// last known permission states, the menu's section order and the login item. Tools are
// switched on and off only through setOn, which checks permissions, offers a suggested
// shortcut once, saves, re-registers every hot key and starts or stops the tool through its
// registration in the tool registry. It owns no tool. Reads and writes its preferences through the installed
// Defaults. Main thread only.
class Caddow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList groupOrder READ groupOrder NOTIFY groupOrderChanged)
    Q_PROPERTY(QString launchAtLoginError READ launchAtLoginError NOTIFY launchAtLoginChanged)

public:
    // Loads the preferences, reads the permissions, registers the hot keys and calls every
    // tool's launch entry. No tool is started until startOnTools().
    Caddow(HotKeyCenter& hotKeys, const ToolRegistry& tools, QObject* parent = nullptr);
    // Whether this session lets any shortcut fire (not under Wayland).
    bool shortcutsCanWork() const;
    // Why they can't, where the hot keys can tell; empty otherwise.
    QString whyShortcutsCannotWork() const;
    ~Caddow() override;

    // The app's registry over HotKeyCenter::shared() and ToolRegistry::shared(), built on first
    // use (after the application object and the platform services) and kept for the process.
    static Caddow& shared();

    // The shortcut each tool is offered once, as the first-launch data give it.
    static const std::map<ToolID, Shortcut>& suggested();

    // Preference keys.
    static constexpr const char* enabledKey = "tools.enabled";
    static constexpr const char* shortcutsKey = "tools.shortcuts";
    // The tools and keys whose refusal the user was told of ("run=Alt+Space").
    static constexpr const char* refusedToldKey = "tools.shortcutsRefusedTold";
    // The modifiers whose keys the desktop takes for itself that the user was told of ("command").
    static constexpr const char* heldModifiersToldKey = "tools.modifiersHeldTold";
    // The tools and keys that took a window manager's own key first that the user was told of.
    static constexpr const char* desktopKeysToldKey = "tools.desktopKeysTakenTold";
    // What the toast says when the desktop takes the key of a whole modifier (a Shortcut bit),
    // named by the window manager's name (empty: unknown).
    static QString heldModifierTitle(quint32 modifier);
    static QString heldModifierDetail(quint32 modifier, const QString& windowManager);
    // "shortcut.suggested.<tool raw value>": true once the tool was offered its shortcut.
    static QString suggestedKey(ToolID tool);

    const std::set<ToolID>& enabled() const { return m_enabled; }
    bool isOn(ToolID tool) const { return m_enabled.count(tool) != 0; }
    const std::map<ToolID, Shortcut>& shortcuts() const { return m_shortcuts; }
    std::optional<Shortcut> shortcut(ToolID tool) const;
    // The tool's shortcut while its key is held for it (registered, and not taken by the
    // desktop): what every view shows as the tool's key. None otherwise, so a refused key is
    // never advertised; its note says why.
    std::optional<Shortcut> workingShortcut(ToolID tool) const;
    // Whether `key` may be named as the key that opens the tool, as the welcome and the key card
    // name Run's: it is the tool's key, or the one it is offered when first switched on, and it is
    // not known to fail here (refused or taken at the last registration, or told so earlier).
    bool keyCanBeNamed(ToolID tool, const Shortcut& key) const;
    // A row's fixed key text (the Presenting card's ⌃⌥⌘ reminders), or none while a modifier in
    // it is known to be kept by the desktop, where that key never works.
    static QString keyTextHere(const QString& keys);
    // The warning under each tool's shortcut field. A clash between tools and a key that could
    // not be registered are as the last applyShortcuts() found them; a registered key the
    // desktop also uses is checked when the note is asked for, against the desktop's shortcuts
    // read then (reading them can load the desktop engine, which no start needs).
    std::map<ToolID, QString> shortcutNotes() const;
    QString shortcutNote(ToolID tool) const;
    const std::map<Permission, bool>& permissions() const { return m_permissions; }
    bool isGranted(Permission permission) const;
    // Whether `tool` has what `permission` is for: granted, or the tool does without it here.
    bool hasFor(ToolID tool, Permission permission) const;
    const std::optional<PendingPermission>& pendingPermission() const { return m_pendingPermission; }
    // The settings window clears it when the user dismisses the explainer.
    void setPendingPermission(std::optional<PendingPermission> pending);
    // The reason the last launch-at-login change failed; empty when it succeeded.
    const QString& launchAtLoginError() const { return m_launchAtLoginError; }
    // Always normalised.
    const QStringList& groupOrder() const { return m_groupOrder; }

    // Switches a tool on or off (see the .cpp for the steps). A tool that lacks a permission
    // stays off and becomes the pending permission; nothing else changes then.
    void setOn(ToolID tool, bool on);
    // The explainer's Continue: asks for the permission and waits for it; the tool is switched
    // on by the refreshPermissions() that first reads the permission as granted.
    void grantAndEnable(ToolID tool, Permission permission);
    // The permission the tool waits for, if any.
    std::optional<Permission> waiting(ToolID tool) const;
    // Reads the five permission states again; switches on the tools whose wait is over.
    void refreshPermissions();
    // Re-registers every hot key and rebuilds the notes.
    void applyShortcuts();
    // Stores (or with none, removes) the tool's shortcut, saves and re-registers.
    void setShortcut(std::optional<Shortcut> shortcut, ToolID tool);
    // Starts every tool that is on; called once after launch.
    void startOnTools();
    // The tool's registered entries.
    void startTool(ToolID tool);
    void stopTool(ToolID tool);
    void runTool(ToolID tool);
    // The quit entry, or the stop entry when the tool has none.
    void quitTool(ToolID tool);
    // Stores a new menu section order; the standard order is stored as no key at all.
    void setGroupOrder(const QStringList& order);
    // Registers or unregisters Kettlewing as a login item.
    void setLaunchAtLogin(bool on);

    // What a feedback report carries about the tools: the tools on and the permission states
    // from here, the options line from the tools' own settings. Built afresh on every call.
    FeedbackPayload::Diagnostics diagnostics() const;
    // Fills the tools' settings into the state; installed once by the feedback area, so this
    // folder needs none of the tools' headers. Without it the settings read as their zero values.
    static void setDiagnosticsOptions(std::function<void(DiagnosticsState&)> fill);
    // A toast of the registry's notices: it shows one at a time, each told here after the one
    // before has gone. Tools tell what the user should hear once here too.
    void tell(const QString& title, const QString& detail);

signals:
    void enabledChanged();
    void shortcutsChanged();
    void shortcutNotesChanged();
    void permissionsChanged();
    void pendingPermissionChanged();
    void waitingForChanged();
    void groupOrderChanged();
    // After every launch-at-login change, failed or not: the status is read from the platform.
    void launchAtLoginChanged();

private:
    // A toast, once per tool and key, for shortcuts another program holds.
    void tellRefused(const std::map<ToolID, QString>& refused, const std::set<ToolID>& registered);
    // A toast, once per modifier while the desktop holds it, for modifiers whose keys it takes;
    // `checked` are the modifiers asked about.
    void tellHeldModifiers(quint32 held, quint32 checked);
    // A toast, once per tool and key, for a registered key that the window manager binds on its
    // windows: the app's key comes first, and the manager's binding no longer works.
    void tellDesktopKeysTaken(const std::set<ToolID>& registered);
    void tellNext();
    void persist();
    void giveDefaultShortcut(ToolID tool);

    HotKeyCenter& m_hotKeys;
    const ToolRegistry& m_tools;
    std::set<ToolID> m_enabled;
    std::map<ToolID, Shortcut> m_shortcuts;
    std::map<ToolID, QString> m_shortcutNotes;
    // The tools whose key was registered: their note is the desktop's use of the same keys.
    std::set<ToolID> m_registeredKeys;
    std::map<Permission, bool> m_permissions;
    std::deque<std::pair<QString, QString>> m_notices;
    bool m_telling = false;
    std::optional<PendingPermission> m_pendingPermission;
    QString m_launchAtLoginError;
    QStringList m_groupOrder;
    std::map<ToolID, Permission> m_waitingFor;
};
