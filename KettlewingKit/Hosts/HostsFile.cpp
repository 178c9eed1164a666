#include "KettlewingKit/Hosts/HostsFile.h"

#include <QChar>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Space, tab and the other Unicode space separators; line breaks are not among them.
bool isHostsBlank(QChar c)
{
    // A large file is almost all ASCII: spare the category lookup there.
    if (c.unicode() < 0x80) return c.unicode() == ' ' || c.unicode() == '\t';
    return c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isHostsBlank(s[start]))
        ++start;
    while (end > start && isHostsBlank(s[end - 1]))
        --end;
    return s.sliced(start, end - start);
}

// The first of the characters `Cs` at or after `p`, or `end`. Four characters at a time: this
// runs over every character of a large file on every keystroke.
template <char16_t... Cs> const char16_t* findAny(const char16_t* p, const char16_t* end)
{
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 highs = 0x8000800080008000ULL;
    for (; end - p >= 4; p += 4) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        // A character of `word ^ ones * c` is 0 exactly where `c` is.
        const auto holds = [word](quint64 c) {
            const quint64 x = word ^ (ones * c);
            return (x - ones) & ~x & highs;
        };
        if ((holds(Cs) | ...)) break;
    }
    while (p != end && ((*p != Cs) && ...))
        ++p;
    return p;
}

// The pieces between spaces and tabs; views into `s`. Cleared first, so one vector serves
// every line.
void fields(QStringView s, std::vector<QStringView>& out)
{
    out.clear();
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    while (p != end) {
        if (*p == u' ' || *p == u'\t') {
            ++p;
            continue;
        }
        const char16_t* const stop = findAny<u' ', u'\t'>(p, end);
        out.emplace_back(p, stop);
        p = stop;
    }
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
bool isOctet(QStringView piece)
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

bool isAddressView(QStringView s)
{
    // Exactly four dotted parts: IPv4, and nothing else. One pass over the characters: this runs
    // for every line of a large file on every keystroke.
    qsizetype dots = 0;
    for (QChar c : s)
        dots += c == QLatin1Char('.');
    if (dots == 3) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= s.size(); ++i) {
            if (i < s.size() && s[i] != QLatin1Char('.')) continue;
            if (!isOctet(s.sliced(start, i - start))) return false;
            start = i + 1;
        }
        return true;
    }
    // IPv6, its zone ("%eth0") aside: the first non-empty part around the "%".
    QStringView h = s;
    for (QStringView piece : s.tokenize(QLatin1Char('%'), Qt::SkipEmptyParts)) {
        h = piece;
        break;
    }
    bool colon = false;
    for (QChar c : h) {
        if (c == QLatin1Char(':'))
            colon = true;
        else if (!isHexDigit(c) && c != QLatin1Char('.'))
            return false;
    }
    if (!colon) return false;
    // At most one "::".
    const qsizetype gap = h.indexOf(u"::");
    if (gap >= 0 && h.indexOf(u"::", gap + 2) >= 0) return false;
    qsizetype groups = 0;
    for ([[maybe_unused]] QStringView piece : h.tokenize(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (++groups > 8) return false;
    return true;
}

// A host name as the system's resolver reads one from the file: any run of characters up to a
// blank (its C-locale white space: space, tab, line feed, vertical tab, form feed, carriage
// return) or a "#" (a comment starts there), so "example.com." or "_dmarc" count, and only a
// name the resolver would read as something else (split, cut short) or not at all is refused.
bool refusedInHostname(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'#' || c == u'\0';
}

bool isHostnameView(QStringView n)
{
    if (n.isEmpty()) return false;
    const char16_t* p = n.utf16();
    const char16_t* const end = p + n.size();
#ifdef __SSE2__
    // Eight characters at a time: this runs for every name of a large file on every keystroke.
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 8; p += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Tab to carriage return: `c - tab`, wrapping, is at most four.
        const __m128i controls = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(short(u'\t'))), _mm_set1_epi16(4)), zero);
        auto is = [&c](char16_t x) { return _mm_cmpeq_epi16(c, _mm_set1_epi16(short(x))); };
        const __m128i refused =
            _mm_or_si128(_mm_or_si128(controls, is(u' ')), _mm_or_si128(is(u'#'), is(u'\0')));
        if (_mm_movemask_epi8(refused) != 0) return false;
    }
