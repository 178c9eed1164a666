/*
 * Keeps a map of held shortcuts in step with the bindings in the desktop's store. Registering goes
 * through ready(), which settles once whether the store is usable and clears leftovers before
 * anything is bound. A press reaches the handler only while its id is held.
 */
#include "Platform/Linux/CommandHotKeys.h"

#include "KettlewingKit/Core/Catalog.h"

#include <QRegularExpression>

CommandHotKeys::CommandHotKeys(std::unique_ptr<Store> store, QString program,
                               std::function<QString(quint32 keyCode)> keysymName)
    : m_store(std::move(store)), m_program(std::move(program)), m_keysymName(std::move(keysymName))
{
}

CommandHotKeys::~CommandHotKeys()
{
    // The app quits: no binding of it stays behind to start it again.
    for (const auto& [id, shortcut] : m_held)
        m_store->unbind(id);
}

bool CommandHotKeys::ready() const
{
    // The id 1 is only a sample, to learn whether the program's path gives a command at all. The
    // answer is kept, so a store that was unavailable is not asked again.
    if (!m_available) m_available = !command(m_program, 1).isEmpty() && m_store->available();
    if (*m_available && !m_cleaned) {
        m_cleaned = true;
        m_store->removeLeftovers();
    }
    return *m_available;
}

bool CommandHotKeys::isAvailable() const
{
    return ready();
}

QStringList CommandHotKeys::command(const QString& program, quint32 id)
{
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9/._+-]+$"));
    if (!plain.match(program).hasMatch()) return {};
    return {program, QString::fromLatin1(argument), QString::number(id)};
}

QString CommandHotKeys::description(quint32 id)
{
    // Tool ids count from 1, so id 1 reads allToolIDs[0].
    if (id >= 1 && id <= toolCount)
        return QStringLiteral("Kettlewing: ") + Catalog::info(allToolIDs[id - 1]).name;
    return QStringLiteral("Kettlewing");
}

bool CommandHotKeys::registerKey(quint32 id, const Shortcut& shortcut)
{
    // Comes first so that the id's own old shortcut can't count as a duplicate below. If a later
    // step fails, the id is left with no key.
    unregisterKey(id);
    if (!ready()) return false;
    for (const auto& [other, held] : m_held)
        if (held == shortcut) return false;
    const QString keysym = m_keysymName ? m_keysymName(shortcut.keyCode) : QString();
    if (keysym.isEmpty()) return false;
    const quint32 modifiers =
        shortcut.modifiers & (Shortcut::command | Shortcut::shift | Shortcut::option | Shortcut::control);
    if (!m_store->bind(id, keysym, modifiers, command(m_program, id), description(id))) return false;
    m_held[id] = shortcut;
    return true;
}

void CommandHotKeys::unregisterKey(quint32 id)
{
    if (m_held.erase(id)) m_store->unbind(id);
}

void CommandHotKeys::setPressHandler(PressHandler handler)
{
    // The hot-key centre's first call, keys or none: an earlier run's leftovers go now.
    ready();
    m_handler = std::move(handler);
}

void CommandHotKeys::commandPressed(quint32 id)
{
    // A press can still arrive after its key was released; it is dropped here.
    if (m_held.count(id) && m_handler) m_handler(id);
}
