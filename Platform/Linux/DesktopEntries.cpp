/*
 * Reads desktop entry files and finds the entry that belongs to an id, a window or a process.
 * load() walks the data folders in order and keeps the first readable entry of each id; read()
 * turns one file into an Entry, with its name picked for the locale and its program cut from Exec.
 * startingEntry() tries the window class, then the application id, then what the process folder
 * tells. Entry pointers lead into the loaded set and hold only as long as that set lives
 * unchanged.
 */
#include "Platform/Linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace {
// Resolves the backslash escapes of a value: "a\sb" becomes "a b". An unknown escape loses its
// backslash, so a doubled backslash becomes a single one; a backslash at the very end stays.
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += n;
            break;
        }
    }
    return out;
}

// "de_DE.UTF-8@euro" → the keys to try, most specific first: Name[de_DE@euro], Name[de_DE],
// Name[de@euro], Name[de], Name.
QStringList nameKeys(const QString& localeName)
{
    QString lang = localeName;
    QString modifier;
    // The modifier is saved first, its "@" included, because cutting at the dot would take it away
    // with the encoding.
    if (const auto at = lang.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = lang.mid(at);
        lang.truncate(at);
    }
    if (const auto dot = lang.indexOf(QLatin1Char('.')); dot >= 0) lang.truncate(dot);
    const QString shortLang = lang.section(QLatin1Char('_'), 0, 0);
    QStringList keys;
    // Skips empty and repeated keys: for "de" the full and the short language are the same, which
    // leaves Name[de] and Name.
    const auto add = [&](const QString& l) {
        const QString k = QStringLiteral("Name[%1]").arg(l);
        if (!l.isEmpty() && !keys.contains(k)) keys << k;
    };
    if (!modifier.isEmpty()) add(lang + modifier);
    add(lang);
    if (!modifier.isEmpty()) add(shortLang + modifier);
    add(shortLang);
    keys << QStringLiteral("Name");
    return keys;
}
// Exec's first word, its quotes taken off; "env" and the variables it sets are skipped.
QString programOf(const QString& exec)
{
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    // Runs one step past the end with a made-up space, which closes the last word; without it a
    // lone "viewer" would never be stored. In "env A=1 /usr/bin/viewer %U" the first two words are
    // dropped and /usr/bin/viewer ends the loop. A quote left open gives an empty result.
    for (qsizetype i = 0; i <= exec.size(); ++i) {
        const QChar c = i < exec.size() ? exec.at(i) : QChar(u' ');
        // Inside quotes a backslash takes the next character as it is, so an escaped quote doesn't
        // end the quoted part.
        if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            word += exec.at(++i);
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Marks that a word has begun even if its quotes hold nothing, so "" counts as a word.
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any || !word.isEmpty()) {
                if (!(words.isEmpty() && word == QStringLiteral("env")) &&
                    !(words.isEmpty() && word.contains(QLatin1Char('=')))) {
                    words << word;
                    break;
                }
            }
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    return words.value(0);
}
} // namespace

// The user's folder comes first, and that order matters: load() lets the first file of an id win,
// so a user's own entry replaces the system's. Repeated folders are dropped.
QStringList DesktopEntries::standardDataFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const auto& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!folders.contains(d)) folders << d;
    return folders;
}