#endif
    for (; p != end; ++p)
        if (refusedInHostname(*p)) return false;
    return true;
}

// Where the next line feed is at or after `p`, or `end`.
const char16_t* lineEnd(const char16_t* p, const char16_t* end)
{
    return findAny<u'\n'>(p, end);
}

// How many line feeds `s` holds.
qsizetype lineFeeds(QStringView s)
{
    qsizetype n = 0;
    for (const char16_t *p = s.utf16(), *end = p + s.size(); (p = lineEnd(p, end)) != end; ++p)
        ++n;
    return n;
}

// The first "#" in `s`, or the end.
qsizetype hashAt(QStringView s)
{
    return findAny<u'#'>(s.utf16(), s.utf16() + s.size()) - s.utf16();
}

// The host names of one parse share blocks instead of each taking a block of its own: a large
// file has a name on every line, and their allocations were most of the parse's time. Each name
// is a string whose data lies inside a block, which lives until the last name from it goes; each
// is followed by a 0 in the block, as every string's data is. Such a string is a string like any
// other: changing it while its block is shared makes it a copy of its own first. The blocks are
// small enough to come from the heap's free memory, not fresh pages from the system.
class NameStore {
public:
    // Characters; the block holds one more, for the 0 after the last.
    static constexpr qsizetype largest = 16 * 1024 - 64;

    // A store for a few lines takes a block no larger than their text.
    explicit NameStore(qsizetype size = largest) : blockSize(std::clamp<qsizetype>(size, 1, largest)) {}

    QString take(QStringView name)
    {
        if (block.isNull() || used + name.size() + 1 > block.size() + 1) {
            block = QString(std::max<qsizetype>(blockSize, name.size()), Qt::Uninitialized);
            used = 0;
        }
        auto& d = block.data_ptr();
        char16_t* const at = d.data() + used;
        std::memcpy(static_cast<void*>(at), name.utf16(), size_t(name.size()) * sizeof(char16_t));
        at[name.size()] = u'\0';
        used += name.size() + 1;
        d.d_ptr()->ref();
        return QString(QString::DataPointer(d.d_ptr(), at, name.size()));
    }

private:
    qsizetype blockSize;
    QString block;
    qsizetype used = 0;
};

// A line in force that is no entry but that the resolver reads a mapping from (an address, then
// names) holds a name it would read otherwise than the editor shows it: split at a blank the
// editor takes for part of the name. The root helper refuses what the editor would. A line the
// resolver ignores (no address first, no name after it), blank lines and comments give none.
void otherProblems(QStringView line, std::vector<QStringView>& parts, QStringList& problems)
{
    QStringView t = trimmed(line);
    // A file saved with CR LF line ends: the resolver reads the CR as a blank.
    while (!t.isEmpty() && t.back() == QLatin1Char('\r'))
        t = trimmed(t.chopped(1));
    if (t.isEmpty() || t.front() == QLatin1Char('#')) return;
    if (const qsizetype hash = hashAt(t); hash < t.size()) t = trimmed(t.first(hash));
    fields(t, parts);
    if (parts.size() < 2 || !isAddressView(parts[0])) return;
    for (size_t i = 1; i < parts.size(); ++i)
        if (!isHostnameView(parts[i]))
            problems << parts[i].toString() + QStringLiteral(" isn't a valid host name.");
}

// The name test a commented-out line is held to: letters, digits, "-" and "_" in labels of at
// most 63 characters between dots, none beginning or ending with "-", 253 characters in all. A
// comment is prose as often as a switched-off mapping ("# 10.0.0.1 is the router, see wiki!"),
// and only these names tell the two apart.
bool isLabelName(QStringView n)
{
    if (n.isEmpty() || n.size() > 253) return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n.size(); ++i) {
        if (i < n.size() && n[i] != QLatin1Char('.')) {
            const char16_t c = n[i].unicode();
            const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
            if (!ok) return false;
            continue;
        }
        const qsizetype length = i - start;
        if (length == 0 || length > 63 || n[start] == QLatin1Char('-') || n[i - 1] == QLatin1Char('-'))
            return false;
        start = i + 1;
    }
    return true;
}

