/*
 * Binds hot keys in a running sway by sending it commands, and keeps a record of them on disk so
 * that a later run can remove what an earlier one left. bind checks its input and sway's
 * configuration, sends the command, then stores the combination in m_bound and rewrites the
 * record; unbind reverses this. removeLeftovers must run before the first bind, since it unbinds
 * whatever the record lists and then replaces it with m_bound. Combinations are compared in
 * normalized form but sent to sway as written.
 */
#include "Platform/Linux/SwayBindings.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "Platform/AtomicFile.h"
#include "Platform/Linux/SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace {
constexpr std::uintmax_t maxRecord = 64 * 1024;

// Modifier names sway takes, by canonical name.
QString canonicalModifier(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("mod4") || n == QLatin1String("super") || n == QLatin1String("logo"))
        return QStringLiteral("Mod4");
    if (n == QLatin1String("ctrl") || n == QLatin1String("control")) return QStringLiteral("Ctrl");
    if (n == QLatin1String("mod1") || n == QLatin1String("alt")) return QStringLiteral("Alt");
    if (n == QLatin1String("shift")) return QStringLiteral("Shift");
    // Other names, such as Mod5, keep their spelling and case.
    return name;
}

// The command for `sh -c`, each word in single quotes. The words are plain (CommandHotKeys), so
// neither sway's command language nor the shell finds anything of its own in them.
QString shellWords(const QStringList& words)
{
    QStringList out;
    for (const QString& w : words)
        out << QLatin1Char('\'') + w + QLatin1Char('\'');
    return out.join(QLatin1Char(' '));
}
} // namespace

SwayBindings::SwayBindings(QByteArray socket, std::filesystem::path record)
    : m_socket(std::move(socket)), m_record(std::move(record))
{
}

// Each request goes through a temporary SwayIpc, so no client is kept between calls.
std::optional<QByteArray> SwayBindings::ask(quint32 type, const QByteArray& payload) const
{
    return SwayIpc(m_socket).ask(type, payload);
}

bool SwayBindings::run(const QString& command) const
{
    return SwayIpc(m_socket).run(command);
}

bool SwayBindings::available()
{
    return ask(getVersion, {}).has_value();
}

QString SwayBindings::combination(const QString& keysym, quint32 modifiers)
{
    return GlobalHotKeys::written(keysym, modifiers, {"Mod4+", "Ctrl+", "Alt+", "Shift+"});
}

// Gives different spellings of a combination one form for comparing: "shift+super+Q" becomes
// "Mod4+Shift+q". The last part is taken as the key; the four known modifiers follow in fixed
// order, repeats dropped, then any others sorted.
QString SwayBindings::normalized(const QString& combination)
{
    QStringList parts = combination.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString key = parts.takeLast().toLower();
    QStringList modifiers;
    for (const QString& p : std::as_const(parts))
        modifiers << canonicalModifier(p);
    QStringList ordered;
    for (const char* name : {"Mod4", "Ctrl", "Alt", "Shift"})
        if (modifiers.removeAll(QLatin1String(name))) ordered << QLatin1String(name);
    modifiers.sort();
    ordered << modifiers << key;
    return ordered.join(QLatin1Char('+'));
}