// The path below the last "/applications/" makes the id, with slashes turned to dashes:
// "/usr/share/applications/kit/view.desktop" gives "kit-view". Without such a folder only the file
// name counts.
QString DesktopEntries::idOfFile(const QString& path)
{
    static const QString marker = QStringLiteral("/applications/");
    QString rest = path;
    if (const auto at = path.lastIndexOf(marker); at >= 0)
        rest = path.mid(at + marker.size());
    else
        rest = QFileInfo(path).fileName();
    if (rest.endsWith(QStringLiteral(".desktop"))) rest.chop(8);
    rest.replace(QLatin1Char('/'), QLatin1Char('-'));
    return rest;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& file, const QString& localeName)
{
    QFile f(file);
    // An entry is a few kilobytes; refuse to read anything absurd.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024) return std::nullopt;
    const QStringList keys = nameKeys(localeName);
    QHash<QString, QString> values;
    bool inGroup = false, sawGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The next group ends the reading, so a Name or Exec of a later group, such as an
            // action's, can't replace the entry's own.
            if (inGroup) break;
            inGroup = line == QStringLiteral("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const auto eq = line.indexOf(QLatin1Char('='));
        // No "=" or nothing before it: not a key, so the line is passed over.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        static const QStringList wanted{
            QStringLiteral("StartupWMClass"), QStringLiteral("NoDisplay"), QStringLiteral("Hidden"),
            QStringLiteral("OnlyShowIn"),     QStringLiteral("NotShowIn"), QStringLiteral("TryExec"),
            QStringLiteral("Type"),           QStringLiteral("Icon"),      QStringLiteral("Exec")};
        // Other keys are dropped. If a key comes twice, the later value replaces the earlier.
        if (wanted.contains(key) || keys.contains(key))
            values.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    if (!sawGroup) return std::nullopt;
    // A missing key reads as empty text, so the flags are then false and the lists empty. Hidden
    // entries are returned too; filtering is left to the callers.
    Entry e;
    e.id = idOfFile(file);
    e.file = file;
    e.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    e.noDisplay = values.value(QStringLiteral("NoDisplay")) == QStringLiteral("true");
    e.hidden = values.value(QStringLiteral("Hidden")) == QStringLiteral("true");
    e.onlyShowIn = values.value(QStringLiteral("OnlyShowIn")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    e.notShowIn = values.value(QStringLiteral("NotShowIn")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    e.tryExec = values.value(QStringLiteral("TryExec"));
    e.type = values.value(QStringLiteral("Type"));
    e.icon = values.value(QStringLiteral("Icon"));
    e.program = programOf(values.value(QStringLiteral("Exec")));
    // From the most specific key to plain Name; an empty translation is passed over for the next
    // one.
    for (const auto& k : keys) {
        if (!values.value(k).isEmpty()) {
            e.name = values.value(k);
            break;
        }
    }
    return e;
}

DesktopEntries DesktopEntries::load(const QStringList& dataFolders, const QString& localeName)
{
    DesktopEntries out;
    for (const auto& folder : dataFolders) {
        const QString apps = folder + QStringLiteral("/applications");
        QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString id = idOfFile(file);
            // The first folder's entry keeps the id, a hidden one too, which is how a user's file
            // can mask a system entry. A file that read() turns down isn't recorded, so a later
            // folder may still supply that id.
            if (out.m_entries.contains(id)) continue;
            if (auto e = read(file, localeName)) {
                // Map and order list grow together. all() and byProcess() rely on it: they look up
                // each id of m_order without checking that it was found.
                out.m_entries.insert(id, *e);
                out.m_order.append(id);
            }
        }
    }
    return out;
}

QList<const DesktopEntries::Entry*> DesktopEntries::all() const
{
    QList<const Entry*> out;
    for (const QString& id : m_order)
        out.append(&*m_entries.constFind(id));
    return out;
}

// Whether a menu shows the entry on these desktops. With no current desktop, an entry with
// OnlyShowIn is left out and NotShowIn has no effect. The disk is asked last, only for entries
// that passed the rest.
bool DesktopEntries::listed(const Entry& e, const QStringList& currentDesktops)
{
    if (e.type != QStringLiteral("Application") || e.noDisplay || e.hidden || e.name.isEmpty()) return false;
    auto meets = [&](const QStringList& desktops) {
        for (const auto& d : desktops)
            if (currentDesktops.contains(d, Qt::CaseInsensitive)) return true;
        return false;
    };
    if (!e.onlyShowIn.isEmpty() && !meets(e.onlyShowIn)) return false;
    if (meets(e.notShowIn)) return false;
    if (!e.tryExec.isEmpty()) {
        // A full path is tested as it is; a bare name is searched for in PATH, and an empty answer
        // means that it isn't installed.
        const QString program =
            e.tryExec.startsWith(QLatin1Char('/')) ? e.tryExec : QStandardPaths::findExecutable(e.tryExec);
        if (program.isEmpty() || !QFileInfo(program).isExecutable()) return false;
    }
    return true;
}

const DesktopEntries::Entry* DesktopEntries::byID(const QString& id) const
{
    const auto it = m_entries.constFind(id);
    return it == m_entries.cend() ? nullptr : &*it;
}

// An exact StartupWMClass ends the search at once; an id equal but for case is only remembered and
// returned when no class fits. Hidden entries can come back, so startingEntry() checks the result.
const DesktopEntries::Entry* DesktopEntries::byWindowClass(const QString& windowClass) const
{
    if (windowClass.isEmpty()) return nullptr;
    const Entry* byName = nullptr;
    for (const auto& e : m_entries) {
        if (e.startupWMClass == windowClass) return &e;
        if (!byName && e.id.compare(windowClass, Qt::CaseInsensitive) == 0) byName = &e;
    }
    return byName;
}

const DesktopEntries::Entry* DesktopEntries::byProcess(const QString& processName, const QString& executable,
                                                       const QString& windowClass) const
{
    if (processName.isEmpty() && executable.isEmpty()) return nullptr;
    // Programs that run something else: their name tells nothing of the application.
    static const QStringList carriers{
        QStringLiteral("sh"),   QStringLiteral("bash"),   QStringLiteral("dash"),
        QStringLiteral("zsh"),  QStringLiteral("env"),    QStringLiteral("flatpak"),
        QStringLiteral("snap"), QStringLiteral("python"), QStringLiteral("python3"),
        QStringLiteral("perl"), QStringLiteral("java"),   QStringLiteral("gjs"),
        QStringLiteral("mono"), QStringLiteral("wine"),   QStringLiteral("xdg-open"),
        QStringLiteral("gio"),  QStringLiteral("pkexec"), QStringLiteral("sudo")};
    const QString exeName = executable.section(QLatin1Char('/'), -1);
    // The kernel keeps 15 bytes of a process's name.
    auto sameName = [&](const QString& program) {
        if (processName.isEmpty()) return false;
        // A name this long may have been cut: "example-setting" stands for
        // "example-settings-daemon", so a matching beginning is enough. Shorter names must be
        // equal.
        if (processName.size() >= 15) return program.startsWith(processName);
        return program == processName;
    };
    // Three candidates by falling strength: the executable, the process name, then the class or
    // id. All entries are looked at before choosing, so a weak match early in the order can't beat
    // a strong one later.
    const Entry* byExecutable = nullptr;
    const Entry* byProcessName = nullptr;
    const Entry* byClass = nullptr;
    for (const QString& id : m_order) {
        const Entry& e = *m_entries.constFind(id);
        if (e.hidden || e.type != QStringLiteral("Application")) continue;
        const QString programName = e.program.section(QLatin1Char('/'), -1);
        // A known window class rules out entries that don't fit it, whatever their program.
        // StartupWMClass decides when present; otherwise the program's name or the last part of
        // the id does, "Viewer" for "org.example.Viewer".
        if (!windowClass.isEmpty()) {
            const auto same = [&](const QString& name) {
                return name.compare(windowClass, Qt::CaseInsensitive) == 0;
            };
            const bool theirs = e.startupWMClass.isEmpty()
                                    ? same(programName) || same(e.id.section(QLatin1Char('.'), -1))
                                    : same(e.startupWMClass);
            if (!theirs) continue;
        }
        if (!programName.isEmpty() && !carriers.contains(programName)) {
            // An Exec with a full path must equal the executable's path; a bare name is compared
            // with the last part of it.
            const bool exact =
                e.program.startsWith(QLatin1Char('/')) ? e.program == executable : programName == exeName;
            // The first match stays, except that an entry shown in menus replaces one with
            // NoDisplay.
            if (!executable.isEmpty() && exact &&
                (!byExecutable || (byExecutable->noDisplay && !e.noDisplay)))
                byExecutable = &e;
            if (!byProcessName && sameName(programName)) byProcessName = &e;
        }
        // Outside the carrier test, so an application started through an interpreter can still be
        // found by its class or id.
        if (!byClass && !processName.isEmpty() &&
            (e.startupWMClass.compare(processName, Qt::CaseInsensitive) == 0 ||
             e.id.section(QLatin1Char('.'), -1).compare(processName, Qt::CaseInsensitive) == 0))
            byClass = &e;
    }
    if (byExecutable) return byExecutable;
    if (byProcessName) return byProcessName;
    return byClass;
}

// Reads again when the list of folders or the change time of an applications folder differs from
// the last reading. That replaces the set behind the returned reference, so entry pointers from an
// earlier call must not be kept across this one.
const DesktopEntries& DesktopEntriesCache::entries(const QString& localeName)
{
    const QStringList folders = DesktopEntries::standardDataFolders();
    QList<QDateTime> stamp;
    for (const QString& f : folders)
        stamp << QFileInfo(f + QStringLiteral("/applications")).lastModified();
    if (!m_read || folders != m_folders || stamp != m_stamp) {
        m_entries = DesktopEntries::load(folders, localeName);
        m_folders = folders;
        m_stamp = stamp;
        m_read = true;
    }
    return m_entries;
}

const DesktopEntries::Entry* DesktopEntries::startingEntry(const QString& windowClass,
                                                           const QString& applicationID,
                                                           const QByteArray& procRoot, qint64 pid) const
{
    // The lookups by class and id also find hidden entries and other types, which didn't start the
    // window; they are passed over for the next clue. byProcess() makes this check itself.
    const auto installed = [](const Entry* e) {
        return e && !e->hidden && e->type == QLatin1String("Application");
    };
    if (const Entry* e = byWindowClass(windowClass); installed(e)) return e;
    if (!applicationID.isEmpty())
        if (const Entry* e = byID(applicationID); installed(e)) return e;
    if (pid <= 0) return nullptr;
    const Process p = process(procRoot, pid);
    return byProcess(p.name, p.executable, windowClass);
}

// A field stays empty when its file can't be read, as for a process that has ended; byProcess()
// finds nothing when both are empty.
DesktopEntries::Process DesktopEntries::process(const QByteArray& procRoot, qint64 pid)
{
    Process out;
    if (pid <= 0) return out;
    const QByteArray folder = procRoot + '/' + QByteArray::number(pid);
    QFile comm(QFile::decodeName(folder + "/comm"));
    if (comm.open(QIODevice::ReadOnly)) out.name = QString::fromLocal8Bit(comm.read(64)).trimmed();
    char target[4096];
    // readlink adds no closing zero, so the text is built from the returned length. A failure
    // gives -1 and leaves the path empty.
    const ssize_t n = ::readlink((folder + "/exe").constData(), target, sizeof target - 1);
    if (n > 0) out.executable = QFile::decodeName(QByteArray(target, int(n)));
    return out;
}

// Child processes inherit both variables, so the file counts only when the pid beside it is this
// process's own. If 100 was launched and starts 101, the child still carries "100" and gets an
// empty answer.
QByteArray DesktopEntries::launchedDesktopFile(const QByteArray& environ, qint64 pid)
{
    // The "=" belongs to the key: without it this prefix would also fit the variable that holds
    // the pid.
    static const QByteArray fileKey = "GIO_LAUNCHED_DESKTOP_FILE=";
    static const QByteArray pidKey = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    QByteArray file, launchedPid;
    for (const QByteArray& var : environ.split('\0')) {
        if (var.startsWith(fileKey))
            file = var.mid(fileKey.size());
        else if (var.startsWith(pidKey))
            launchedPid = var.mid(pidKey.size());
    }
    if (file.isEmpty() || launchedPid != QByteArray::number(pid)) return {};
    return file;
}

// Empty when the process is gone, its environment can't be read or the variables aren't its own.
// At most 1 MiB is read.
QString DesktopEntries::launchedDesktopFileOf(const QByteArray& procRoot, qint64 pid)
{
    if (pid <= 0) return {};
    QFile env(QString::fromLocal8Bit(procRoot + '/' + QByteArray::number(pid) + "/environ"));
    if (!env.open(QIODevice::ReadOnly)) return {};
    return QFile::decodeName(launchedDesktopFile(env.read(1024 * 1024), pid));
}
