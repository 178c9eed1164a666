/*
 * Keeps the app's global keys as GNOME custom key bindings, each an entry at its own path plus a
 * mention of that path in a shared list. The list also holds the user's own entries, so every
 * change reads it, alters only the app's paths and writes the rest back. bind compares
 * accelerators in normalized form to detect a combination already taken, and unbind and
 * removeLeftovers take entries out again. All access goes through the functions passed in as
 * Settings.
 */
#include "Platform/Linux/GnomeCustomKeys.h"

#include "KettlewingKit/Core/Shortcut.h"

#include <QRegularExpression>

namespace {
QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}
} // namespace

GnomeCustomKeys::GnomeCustomKeys(Settings settings) : m_settings(std::move(settings)) {}

bool GnomeCustomKeys::available()
{
    // Both schemas are needed: one holds the list, the other describes a single entry.
    return m_settings.installed(text(listSchema)) && m_settings.installed(text(entrySchema));
}

QString GnomeCustomKeys::path(quint32 id)
{
    return text(folder) + text(mark) + QString::number(id) + QLatin1Char('/');
}

bool GnomeCustomKeys::isOurs(const QString& path)
{
    // The digits and the closing slash after the mark tell the app's entries from the user's, such
    // as one ending in "custom0/".
    static const QRegularExpression ours(QRegularExpression::escape(text(folder) + text(mark)) +
                                         QStringLiteral("\\d+/$"));
    return ours.match(path).hasMatch();
}

QStringList GnomeCustomKeys::entries() const
{
    return m_settings.read(text(listSchema), QString(), text(listKey)).value_or(QStringList());
}

bool GnomeCustomKeys::setEntries(const QStringList& paths) const
{
    return m_settings.write(text(listSchema), QString(), text(listKey), paths);
}

QString GnomeCustomKeys::accelerator(const QString& keysym, quint32 modifiers)
{
    return GlobalHotKeys::written(keysym, modifiers, {"<Super>", "<Control>", "<Alt>", "<Shift>"});
}

// "<Primary><Shift>C" gives Control and Shift with the key "C", and comes out as
// "<Control><Shift>c". Aliases that name the same modifier collapse, so "<Mod4><Super>x" becomes
// "<Super>x".
QString GnomeCustomKeys::normalized(const QString& accelerator)
{
    static const QRegularExpression modifier(QStringLiteral("<([^>]*)>"));
    QStringList found;
    auto it = modifier.globalMatch(accelerator);
    while (it.hasNext()) {
        const QString n = it.next().captured(1).toLower();
        if (n == QLatin1String("super") || n == QLatin1String("mod4"))
            found << QStringLiteral("Super");
        else if (n == QLatin1String("control") || n == QLatin1String("ctrl") || n == QLatin1String("primary"))
            found << QStringLiteral("Control");
        else if (n == QLatin1String("alt") || n == QLatin1String("mod1"))
            found << QStringLiteral("Alt");
        else if (n == QLatin1String("shift"))
            found << QStringLiteral("Shift");
        else
            found << n;
    }
    QString key = accelerator;
    key.remove(modifier);
    QStringList ordered;
    for (const char* name : {"Super", "Control", "Alt", "Shift"})
        if (found.removeAll(QLatin1String(name))) ordered << QLatin1String(name);
    // Names outside the four known ones are sorted, so their order in the input makes no
    // difference to the comparison.
    found.sort();
    ordered << found;
    QString out;
    for (const QString& m : std::as_const(ordered))
        out += QLatin1Char('<') + m + QLatin1Char('>');
    return out + key.trimmed().toLower();
}

void GnomeCustomKeys::removeLeftovers()
{
    const QStringList list = entries();
    QStringList kept;
    for (const QString& p : list) {
        if (isOurs(p))
            m_settings.reset(text(entrySchema), p);
        else
            kept << p;
    }
    // The list is written only when something was dropped, which spares the daemon a needless
    // change.
    if (kept.size() != list.size()) setEntries(kept);
}

bool GnomeCustomKeys::bind(quint32 id, const QString& keysym, quint32 modifiers, const QStringList& command,
                           const QString& description)
{
    // None of these characters has a meaning to a shell, so joining the words with spaces and
    // splitting them again gives the same words. An empty word fails too.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (command.isEmpty()) return false;
    for (const QString& word : command)
        if (!plain.match(word).hasMatch()) return false;
    const QString binding = accelerator(keysym, modifiers);
    const QString wanted = normalized(binding);
    const QString at = path(id);
    QStringList list = entries();
    for (const QString& p : std::as_const(list)) {
        // The key's own entry is passed over, or binding the same id again would collide with
        // itself.
        if (p == at) continue;
        const QStringList theirs =
            m_settings.read(text(entrySchema), p, QStringLiteral("binding")).value_or(QStringList());
        if (!theirs.isEmpty() && normalized(theirs.front()) == wanted) return false;
    }
    // The entry is whole before the list names it: the settings daemon reads it when it's listed.
    // GNOME splits the command as a shell would; its words are plain.
    if (!m_settings.write(text(entrySchema), at, QStringLiteral("name"), {description}) ||
        !m_settings.write(text(entrySchema), at, QStringLiteral("command"),
                          {command.join(QLatin1Char(' '))}) ||
        !m_settings.write(text(entrySchema), at, QStringLiteral("binding"), {binding})) {
        m_settings.reset(text(entrySchema), at);
        return false;
    }
    // A path already listed keeps its place; only the entry's contents have changed.
    if (!list.contains(at)) {
        list << at;
        if (!setEntries(list)) {
            // Without its place in the list the entry would never be used, so its values are taken
            // back.
            m_settings.reset(text(entrySchema), at);
            return false;
        }
    }
    return true;
}

void GnomeCustomKeys::unbind(quint32 id)
{
    const QString at = path(id);
    QStringList list = entries();
    // The path leaves the list before its values are reset, so the list doesn't name an emptied
    // entry.
    if (list.removeAll(at)) setEntries(list);
    m_settings.reset(text(entrySchema), at);
}
