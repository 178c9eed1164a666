#include "Platform/Linux/SwayBindings.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "Platform/AtomicFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr char magic[] = "i3-ipc";
constexpr std::size_t magicSize = 6;
constexpr std::size_t headerSize = magicSize + 8;
// A reply larger than this (a huge configuration) is not read.
constexpr quint32 maxReply = 4 * 1024 * 1024;
constexpr std::uintmax_t maxRecord = 64 * 1024;

class Socket {
public:
    explicit Socket(const QByteArray& path)
    {
        sockaddr_un address{};
        if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Socket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool ok() const { return m_fd >= 0; }

    bool write(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    bool read(char* into, std::size_t size, std::chrono::steady_clock::time_point deadline) const
    {
        std::size_t done = 0;
        while (done < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
            const ssize_t n = ::recv(m_fd, into + done, size - done, 0);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Modifier names sway takes, by canonical name.
QString canonicalModifier(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("mod4") || n == QLatin1String("super") || n == QLatin1String("logo"))
        return QStringLiteral("Mod4");
    if (n == QLatin1String("ctrl") || n == QLatin1String("control")) return QStringLiteral("Ctrl");
    if (n == QLatin1String("mod1") || n == QLatin1String("alt")) return QStringLiteral("Alt");
    if (n == QLatin1String("shift")) return QStringLiteral("Shift");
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

std::optional<QByteArray> SwayBindings::ask(quint32 type, const QByteArray& payload) const
{
    const Socket socket(m_socket);
    if (!socket.ok()) return std::nullopt;
    QByteArray message(magic, magicSize);
    const quint32 length = quint32(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    if (!socket.write(message)) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerMs);
    char header[headerSize];
    if (!socket.read(header, headerSize, deadline) || std::memcmp(header, magic, magicSize) != 0)
        return std::nullopt;
    quint32 size = 0;
    quint32 answered = 0;
    std::memcpy(&size, header + magicSize, 4);
    std::memcpy(&answered, header + magicSize + 4, 4);
    if (answered != type || size > maxReply) return std::nullopt;
    QByteArray reply(qsizetype(size), Qt::Uninitialized);
    if (!socket.read(reply.data(), size, deadline)) return std::nullopt;
    return reply;
}

bool SwayBindings::run(const QString& command) const
{
    const auto reply = ask(runCommand, command.toUtf8());
    if (!reply) return false;
    // One result per command, each with "success".
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    if (results.isEmpty()) return false;
    for (const QJsonValue& r : results)
        if (!r.toObject().value(QStringLiteral("success")).toBool()) return false;
    return true;
}

bool SwayBindings::available()
{
    return ask(getVersion, {}).has_value();
}

QString SwayBindings::combination(const QString& keysym, quint32 modifiers)
{
    QString out;
    if (modifiers & Shortcut::command) out += QStringLiteral("Mod4+");
    if (modifiers & Shortcut::control) out += QStringLiteral("Ctrl+");
    if (modifiers & Shortcut::option) out += QStringLiteral("Alt+");
    if (modifiers & Shortcut::shift) out += QStringLiteral("Shift+");
    return out + keysym;
}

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

QSet<QString> SwayBindings::configBindings(const QString& config)
{
    std::vector<std::pair<QString, QString>> variables;
    QSet<QString> out;
    bool inBlock = false;
    const auto take = [&](QStringList words) {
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
    if (!reply) return {};
    return configBindings(
        QJsonDocument::fromJson(*reply).object().value(QStringLiteral("config")).toString());
}

void SwayBindings::writeRecord() const
{
    if (m_record.empty()) return;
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
    if (configured().contains(normalized(combo))) return false;
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    for (const QString& word : command)
        if (!plainWord.match(word).hasMatch()) return false;
    // sway's exec hands the rest of the line to `sh -c`.
    if (!run(QStringLiteral("bindsym --no-repeat %1 exec %2").arg(combo, shellWords(command)))) return false;
    m_bound[id] = combo;
    writeRecord();
    return true;
}

void SwayBindings::unbind(quint32 id)
{
    const auto it = m_bound.find(id);
    if (it == m_bound.end()) return;
    run(QStringLiteral("unbindsym ") + it->second);
    m_bound.erase(it);
    writeRecord();
}