// One raw line as the parse reads it: whether it is commented out, its trailing comment, and its
// fields (views into the line) in `parts`.
bool splitLine(QStringView line, std::vector<QStringView>& parts, std::optional<QStringView>& comment)
{
    QStringView t = trimmed(line);
    const bool commented = t.startsWith(QLatin1Char('#'));
    if (commented) {
        qsizetype n = 0;
        while (n < t.size() && t[n] == QLatin1Char('#'))
            ++n;
        t = trimmed(t.sliced(n));
    }
    comment.reset();
    if (const qsizetype hash = hashAt(t); hash < t.size()) {
        comment = trimmed(t.sliced(hash + 1));
        t = trimmed(t.first(hash));
    }
    fields(t, parts);
    return commented;
}

// Reads raw lines into lines of the file, sharing the strings of one read as parse does.
class LineReader {
public:
    explicit LineReader(qsizetype textSize = NameStore::largest) : store(textSize), lineStore(textSize) {}

    // The lines between line feeds of `text`, the piece after the last one included (empty when
    // the text ends with a line feed).
    void read(QStringView text, std::vector<HostsFile::Line>& out)
    {
        const char16_t* const begin = text.utf16();
        const char16_t* const end = begin + text.size();
        for (const char16_t* p = begin;; ++p) {
            const char16_t* const stop = lineEnd(p, end);
            out.push_back(line(QStringView(p, stop)));
            if (stop == end) break;
            p = stop;
        }
    }

private:
    HostsFile::Line line(QStringView line)
    {
        using Entry = HostsFile::Entry;
        std::optional<QStringView> comment;
        const bool commented = splitLine(line, parts, comment);
        // `address` holds the last entry's address, known good.
        bool entry = parts.size() >= 2 && (parts[0] == address || isAddressView(parts[0]));
        // A line in force holds names as the resolver reads them; a comment is a switched-off
        // mapping only when its names are names by their labels.
        for (size_t i = 1; entry && i < parts.size(); ++i)
            entry = commented ? isLabelName(parts[i]) : isHostnameView(parts[i]);
        if (!entry) return HostsFile::Other{line.toString()};
        QStringList names;
        names.reserve(qsizetype(parts.size() - 1));
        for (size_t i = 1; i < parts.size(); ++i)
            names.append(store.take(parts[i]));
        if (parts[0] != address) address = parts[0].toString();
        HostsFile::Line out(std::in_place_type<Entry>, !commented, address, std::move(names),
                            comment ? std::optional<QString>(comment->toString()) : std::nullopt);
        std::get<Entry>(out).setReadLine(lineStore.take(line));
        return out;
    }

    std::vector<QStringView> parts;
    // A blocklist repeats one address on every line: entries share its string rather than each
    // holding a copy.
    QString address;
    NameStore store;
    // The entries' lines apart from their names, which the check reads close together.
    NameStore lineStore;
};

} // namespace

