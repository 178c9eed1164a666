/*
 * Lower-cases, trims and splits text, with ICU doing the Unicode work and a shorter route for pure
 * ASCII in lower and length.
 */
#include "KettlewingKit/Run/RunText.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {
// Wraps the string's own buffer without copying it, so the QString must outlive the result. ICU
// makes its own copy before it writes, which is why lower may change its view.
icu::UnicodeString runIcuView(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

bool plainAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// One character iterator per thread: making one costs far more than using it.
icu::BreakIterator* characterIterator()
{
    // Setting a text changes the iterator, so threads can't share one. It is null if ICU can't
    // make it, and characters then falls back to single code units.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}
} // namespace

namespace RunText {

QString lower(const QString& text)
{
    if (plainAscii(text)) return text.toLower();
    icu::UnicodeString s(runIcuView(text));
    s.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

bool isSpace(QChar c)
{
    // Tab is named because Unicode classes it as a control character, not a space separator.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpaces(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isSpace(text[from]))
        ++from;
    while (to > from && isSpace(text[to - 1]))
        --to;
    return (from == 0 && to == text.size()) ? text : text.mid(from, to - from);
}

int length(const QString& text)
{
    if (plainAscii(text)) {
        // In ASCII only a carriage return followed by a line feed makes one character of two.
        int n = int(text.size());
        for (qsizetype i = 1; i < text.size(); ++i)
            if (text[i] == u'\n' && text[i - 1] == u'\r') --n;
        return n;
    }
    return int(characters(text).size());
}

QStringList characters(const QString& text)
{
    QStringList out;
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        for (QChar c : text)
            out.append(QString(c));
        return out;
    }
    icu::UnicodeString s(runIcuView(text));
    it->setText(s);
    int32_t start = it->first();
    // The boundaries are UTF-16 offsets, the same units QString counts in. An e followed by a
    // combining accent is one piece; empty text gives none.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.append(text.mid(start, end - start));
    return out;
}

} // namespace RunText
