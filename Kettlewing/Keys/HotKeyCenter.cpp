#include "Kettlewing/Keys/HotKeyCenter.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Platform.h"

#include <QMetaObject>
#include <QPointer>

HotKeyCenter::HotKeyCenter(std::shared_ptr<GlobalHotKeys> keys, QObject* parent)
    : QObject(parent), m_keys(std::move(keys))
{
}

HotKeyCenter::~HotKeyCenter()
{
    // The service may outlive the centre: it must not call back into a dead object.
    if (m_installed) m_keys->setPressHandler({});
}

HotKeyCenter& HotKeyCenter::shared()
{
    static QPointer<HotKeyCenter> center;
    return SharedObjects::one(center, [] { return new HotKeyCenter(Platform::shared<GlobalHotKeys>()); });
}

void HotKeyCenter::installHandler()
{
    if (m_installed) return;
    m_installed = true;
    QPointer<HotKeyCenter> self(this);
    m_keys->setPressHandler([self](quint32 id) {
        if (self) self->pressed(id);
    });
}

void HotKeyCenter::pressed(quint32 id)
{
    // Queued even on the main thread, so the action is looked up when it runs: a key
    // unregistered between the press and then does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto it = m_actions.find(actionID(id));
            if (it == m_actions.end()) return;
            // A copy: the action may unregister its own key, which destroys the stored one.
            const Action action = it->second;
            if (action) action();
        },
        Qt::QueuedConnection);
}

bool HotKeyCenter::serviceAvailable() const
{
    return m_keys && m_keys->isAvailable();
}

QString HotKeyCenter::whyUnavailable() const
{
    return m_keys ? m_keys->whyUnavailable() : QString();
}

quint32 HotKeyCenter::modifiersHeldElsewhere(quint32 modifiers) const
{
    return m_keys->modifiersHeldElsewhere(modifiers);
}

bool HotKeyCenter::registerTool(const Shortcut& shortcut, ToolID tool, Action action)
{
    return registerTools({{shortcut, tool, std::move(action)}}).front();
}

std::vector<bool> HotKeyCenter::registerTools(std::vector<ToolKey> keys)
{
    std::vector<std::pair<quint32, Shortcut>> asked;
    for (const ToolKey& key : keys) {
        unregister(key.tool);
        asked.emplace_back(toolID(key.tool), key.shortcut);
    }
    installHandler();
    std::vector<bool> taken = m_keys->registerKeys(asked);
    taken.resize(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!taken[i]) continue;
        m_refs.insert(keys[i].tool);
        m_actions[asked[i].first] = std::move(keys[i].action);
    }
    return taken;
}

void HotKeyCenter::unregister(ToolID tool)
{
    if (m_refs.erase(tool)) m_keys->unregisterKey(toolID(tool));
    m_actions.erase(toolID(tool));
}

quint32 HotKeyCenter::actionID(quint32 id) const
{
    for (const auto& [shortcut, grabID] : m_grabIDs) {
        if (grabID != id) continue;
        const auto sharers = m_sharers.find(shortcut);
        if (sharers == m_sharers.end() || sharers->second.empty()) break;
        return m_extraIDs.value(sharers->second.back(), id);
    }
    return id;
}

bool HotKeyCenter::registerExtra(const Shortcut& shortcut, const QString& key, Action action)
{
    unregisterExtra(key);
    installHandler();
    auto found = m_extraIDs.constFind(key);
    const quint32 id = found != m_extraIDs.constEnd() ? *found : ++m_nextExtra;
    m_extraIDs.insert(key, id);
    // X11 does not count grabs: a second grab of a held combination is refused, and releasing
    // either would drop the key for both. The combination is held once, for all its names.
    std::vector<QString>& sharers = m_sharers[shortcut];
    if (sharers.empty()) {
        if (!m_keys->registerKey(id, shortcut)) {
            m_sharers.erase(shortcut);
            return false;
        }
        m_grabIDs[shortcut] = id;
    }
    sharers.push_back(key);
    m_extraKeys[key] = shortcut;
    m_extraRefs.insert(key);
    m_actions[id] = std::move(action);
    return true;
}

void HotKeyCenter::unregisterExtra(const QString& key)
{
    const auto found = m_extraIDs.constFind(key);
    if (found == m_extraIDs.constEnd()) return;
    const quint32 id = *found;
    m_actions.erase(id);
    if (!m_extraRefs.erase(key)) return;
    const Shortcut shortcut = m_extraKeys[key];
    m_extraKeys.erase(key);
    std::vector<QString>& sharers = m_sharers[shortcut];
    std::erase(sharers, key);
    const quint32 grabID = m_grabIDs[shortcut];
    if (sharers.empty()) {
        m_keys->unregisterKey(grabID);
        m_sharers.erase(shortcut);
        m_grabIDs.erase(shortcut);
        return;
    }
    if (grabID != id) return;
    // The combination stays held, now under a remaining name's id.
    m_keys->unregisterKey(grabID);
    const quint32 next = m_extraIDs.value(sharers.back());
    if (m_keys->registerKey(next, shortcut)) {
        m_grabIDs[shortcut] = next;
        return;
    }
    // Taken by another program in between: none of the names holds it any more.
    for (const QString& name : std::vector<QString>(sharers)) {
        m_extraRefs.erase(name);
        m_extraKeys.erase(name);
        m_actions.erase(m_extraIDs.value(name));
    }
    m_sharers.erase(shortcut);
    m_grabIDs.erase(shortcut);
}

void HotKeyCenter::unregisterExtras(const QString& prefix)
{
    const std::set<QString> names = m_extraRefs;
    for (const QString& name : names)
        if (name.startsWith(prefix, Qt::CaseSensitive)) unregisterExtra(name);
}

void HotKeyCenter::suspendAll()
{
    for (ToolID tool : m_refs)
        m_keys->unregisterKey(toolID(tool));
    m_refs.clear();
}

std::optional<quint32> HotKeyCenter::extraID(const QString& key) const
{
    const auto found = m_extraIDs.constFind(key);
    if (found == m_extraIDs.constEnd()) return std::nullopt;
    return *found;
}
