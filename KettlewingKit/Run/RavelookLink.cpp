/*
 * Writes a search request as one line of JSON and reads the reply, which is lines of tab-separated
 * fields. The reply goes through read(), which cuts the bytes into complete lines, and then
 * parse(), which judges the first line and collects hits from the rest. The outcome is no answer,
 * an error text or the hits found. Sending and receiving are left to the caller; socketPath only
 * builds a path.
 */
#include "KettlewingKit/Run/RavelookLink.h"

#include <QtGlobal>

namespace {
// Works on UTF-8 bytes: those of multi-byte characters are 0x80 or above, match no case and are
// copied. Escaping line breaks keeps the request on a single line.
void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
            else
                out += char(c);
        }
    }
    out += '"';
}

// A path the launcher may show and open: absolute, and no control characters that could make
// it name something other than what the row shows.
bool usablePath(const QString& path)
{
    if (!path.startsWith(u'/')) return false;
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            return false;
    return true;
}

// Checks the form only, an optional sign and at least one ASCII digit. Whether the number fits is
// left to toLongLong in parse().
bool isInteger(const QString& s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}
} // namespace

namespace RavelookLink {

QString Hit::name() const
{
    QString p = path;
    // Drops trailing slashes so a folder still has a name: "/usr/share/" gives "share". The root
    // stays "/".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : (p == u"/" ? p : p.mid(slash + 1));
}

QString unreadable()
{
    return QStringLiteral("an answer Kettlewing couldn't read");
}

QByteArray request(const QString& query, qint64 limit, bool countOnly)
{
    QByteArray out = "{\"countOnly\":";
    out += countOnly ? "true" : "false";
    out += ",\"descending\":false,\"fields\":[\"path\",\"type\"],\"limit\":";
    out += QByteArray::number(limit);
    out += ",\"offset\":0,\"options\":{\"hideHidden\":true,\"matchCase\":false,\"matchPath\":false,"
           "\"regex\":false,\"wholeWord\":false},\"query\":";
    // The only text from outside in the request, hence the only part escaped.
    appendJsonString(out, query);
    out += ",\"sort\":\"Relevance\"}\n";
    return out;
}

Outcome parse(const QStringList& lines)
{
    if (lines.isEmpty()) return NoAnswer{};
    const QStringList first = lines.first().split(u'\t');
    // Tabs inside the message become spaces.
    if (first[0] == u"#error") return Error{first.mid(1).join(u' ')};
    if (first[0] != u"#count") return Error{unreadable()};
    if (first.size() < 2 || !isInteger(first[1])) return Error{unreadable()};
    bool ok = false;
    Found found;
    found.total = first[1].toLongLong(&ok);
    // Digits too many for 64 bits fail here.
    if (!ok) return Error{unreadable()};
    if (first.size() >= 3) {
        bool msOk = false;
        const double ms = first[2].toDouble(&msOk);
        // The time is optional, so a bad one becomes 0 and the hits are still used.
        found.ms = msOk && qIsFinite(ms) ? ms : 0;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u'\t');
        // Skipped rows don't lower `total`, which may therefore exceed the number of hits.
        if (fields[0].isEmpty() || !usablePath(fields[0])) continue;
        found.hits.push_back({fields[0], fields.size() >= 2 && fields[1] == u"folder"});
    }
    return found;
}

Outcome read(const QByteArray& reply)
{
    if (reply.isEmpty()) return NoAnswer{};
    // Text after the last line break may be a path cut short, so it is dropped. A reply without
    // any line break leaves no lines and counts as no answer.
    const qsizetype end = reply.lastIndexOf('\n');
    const QStringList lines =
        QString::fromUtf8(reply.left(end < 0 ? 0 : end)).split(u'\n', Qt::SkipEmptyParts);
    return parse(lines);
}

QString socketPath(const QString& dataHome)
{
    // Avoids a doubled slash: "/data/" gives "/data/Ravelook/rl.sock".
    QString home = dataHome;
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    return home + QStringLiteral("/Ravelook/rl.sock");
}

} // namespace RavelookLink
