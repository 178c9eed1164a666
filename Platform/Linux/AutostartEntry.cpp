#include "Platform/Linux/AutostartEntry.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <system_error>

namespace {
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// Desktop entries are read key by key; a later duplicate key would win in some readers,
// so the status reads the first one, as most do.
QByteArray firstValue(const QByteArray& text, const QByteArray& key)
{
    bool inMainGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return {};
}
} // namespace

AutostartEntry::AutostartEntry(QString program, std::filesystem::path file)
    : m_program(std::move(program)), m_file(std::move(file))
{
}

std::filesystem::path AutostartEntry::standardFile()
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    std::filesystem::path base = config.startsWith('/')
                                     ? std::filesystem::path(config.toStdString())
                                     : std::filesystem::path(qgetenv("HOME").toStdString()) / ".config";
    return base / "autostart" / "kettlewing.desktop";
}

QString AutostartEntry::execValue(const QString& program)
{
    // Quoting rule first: inside double quotes, " ` $ and \ take a backslash; % is a field
    // code, so a literal one is doubled. Then the string rule doubles every backslash.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray AutostartEntry::entryText(const QString& program)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Kettlewing\n";
    text += "Exec=" + execValue(program).toUtf8() + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

QString AutostartEntry::registerApp()
{
    if (!m_program.startsWith(u'/')) return QStringLiteral("Kettlewing's own path isn't known");
    // A desktop entry can't hold these characters, and escaping them isn't read alike everywhere.
    if (hasControlCharacter(m_program))
        return QStringLiteral("Kettlewing's path has characters an autostart entry can't hold");
    // Whatever the umask: an entry another user could drop in here would run at this user's login.
    errno = 0;
    if (!makePrivateFolder(m_file.parent_path())) {
        const int error = errno ? errno : ENOTDIR;
        return QStringLiteral("Couldn't create %1: %2")
            .arg(QFile::decodeName(m_file.parent_path().c_str()),
                 QString::fromStdString(std::error_code(error, std::generic_category()).message()));
    }
    const QByteArray text = entryText(m_program);
    const std::string error =
        AtomicFile::write(m_file, std::string_view(text.constData(), size_t(text.size())), 0644);
    return QString::fromStdString(error);
}

QString AutostartEntry::unregisterApp()
{
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
    if (ec)
        return QStringLiteral("Couldn't remove %1: %2")
            .arg(QFile::decodeName(m_file.c_str()), QString::fromStdString(ec.message()));
    return {};
}

LoginItem::Status AutostartEntry::status() const
{
    const StoredFile::Read read = StoredFile::read(m_file, 64 * 1024);
    if (!read.ok()) return Status::NotRegistered;
    const QByteArray text = QByteArray::fromStdString(read.bytes);
    if (firstValue(text, "Hidden") == "true" || firstValue(text, "X-GNOME-Autostart-enabled") == "false")
        return Status::NotRegistered;
    return Status::Enabled;
}
