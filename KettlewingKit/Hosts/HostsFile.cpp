#include "KettlewingKit/Hosts/HostsFile.h"

#include <QChar>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

// Space, tab and the other Unicode space separators; line breaks are not among them.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString& s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlank(s[start]))
        ++start;
    while (end > start && isBlank(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

QStringList fields(const QString& s)
{
    QStringList out;
    QString piece;
    for (QChar c : s) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (!piece.isEmpty()) out << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty()) out << piece;
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// One dotted part of an IPv4 address: at most three characters, an optional sign and digits,
// 0 to 255.
bool isOctet(const QString& piece)
{
    if (piece.isEmpty() || piece.size() > 3) return false;
    qsizetype i = 0;
    bool negative = false;
    if (piece[0] == QLatin1Char('+') || piece[0] == QLatin1Char('-')) {
        negative = piece[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == piece.size()) return false;
    int value = 0;
    for (; i < piece.size(); ++i) {
        if (!isAsciiDigit(piece[i])) return false;
        value = value * 10 + (piece[i].unicode() - '0');
    }
    if (negative) value = -value;
    return value >= 0 && value <= 255;
}

} // namespace

QUuid HostsFile::Entry::newID()
{
    quint32 w[4];
    QRandomGenerator::global()->fillRange(w);
    QUuid id(w[0], quint16(w[1]), quint16(w[1] >> 16), uchar(w[2]), uchar(w[2] >> 8), uchar(w[2] >> 16),
             uchar(w[2] >> 24), uchar(w[3]), uchar(w[3] >> 8), uchar(w[3] >> 16), uchar(w[3] >> 24));
    // Version 4, variant 1, as any random UUID.
    id.data3 = quint16((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = uchar((id.data4[0] & 0x3F) | 0x80);
    return id;
}

HostsFile HostsFile::parse(const QString& text)
{
    HostsFile file;
    const QStringList raw = text.split(QLatin1Char('\n'));
    file.lines.reserve(size_t(raw.size()));
    for (const QString& line : raw) {
        QString t = trimmed(line);
        const bool commented = t.startsWith(QLatin1Char('#'));
        if (commented) {
            qsizetype n = 0;
            while (n < t.size() && t[n] == QLatin1Char('#'))
                ++n;
            t = trimmed(t.mid(n));
        }
        std::optional<QString> comment;
        if (const qsizetype hash = t.indexOf(QLatin1Char('#')); hash >= 0) {
            comment = trimmed(t.mid(hash + 1));
            t = trimmed(t.left(hash));
        }
        QStringList parts = fields(t);
        bool entry = parts.size() >= 2 && isAddress(parts[0]);
        for (qsizetype i = 1; entry && i < parts.size(); ++i)
            entry = isHostname(parts[i]);
        if (entry) {
            QString address = parts.takeFirst();
            file.lines.emplace_back(
                Entry(!commented, std::move(address), std::move(parts), std::move(comment)));
        } else {
            file.lines.emplace_back(Other{line});
        }
    }
    if (!file.lines.empty()) {
        if (const auto* last = std::get_if<Other>(&file.lines.back()); last && last->text.isEmpty())
            file.lines.pop_back();
    }
    return file;
}

QString HostsFile::text() const
{
    QString out;
    for (const Line& line : lines) {
        if (const auto* other = std::get_if<Other>(&line)) {
            out += other->text;
        } else {
            const Entry& e = std::get<Entry>(line);
            if (!e.enabled) out += QStringLiteral("# ");
            out += e.address;
            out += QLatin1Char('\t');
            out += e.names.join(QLatin1Char(' '));
            if (e.comment) {
                out += QStringLiteral(" # ");
                out += *e.comment;
            }
        }
        out += QLatin1Char('\n');
    }
    if (lines.empty()) out = QStringLiteral("\n");
    return out;
}

std::vector<HostsFile::Entry> HostsFile::entries() const
{
    std::vector<Entry> out;
    for (const Line& line : lines)
        if (const auto* e = std::get_if<Entry>(&line)) out.push_back(*e);
    return out;
}

HostsFile::Check HostsFile::check() const
{
    Check result;
    bool localhost4 = false;
    bool localhost6 = false;
    QHash<QString, QString> firstAddress;
    const QString localhost = QStringLiteral("localhost");
    for (const Line& line : lines) {
        const auto* e = std::get_if<Entry>(&line);
        if (!e) continue;
        if (!isAddress(e->address)) result.problems << e->address + QStringLiteral(" isn't an IP address.");
        for (const QString& name : e->names)
            if (!isHostname(name)) result.problems << name + QStringLiteral(" isn't a valid host name.");
        if (e->names.isEmpty()) result.problems << e->address + QStringLiteral(" has no host name.");
        if (!e->enabled) continue;
        if (e->names.contains(localhost)) {
            localhost4 = localhost4 || e->address == QLatin1String("127.0.0.1");
            localhost6 = localhost6 || e->address == QLatin1String("::1");
        }
    }
    if (!localhost4)
        result.warnings << QStringLiteral(
            "127.0.0.1 localhost is missing or turned off; many apps expect it.");
    if (!localhost6) result.warnings << QStringLiteral("::1 localhost is missing or turned off.");
    for (const Line& line : lines) {
        const auto* e = std::get_if<Entry>(&line);
        if (!e || !e->enabled) continue;
        const bool v6 = e->address.contains(QLatin1Char(':'));
        for (const QString& name : e->names) {
            const auto it = firstAddress.constFind(name);
            if (it == firstAddress.constEnd()) {
                firstAddress.insert(name, e->address);
                continue;
            }
            if (*it == e->address || it->contains(QLatin1Char(':')) != v6) continue;
            result.warnings << name + QStringLiteral(" points to both ") + *it + QStringLiteral(" and ") +
                                   e->address + QStringLiteral("; the first wins.");
        }
    }
    return result;
}

bool HostsFile::isAddress(const QString& s)
{
    const QStringList dotted = s.split(QLatin1Char('.'));
    if (dotted.size() == 4) {
        for (const QString& piece : dotted)
            if (!isOctet(piece)) return false;
        return true;
    }
    QString h = s;
    for (const QString& piece : s.split(QLatin1Char('%'))) {
        if (!piece.isEmpty()) {
            h = piece;
            break;
        }
    }
    if (!h.contains(QLatin1Char(':'))) return false;
    for (QChar c : h)
        if (!isHexDigit(c) && c != QLatin1Char(':') && c != QLatin1Char('.')) return false;
    if (h.split(QStringLiteral("::")).size() > 2) return false;
    return h.split(QLatin1Char(':'), Qt::SkipEmptyParts).size() <= 8;
}

bool HostsFile::isHostname(const QString& n)
{
    if (n.isEmpty() || n.size() > 253) return false;
    for (const QString& label : n.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label) {
            const bool ok = isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-') ||
                            c == QLatin1Char('_');
            if (!ok) return false;
        }
    }
    return true;
}

std::optional<QString> HostsFile::decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
