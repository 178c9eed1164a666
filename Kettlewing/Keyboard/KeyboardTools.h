#pragma once

#include "KettlewingKit/Keyboard/KeyRemap.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Defaults;
class KeyRemapService;
class PermissionProbe;
class RunningApps;
class ShortcutRemapper;

// The keyboard tool: the user's key remaps and shortcut remaps, kept in the preferences
// "keyboard.keys" and "keyboard.shortcuts", applied while the tool is on. Every change of a
// list saves it and, while the tool is on, applies it. Main thread only.
class KeyboardTools : public QObject {
    Q_OBJECT
public:
    static constexpr const char* keysKey = "keyboard.keys";
    static constexpr const char* shortcutsKey = "keyboard.shortcuts";

    // Reads both lists (a missing or undecodable one is empty; nothing is saved or applied).
    // `isOn` tells, at the moment of a change, whether the tool is switched on.
    KeyboardTools(std::shared_ptr<Defaults> defaults, std::shared_ptr<KeyRemapService> keys,
                  std::shared_ptr<ShortcutRemapper> shortcuts, std::shared_ptr<PermissionProbe> permissions,
                  std::function<bool()> isOn, QObject* parent = nullptr);
    ~KeyboardTools() override;

    // Over the installed services, on when the registry has the tool on; made on first use.
    static KeyboardTools& shared();

    const std::vector<KeyRemap>& keyRemaps() const { return m_keyRemaps; }
    void setKeyRemaps(std::vector<KeyRemap> remaps);
    const std::vector<ShortcutRemap>& shortcutRemaps() const { return m_shortcutRemaps; }
    void setShortcutRemaps(std::vector<ShortcutRemap> remaps);
    // True exactly while the shortcut remaps are taken.
    bool tapRunning() const { return m_tapRunning; }
    // The last problem of the key remaps or of the shortcut remaps.
    const std::optional<QString>& lastError() const { return m_lastError; }

    // Checks the key remaps for keys remapped twice and sets them; sets lastError either way.
    void applyKeys();
    // Takes the shortcut remaps again (none when the list is empty or the session does not
    // allow rewriting key presses).
    void applyTap();
    // Gives the shortcut remaps back and lets go of any key held for a rewritten press.
    void removeTap();
    // The registry's entries: start = applyKeys, applyTap; stop = every key remap given back
    // (its result dropped), removeTap.
    void start();
    void stop();

signals:
    void keyRemapsChanged();
    void shortcutRemapsChanged();
    // tapRunning or lastError changed.
    void stateChanged();

private:
    void setLastError(std::optional<QString> error);
    void setTapRunning(bool running);

    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<KeyRemapService> m_keys;
    std::shared_ptr<ShortcutRemapper> m_shortcuts;
    std::shared_ptr<PermissionProbe> m_permissions;
    std::function<bool()> m_isOn;
    std::vector<KeyRemap> m_keyRemaps;
    std::vector<ShortcutRemap> m_shortcutRemaps;
    bool m_tapRunning = false;
    std::optional<QString> m_lastError;
};
