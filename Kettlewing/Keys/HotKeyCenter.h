#pragma once

#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class GlobalHotKeys;

// Makes shortcuts work from any application. Two kinds of hot key share one numbering:
// a tool's key (id = catalogue index + 1, so 1 to 23), registered by the registry for each
// enabled tool, and a tool's named extra keys ("presentDraw", "zone3", ...), registered by the
// tool's own code, whose ids start at 1001 and stay with their name for the life of the process.
// A press only queues its action: the action is looked up and run on the main thread, as
// the maps are when it runs. Main thread only.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit HotKeyCenter(std::shared_ptr<GlobalHotKeys> keys, QObject* parent = nullptr);
    ~HotKeyCenter() override;

    // The centre over the installed GlobalHotKeys service, created on first use (after the
    // application object) and kept for the process.
    static HotKeyCenter& shared();
    // Whether the session lets the app take global keys at all.
    bool serviceAvailable() const;
    // Why not, where the service can tell (GlobalHotKeys::whyUnavailable).
    QString whyUnavailable() const;
    // Of `modifiers` (Carbon mask), those whose keys another program takes on their own, so
    // that no key with them arrives although it registers.
    quint32 modifiersHeldElsewhere(quint32 modifiers) const;

    // The id of a tool's hot key: its catalogue index + 1.
    static constexpr quint32 toolID(ToolID tool) { return quint32(toolIndex(tool)) + 1; }
    // The first id handed to an extra name.
    static constexpr quint32 firstExtraID = 1001;

    // Takes the tool's shortcut from the desktop, first dropping any key the tool held. True
    // when the desktop gave it; false leaves the tool without key and without action.
    // (Named so because `register` is a C++ keyword.)
    bool registerTool(const Shortcut& shortcut, ToolID tool, Action action);
    // registerTool() for each, asking the desktop for all the keys at once; the answers in order.
    struct ToolKey {
        Shortcut shortcut;
        ToolID tool;
        Action action;
    };
    std::vector<bool> registerTools(std::vector<ToolKey> keys);
    // Gives the tool's key back and drops its action.
    void unregister(ToolID tool);

    // Takes a named extra key, first dropping the name's current key. The name gets its id
    // before the desktop is asked, so it keeps that id even when refused. True when taken.
    // Two names may hold one combination (Stage borrows the presenter's draw key): the desktop
    // is asked once, a press runs the action of the name registered last, and the combination
    // stays held until the last of its names lets go.
    bool registerExtra(const Shortcut& shortcut, const QString& key, Action action);
    // Gives one extra key back and drops its action; the name keeps its id.
    void unregisterExtra(const QString& key);
    // Does unregisterExtra for every registered name that begins with `prefix` (case-sensitive).
    void unregisterExtras(const QString& prefix);

    // Gives every tool key back while a shortcut is recorded, keeping the actions and the
    // extra keys. The tool keys come back when the registry applies its shortcuts again.
    void suspendAll();

    // What tests and views may ask: whether a tool's key or an extra name is held now, and
    // the id a name was given (none before its first registration).
    bool isRegistered(ToolID tool) const { return m_refs.count(tool) != 0; }
    bool isExtraRegistered(const QString& key) const { return m_extraRefs.count(key) != 0; }
    std::optional<quint32> extraID(const QString& key) const;

private:
    void installHandler();
    void pressed(quint32 id);
    // The id whose action a press under `id` runs: for a shared combination, its newest name's.
    quint32 actionID(quint32 id) const;

    std::shared_ptr<GlobalHotKeys> m_keys;
    std::set<ToolID> m_refs;
    std::map<quint32, Action> m_actions;
    bool m_installed = false;
    std::set<QString> m_extraRefs;
    QHash<QString, quint32> m_extraIDs;
    quint32 m_nextExtra = firstExtraID - 1;
    // Each held extra name's combination; per combination its names, oldest first, and the id
    // the desktop holds it under.
    std::map<QString, Shortcut> m_extraKeys;
    std::map<Shortcut, std::vector<QString>> m_sharers;
    std::map<Shortcut, quint32> m_grabIDs;
};