QUuid HostsFile::Entry::newID()
{
    // xoshiro256**, seeded once per thread with 256 bits from the system's source: the global
    // generator locks on every call, and a Mersenne Twister costs several times as much per id.
    struct Generator {
        quint64 s[4];
        Generator()
        {
            do {
                QRandomGenerator::global()->fillRange(s);
            } while ((s[0] | s[1] | s[2] | s[3]) == 0);
        }
        static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
        quint64 next()
        {
            const quint64 result = rotl(s[1] * 5, 7) * 9;
            const quint64 t = s[1] << 17;
            s[2] ^= s[0];
            s[3] ^= s[1];
            s[1] ^= s[2];
            s[0] ^= s[3];
            s[2] ^= t;
            s[3] = rotl(s[3], 45);
            return result;
        }
    };
    thread_local Generator generator;
    const quint64 a = generator.next();
    const quint64 b = generator.next();
    QUuid id(quint32(a), quint16(a >> 32), quint16(a >> 48), uchar(b), uchar(b >> 8), uchar(b >> 16),
             uchar(b >> 24), uchar(b >> 32), uchar(b >> 40), uchar(b >> 48), uchar(b >> 56));
    // Version 4, variant 1, as any random UUID.
    id.data3 = quint16((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = uchar((id.data4[0] & 0x3F) | 0x80);
    return id;
}

QStringView HostsFile::Entry::readLine() const
{
    if (m_line.isNull()) return {};
    // The read fields are copies of the fields as read, so a field changed since holds other
    // data: the same data means the same field.
    const auto same = [](const QString& a, const QString& b) {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    const bool unchanged = enabled == m_readEnabled && same(address, m_readAddress) && names == m_readNames &&
                           comment.has_value() == m_readComment.has_value() &&
                           (!comment || same(*comment, *m_readComment));
    return unchanged ? QStringView(m_line) : QStringView();
}

void HostsFile::Entry::setReadLine(QString line)
{
    m_line = std::move(line);
    m_readEnabled = enabled;
    m_readAddress = address;
    m_readNames = names;
    m_readComment = comment;
}

HostsFile HostsFile::parse(const QString& text)
{
    HostsFile file;
    file.lines.reserve(size_t(lineFeeds(text) + 1));
    LineReader reader;
    reader.read(text, file.lines);
    if (!file.lines.empty()) {
        if (const auto* last = std::get_if<Other>(&file.lines.back()); last && last->text.isEmpty())
            file.lines.pop_back();
    }
    return file;
}

HostsFile::Span HostsFile::replaceLines(size_t first, size_t count, std::vector<Line> fresh)
{
    first = std::min(first, lines.size());
    const size_t end = first + std::min(count, lines.size() - first);
    // Lines kept in place are assigned over, so the vector moves only what the count changes.
    const size_t kept = std::min(end - first, fresh.size());
    std::move(fresh.begin(), fresh.begin() + qsizetype(kept), lines.begin() + qsizetype(first));
    if (fresh.size() > kept)
        lines.insert(lines.begin() + qsizetype(first + kept),
                     std::make_move_iterator(fresh.begin() + qsizetype(kept)),
                     std::make_move_iterator(fresh.end()));
    else
        lines.erase(lines.begin() + qsizetype(first + kept), lines.begin() + qsizetype(end));
    return {first, end - first, fresh.size()};
}

HostsFile::Span HostsFile::replaceRawLines(size_t rawLines, size_t first, size_t count, QStringView text)
{
    std::vector<Line> fresh;
    fresh.reserve(size_t(lineFeeds(text) + 1));
    LineReader reader(text.size() + 1);
    reader.read(text, fresh);
    // The last raw line of the whole text is dropped when empty, as parse drops it.
    if (first + count >= rawLines) {
        if (const auto* last = std::get_if<Other>(&fresh.back()); last && last->text.isEmpty())
            fresh.pop_back();
    }
    return replaceLines(first, count, std::move(fresh));
}

QString HostsFile::text() const
{
    if (lines.empty()) return QStringLiteral("\n");
    // The exact length first, then one pass writing into it.
    qsizetype size = 0;
    for (const Line& line : lines) {
        if (const auto* other = std::get_if<Other>(&line)) {
            size += other->text.size() + 1;
            continue;
        }
        const Entry& e = std::get<Entry>(line);
        if (const QStringView read = e.readLine(); !read.isNull()) {
            size += read.size() + 1;
            continue;
        }
        size += (e.enabled ? 0 : 2) + e.address.size() + 1 + 1;
        for (const QString& name : e.names)
            size += name.size() + 1;
        if (!e.names.isEmpty()) --size;
        if (e.comment) size += 3 + e.comment->size();
    }
    QString out(size, Qt::Uninitialized);
    QChar* at = out.data();
    auto put = [&at](QStringView s) {
        // A null string has no data to copy from.
        if (s.isEmpty()) return;
        std::memcpy(static_cast<void*>(at), s.data(), size_t(s.size()) * sizeof(QChar));
        at += s.size();
    };
    for (const Line& line : lines) {
        const auto* e = std::get_if<Entry>(&line);
        const QStringView read = e ? e->readLine() : QStringView();
        if (!e) {
            put(std::get<Other>(line).text);
        } else if (!read.isNull()) {
            put(read);
        } else {
            if (!e->enabled) put(u"# ");
            put(e->address);
            *at++ = QLatin1Char('\t');
            for (qsizetype i = 0; i < e->names.size(); ++i) {
                if (i) *at++ = QLatin1Char(' ');
                put(e->names[i]);
            }
            if (e->comment) {
                put(u" # ");
                put(*e->comment);
            }
        }
        *at++ = QLatin1Char('\n');
    }
    Q_ASSERT(at == out.constData() + out.size());
    return out;
}

bool HostsFile::hasText(QStringView s, bool plusLineFeed) const
{
    // `s`, and the line feed after it when asked for.
    const qsizetype total = s.size() + (plusLineFeed ? 1 : 0);
    qsizetype at = 0;
    auto take = [&](QStringView piece) {
        if (total - at < piece.size()) return false;
        const qsizetype inside = std::min(piece.size(), s.size() - at);
        if (s.sliced(at, inside) != piece.first(inside)) return false;
        if (inside < piece.size() && piece[inside] != QLatin1Char('\n')) return false;
        at += piece.size();
        return true;
    };
    if (lines.empty()) return take(u"\n") && at == total;
    for (const Line& line : lines) {
        if (const auto* other = std::get_if<Other>(&line)) {
            if (!take(other->text)) return false;
        } else if (const Entry& e = std::get<Entry>(line); !e.readLine().isNull()) {
            if (!take(e.readLine())) return false;
        } else {
            if ((!e.enabled && !take(u"# ")) || !take(e.address) || !take(u"\t")) return false;
            for (qsizetype i = 0; i < e.names.size(); ++i)
                if ((i && !take(u" ")) || !take(e.names[i])) return false;
            if (e.comment && (!take(u" # ") || !take(*e.comment))) return false;
        }
        if (!take(u"\n")) return false;
    }
    return at == total;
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
    const QString localhost = QStringLiteral("localhost");
    // A blocklist repeats one address on every line: what is known of the last one is reused
    // while the next entry has the same.
    const QString* known = nullptr;
    bool knownValid = false;
    bool known4 = false; // 127.0.0.1
    bool known6 = false; // ::1
    auto sameAs = [](const QString* a, const QString& address) {
        return a && (address.constData() == a->constData() ? address.size() == a->size() : address == *a);
    };
    // The address most enabled names have (a majority vote over them; any address would do for
    // what follows to be right, this one makes it quick).
    const QString* common = nullptr;
    qsizetype votes = 0;
    std::vector<QStringView> parts;
    for (const Line& line : lines) {
        const auto* e = std::get_if<Entry>(&line);
        if (!e) {
            otherProblems(std::get<Other>(line).text, parts, result.problems);
            continue;
        }
        if (!sameAs(known, e->address)) {
            known = &e->address;
            knownValid = isAddress(e->address);
            known4 = e->address == QLatin1String("127.0.0.1");
            known6 = e->address == QLatin1String("::1");
        }
        if (!knownValid) result.problems << e->address + QStringLiteral(" isn't an IP address.");
        for (const QString& name : e->names)
            if (!isHostname(name)) result.problems << name + QStringLiteral(" isn't a valid host name.");
        if (e->names.isEmpty()) result.problems << e->address + QStringLiteral(" has no host name.");
        if (!e->enabled) continue;
        if (sameAs(common, e->address)) {
            votes += e->names.size();
        } else if (votes >= e->names.size()) {
            votes -= e->names.size();
        } else {
            common = &e->address;
            votes = e->names.size() - votes;
        }
        if ((known4 && !localhost4) || (known6 && !localhost6)) {
            if (e->names.contains(localhost)) {
                localhost4 = localhost4 || known4;
                localhost6 = localhost6 || known6;
            }
        }
    }
    if (!localhost4)
        result.warnings << QStringLiteral(
            "127.0.0.1 localhost is missing or turned off; many apps expect it.");
    if (!localhost6) result.warnings << QStringLiteral("::1 localhost is missing or turned off.");

    // A name warns only where it has two addresses, so a name that only ever has the common
    // address can take no part: the names looked at are those with another address, and those
    // with the common one that also occur with another, in line order. On a blocklist that is a
    // handful, and the common address's names need only a glance at a small filter (their
    // length and end characters) and, where it lets them through, a look in a small table.
    struct Name {
        size_t hash;
        QStringView name;
        QStringView address;
        bool v6;
    };
    // A table of names that keeps a part of each name's hash beside its place in a list: an
    // open-addressed one, as the list can be all of a large file's names and far larger than the
    // cache, so the slot a name needs a few names ahead is fetched while this one is looked up.
    struct Slot {
        quint32 tag;
        quint32 index; // into the list, plus one; 0 is empty
    };
    struct Table {
        std::vector<Slot> cells;
        size_t mask = 0;
        explicit Table(size_t count)
        {
            size_t capacity = 16;
            while (capacity < count * 2)
                capacity *= 2;
            cells.assign(capacity, Slot{0, 0});
            mask = capacity - 1;
        }
        static quint32 tagOf(size_t hash) { return quint32(hash >> 32) ^ quint32(hash); }
        // The first of `list` holding the name of `n`, or where it goes when none.
        std::pair<const Name*, size_t> find(const std::vector<Name>& list, size_t hash,
                                            QStringView name) const
        {
            const quint32 tag = tagOf(hash);
            size_t slot = hash & mask;
            for (; cells[slot].index; slot = (slot + 1) & mask) {
                const Name& f = list[cells[slot].index - 1];
                if (cells[slot].tag == tag && f.name == name) return {&f, slot};
            }
            return {nullptr, slot};
        }
        void prefetch(size_t hash) const { __builtin_prefetch(&cells[hash & mask]); }
    };
    constexpr size_t filterBits = 4096;
    auto filterKey = [](QStringView n) -> size_t {
        if (n.isEmpty()) return 0;
        const size_t k = size_t(n.size()) * 0x9E3779B1u ^ size_t(n.front().unicode()) * 0x85EBCA77u ^
                         size_t(n.back().unicode()) * 0xC2B2AE3Du;
        return (k ^ (k >> 15)) & (filterBits - 1);
    };
    std::vector<Name> other; // the names with another address than the common one, in order
    std::vector<quint64> filter(filterBits / 64, 0);
    known = nullptr;
    bool knownV6 = false;
    bool knownCommon = false;
    for (const Line& line : lines) {
        const auto* e = std::get_if<Entry>(&line);
        if (!e || !e->enabled) continue;
        if (!sameAs(known, e->address)) {
            known = &e->address;
            knownV6 = e->address.contains(QLatin1Char(':'));
            knownCommon = sameAs(common, e->address);
        }
        if (knownCommon) continue;
        for (const QString& name : e->names) {
            const size_t k = filterKey(name);
            filter[k / 64] |= quint64(1) << (k % 64);
            other.push_back({qHash(QStringView(name)), name, e->address, knownV6});
        }
    }
    if (other.empty()) return result;
    std::vector<Name> names; // the names looked at, in order
    names.reserve(other.size());
    {
        Table others(other.size());
        for (size_t k = 0; k < other.size(); ++k) {
            const auto [f, slot] = others.find(other, other[k].hash, other[k].name);
            if (!f) others.cells[slot] = {Table::tagOf(other[k].hash), quint32(k + 1)};
        }
        auto next = other.begin();
        known = nullptr;
        for (const Line& line : lines) {
            const auto* e = std::get_if<Entry>(&line);
            if (!e || !e->enabled) continue;
            if (!sameAs(known, e->address)) {
                known = &e->address;
                knownV6 = e->address.contains(QLatin1Char(':'));
                knownCommon = sameAs(common, e->address);
            }
            if (!knownCommon) {
                for (qsizetype i = 0; i < e->names.size(); ++i)
                    names.push_back(*next++);
                continue;
            }
            for (const QString& name : e->names) {
                const size_t k = filterKey(name);
                if (!(filter[k / 64] >> (k % 64) & 1)) continue;
                const size_t hash = qHash(QStringView(name));
                if (others.find(other, hash, name).first) names.push_back({hash, name, e->address, knownV6});
            }
        }
    }

    // Each looked-at name's first address. Views into the entries, which outlive the check.
    Table table(names.size());
    constexpr size_t ahead = 8;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k + ahead < names.size()) table.prefetch(names[k + ahead].hash);
        const Name& n = names[k];
        const auto [first, slot] = table.find(names, n.hash, n.name);
        if (!first) {
            table.cells[slot] = {Table::tagOf(n.hash), quint32(k + 1)};
            continue;
        }
        if (first->address == n.address || first->v6 != n.v6) continue;
        result.warnings << n.name.toString() + QStringLiteral(" points to both ") +
                               first->address.toString() + QStringLiteral(" and ") + n.address.toString() +
                               QStringLiteral("; the first wins.");
    }
    return result;
}

bool HostsFile::isAddress(const QString& s)
{
    return isAddressView(s);
}

bool HostsFile::isHostname(const QString& n)
{
    return isHostnameView(n);
}

std::optional<QString> HostsFile::decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