// Collects the combinations in one pass, so a variable counts only from its set line on. After
// "set $mod Mod4", the line "bindsym --release $mod+Shift+q kill" yields "Mod4+Shift+q". Bindings
// inside a mode block are included too, because each line is judged by its own first word.
QSet<QString> SwayBindings::configBindings(const QString& config)
{
    std::vector<std::pair<QString, QString>> variables;
    QSet<QString> out;
    bool inBlock = false;
    const auto take = [&](QStringList words) {
        // Options such as --release stand before the combination.
        while (!words.isEmpty() && words.front().startsWith(QLatin1String("--")))
            words.removeFirst();
        if (words.isEmpty()) return;
        QString combo = words.front();
        // The longest name first, so $mod doesn't eat $modifier.
        for (const auto& [name, value] : variables)
            combo.replace(name, value);
        out.insert(normalized(combo));
    };
    for (const QString& raw : config.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Inside "bindsym { ... }" each line starts directly with its options or combination,
        // without the word bindsym.
        if (inBlock) {
            if (line == QLatin1String("}"))
                inBlock = false;
            else
                take(words);
            continue;
        }
        const QString first = words.takeFirst();
        if (first == QLatin1String("set") && words.size() >= 2 && words[0].startsWith(QLatin1Char('$'))) {
            variables.emplace_back(words[0], words.mid(1).join(QLatin1Char(' ')));
            std::sort(variables.begin(), variables.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        } else if (first == QLatin1String("bindsym")) {
            if (words.size() == 1 && words[0] == QLatin1String("{"))
                inBlock = true;
            else
                take(words);
        }
    }
    return out;
}

QSet<QString> SwayBindings::configured() const
{
    const auto reply = ask(getConfig, {});
    // No reply gives the same empty set as a configuration without bindings.
    if (!reply) return {};
    return configBindings(
        QJsonDocument::fromJson(*reply).object().value(QStringLiteral("config")).toString());
}

void SwayBindings::writeRecord() const
{
    if (m_record.empty()) return;
    // The first line names the sway these bindings belong to, so removeLeftovers can tell an
    // earlier login's record from this one's. With nothing bound the file is emptied instead. A
    // failed write is ignored and the bindings stay in force.
    QByteArray text = "sway " + m_socket + '\n';
    for (const auto& [id, combo] : m_bound)
        text += combo.toUtf8() + '\n';
    const QByteArray bytes = m_bound.empty() ? QByteArray() : text;
    (void)AtomicFile::write(m_record, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void SwayBindings::removeLeftovers()
{
    if (m_record.empty()) return;
    const StoredFile::Read read = StoredFile::read(m_record, maxRecord);
    if (!read.ok()) return;
    const QList<QByteArray> lines = QByteArray::fromStdString(read.bytes).split('\n');
    // Another sway (a new login) has none of them.
    if (lines.isEmpty() || lines.front() != "sway " + m_socket) {
        writeRecord();
        return;
    }
    const QSet<QString> mine = configured();
    // Starts after the header line. The pattern lets only a single plain word into the command, so
    // nothing in a record line can start a second command; the empty piece after the last newline
    // is skipped as well.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString combo = QString::fromUtf8(lines[i]).trimmed();
        // A combination sway's configuration binds since (a reload) is the user's now.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+]+$"));
        if (combo.isEmpty() || !plain.match(combo).hasMatch() || mine.contains(normalized(combo))) continue;
        run(QStringLiteral("unbindsym ") + combo);
    }
    writeRecord();
}

bool SwayBindings::bind(quint32 id, const QString& keysym, quint32 modifiers, const QStringList& command,
                        const QString&)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(keysym).hasMatch() || command.isEmpty()) return false;
    const QString combo = combination(keysym, modifiers);
    // A bindsym sent now would take the combination over from the user's own configuration, so the
    // hot key is refused instead.
    if (configured().contains(normalized(combo))) return false;
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    for (const QString& word : command)
        if (!plainWord.match(word).hasMatch()) return false;
    // sway's exec hands the rest of the line to `sh -c`.
    if (!run(QStringLiteral("bindsym --no-repeat %1 exec %2").arg(combo, shellWords(command)))) return false;
    // Stored only after sway accepted the command, so the record lists no refused combination that
    // a later run would unbind.
    m_bound[id] = combo;
    writeRecord();
    return true;
}

void SwayBindings::unbind(quint32 id)
{
    const auto it = m_bound.find(id);
    if (it == m_bound.end()) return;
    // The entry is dropped whatever sway answers; an unknown id does nothing.
    run(QStringLiteral("unbindsym ") + it->second);
    m_bound.erase(it);
    writeRecord();
}
