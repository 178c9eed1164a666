/*
 * Turns what browser guests send into Stage marks and makes the codes and names that go with them.
 * mark() is where the pieces meet: it takes a decoded message, picks the guest's colour with
 * color(), maps each board fraction through toScreen() and wraps the result with a new id. token()
 * and sameCode() are the two ends of a code's life, drawing it and later comparing it. Nothing is
 * kept between calls except the two lists, which are built on first use and then shared by
 * reference.
 */
#include "KettlewingKit/Guests/GuestRules.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

namespace GuestRules {
const QList<StageColor>& colors()
{
    static const QList<StageColor> list = [] {
        QList<StageColor> c;
        for (const char* hex :
             {"#0090FF", "#30A46C", "#8E4EC6", "#F76B15", "#00A2C7", "#D6409F", "#978365", "#3E63DD"})
            c.append(StageColor(QString::fromLatin1(hex)));
        return c;
    }();
    return list;
}

StageColor color(qint64 guest)
{
    // The 8 must equal the length of colors(), or the index leaves the list or skips colours.
    // Guest 9 gives (9 - 1) % 8 = 0, the first colour again. Numbers below 2 are caught first
    // because a negative remainder would be an invalid index.
    const qint64 index = guest < 2 ? 0 : (guest - 1) % 8;
    return colors()[index];
}

const QStringList& defaultStamps()
{
    static const QStringList list = [] {
        QStringList s;
        for (int k = 1; k <= 9; ++k)
            s.append(QStringLiteral("n%1").arg(k));
        s << QStringLiteral("tick") << QStringLiteral("cross") << QStringLiteral("star")
          << QStringLiteral("question") << QStringLiteral("arrow") << QStringLiteral("smile")
          << QStringLiteral("thumbs-up") << QStringLiteral("heart");
        return s;
    }();
    return list;
}

QStringView tokenAlphabet()
{
    return u"abcdefghjkmnpqrstuvwxyz23456789";
}

quint64 systemRandom()
{
    return QRandomGenerator::system()->generate64();
}

QString token(int length, const RandomSource& source)
{
    const QStringView alphabet = tokenAlphabet();
    const quint64 n = quint64(alphabet.size());
    QString out;
    // A negative length reserves nothing and the loop never runs, so the result is an empty
    // string.
    out.reserve(std::max(length, 0));
    for (int i = 0; i < length; ++i) {
        // Lemire's bounded draw: the high half of r × n, redrawn while the low half falls in the
        // short first stretch that would favour the lower indices.
        unsigned __int128 product = (unsigned __int128)source() * n;
        quint64 low = quint64(product);
        // The threshold is below n, so a low half of n or more passes without the costly division.
        if (low < n) {
            // 0 - n wraps to 2^64 - n, so this is 2^64 mod n. With 31 characters it is 16: only
            // low halves 0 to 15 are redrawn.
            const quint64 threshold = (0 - n) % n;
            while (low < threshold) {
                product = (unsigned __int128)source() * n;
                low = quint64(product);
            }
        }
        // The high half of r × n is always below n, so the index stays inside the alphabet.
        out.append(alphabet[qsizetype(product >> 64)]);
    }
    return out;
}

QPointF toScreen(QPointF point, const QRectF& display)
{
    // A point (0.5, 0.25) on a display at (100, 0) of 800 × 600 lands on (500, 150).
    return {display.x() + point.x() * display.width(), display.y() + point.y() * display.height()};
}

std::optional<StageMark> mark(const GuestMessage& message, qint64 guest, const QRectF& display,
                              const QSet<QString>& allowedStamps, double width, double stampSize)
{
    const StageColor colour = color(guest);
    StageMark m;
    // Each call makes a new id, so the same message handled twice gives two separate marks.
    m.id = QUuid::createUuid();
    m.author = StageAuthor::guestNumber(guest);
    m.anchor = StageAnchor::screen();
    if (const auto* s = std::get_if<GuestMessage::Stroke>(&message.value)) {
        InkStroke ink;
        ink.kind = s->kind;
        ink.color = colour;
        ink.width = width;
        ink.points.reserve(s->points.size());
        for (QPointF p : s->points)
            ink.points.append(toScreen(p, display));
        m.content = std::move(ink);
        return m;
    }
    if (const auto* s = std::get_if<GuestMessage::Stamp>(&message.value)) {
        // The stamp id comes from the message, so it is checked against the allowed set before a
        // mark is built from it.
        if (!allowedStamps.contains(s->id)) return std::nullopt;
        m.content = StampMark{s->id, toScreen(s->at, display), stampSize, 0, colour};
        return m;
    }
    return std::nullopt;
}

QString cleanName(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        qsizetype units = 1;
        // A valid pair is joined first, so the category is that of the whole character and not of
        // its halves.
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            units = 2;
        }
        const auto category = QChar::category(c);
        // A lone surrogate half is no character at all.
        const bool drop = category == QChar::Other_Control || category == QChar::Other_Format ||
                          category == QChar::Other_NotAssigned || category == QChar::Other_Surrogate;
        if (!drop) kept.append(QStringView(name).mid(i, units));
        i += units - 1;
    }
    // Trimming comes after the removal, since a dropped control character may have hidden a space
    // at either end.
    kept = kept.trimmed();
    if (kept.isEmpty()) return QStringLiteral("Guest");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    int count = 0;
    qsizetype end = 0;
    while (count < maxNameCharacters) {
        const qsizetype next = graphemes.toNextBoundary();
        // The finder returns -1 past the last boundary; `end` then still holds the end of the
        // name, so short names stay whole.
        if (next < 0) break;
        end = next;
        ++count;
    }
    // Qt's grapheme finder can put a boundary inside a surrogate pair (a regional indicator after
    // a combining mark): never cut one in half.
    if (end > 0 && end < kept.size() && kept[end - 1].isHighSurrogate() && kept[end].isLowSurrogate()) --end;
    return kept.left(end);
}

bool sameCode(QStringView a, QStringView b)
{
    // Equal lengths are also what keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= char16_t(a[i].unicode() ^ b[i].unicode());
    return diff == 0;
}

} // namespace GuestRules
