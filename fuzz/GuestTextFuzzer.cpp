// Text from a guest's peer: the page request's first line, the names guests type, and the text
// the handwriting check hands the word filter. The first byte picks which.
#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingKit/Guests/PageRequest.h"
#include "KettlewingKit/Guests/WordFilter.h"
#include "fuzz/FuzzSupport.h"

#include <QTextBoundaryFinder>

using FuzzSupport::check;

namespace {
// Counts what a reader sees as characters, not UTF-16 units: "e" followed by U+0301 has size 2,
// but the first boundary is at 2 and the next call gives -1, so the count is 1. Empty text gives
// 0.
qsizetype characters(const QString& text)
{
    QTextBoundaryFinder b(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (b.toNextBoundary() > 0)
        ++n;
    return n;
}

// Needs i inside the text. The pair D83D DE00 gives 0x1F600, while a lone surrogate comes back as
// its own value, so its category is still Other_Surrogate.
char32_t codePointAt(const QString& s, qsizetype i)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    // The byte 'a' is 97, and 97 % 3 = 1 picks the name check. That byte is left out of input, so
    // the detail of a failed check doesn't show it.
    switch (data[0] % 3) {
    case 0: {
        const QString path = PageRequest::path(input.left(PageRequest::maxBytes));
        check(!path.isEmpty() && !path.contains(QLatin1Char('?')) && !path.contains(QLatin1Char(' ')) &&
                  !path.contains(QLatin1String("\r\n")),
              "a path that isn't one", input);
        break;
    }
    case 1: {
        const QString name = GuestRules::cleanName(QString::fromUtf8(input));
        check(!name.isEmpty(), "an empty name", input);
        // The limit counts graphemes, so name.size() may well be larger than it.
        check(characters(name) <= GuestRules::maxNameCharacters, "a name over 24 characters", input);
        for (qsizetype i = 0; i < name.size(); ++i) {
            const auto category = QChar::category(codePointAt(name, i));
            check(category != QChar::Other_Control && category != QChar::Other_Format &&
                      category != QChar::Other_NotAssigned && category != QChar::Other_Surrogate,
                  "a control or format character kept", input);
            // A lone high surrogate has already failed the check above, so this one starts a pair
            // and its low half must be skipped, or it would be read as a lone surrogate.
            if (name[i].isHighSurrogate()) ++i;
        }
        break;
    }
    default: {
        // The first line lists the words (separated by commas), the rest is the text.
        const QString all = QString::fromUtf8(input);
        const qsizetype nl = all.indexOf(QLatin1Char('\n'));
        // Without a line feed the list is empty and the whole input is text. "ab,cd\nef" gives the
        // words "ab" and "cd" and the text "ef"; an empty first line gives one empty word, since
        // split keeps empty parts.
        const WordFilter filter(nl < 0 ? QStringList() : all.left(nl).split(QLatin1Char(',')));
        const QString text = nl < 0 ? all : all.mid(nl + 1);
        const QString normal = WordFilter::normal(text);
        check(WordFilter::normal(normal) == normal, "the normal form is not stable", input);
        if (const auto hit = filter.blocked(text)) {
            check(filter.words.contains(*hit), "a word not in the list", input);
            // The word is looked for in normal form on both sides, since the text may spell it
            // differently from the list.
            check(normal.contains(WordFilter::normal(*hit)), "a word found that isn't there", input);
        }
        break;
    }
    }
    return 0;
}
