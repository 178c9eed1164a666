#include "Kettlewing/Keys/HotKeyCenter.h"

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
    static HotKeyCenter* center = new HotKeyCenter(Platform::shared<GlobalHotKeys>());
    return *center;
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
            const auto it = m_actions.find(id);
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

bool HotKeyCenter::registerTool(const Shortcut& shortcut, ToolID tool, Action action)
{
    unregister(tool);
    installHandler();
    const quint32 id = toolID(tool);
    if (!m_keys->registerKey(id, shortcut)) return false;
    m_refs.insert(tool);
    m_actions[id] = std::move(action);
    return true;
}

void HotKeyCenter::unregister(ToolID tool)
{
    if (m_refs.erase(tool)) m_keys->unregisterKey(toolID(tool));
    m_actions.erase(toolID(tool));
}

bool HotKeyCenter::registerExtra(const Shortcut& shortcut, const QString& key, Action action)
{
    unregisterExtra(key);
    installHandler();
    auto found = m_extraIDs.constFind(key);
    const quint32 id = found != m_extraIDs.constEnd() ? *found : ++m_nextExtra;
    m_extraIDs.insert(key, id);
    if (!m_keys->registerKey(id, shortcut)) return false;
    m_extraRefs.insert(key);
    m_actions[id] = std::move(action);
    return true;
}

void HotKeyCenter::unregisterExtra(const QString& key)
{
    const auto found = m_extraIDs.constFind(key);
    if (m_extraRefs.erase(key) && found != m_extraIDs.constEnd()) m_keys->unregisterKey(*found);
    if (found != m_extraIDs.constEnd()) m_actions.erase(*found);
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
