/*
 * Finds the system's name and major version in the first os-release file that opens. Each query
 * opens and parses that file again, so nothing is cached and a change shows at the next call.
 * Parsing works on bytes, and only the values become text.
 */
#include "Platform/Linux/OsRelease.h"

#include <QFile>

namespace {
// os-release values follow shell quoting; only the simple forms appear in practice.
QString unquote(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const bool doubleQuoted = value.front() == '"';
        value = value.mid(1, value.size() - 2);
        if (doubleQuoted) {
            QByteArray out;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // Drops the backslash and keeps the next byte as it is; one that ends the value
                // has nothing to escape and stays.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out.append(value[i]);
            }
            value = out;
        }
    }
    return QString::fromUtf8(value);
}
} // namespace

OsRelease::OsRelease(std::vector<std::filesystem::path> files) : m_files(std::move(files)) {}

OsRelease::Fields OsRelease::parse(const QByteArray& text)
{
    Fields fields;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = unquote(line.mid(eq + 1));
        if (key == "NAME") {
            fields.name = value;
        } else if (key == "PRETTY_NAME") {
            fields.prettyName = value;
        } else if (key == "VERSION_ID") {
            fields.versionId = value;
            int major = 0;
            qsizetype i = 0;
            // Takes the leading digits only: "22.04" gives 22, and "rolling" leaves i at 0, so
            // major is 0. The bound on major ends the loop before a long run of digits could
            // overflow int.
            for (; i < value.size() && value[i].isDigit() && major < 100000; ++i)
                major = major * 10 + value[i].digitValue();
            fields.major = i > 0 ? major : 0;
        }
    }
    return fields;
}

OsRelease::Fields OsRelease::read() const
{
    for (const auto& path : m_files) {
        QFile file(path);
        // The first file that opens settles it, even when it is empty or lacks the wanted keys.
        if (file.open(QIODevice::ReadOnly))
            return parse(file.read(64 * 1024));
    }
    return {};
}

QString OsRelease::name() const
{
    return read().name;
}

int OsRelease::majorVersion() const
{
    return read().major;
}
