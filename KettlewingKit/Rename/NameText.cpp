/*
 * Converts file names between raw bytes and UTF-16 text. Both decoders share one loop that checks
 * each UTF-8 sequence and differ only in what replaces an invalid byte: a reversible lone
 * surrogate or a plain replacement character. The encoder recognises those surrogates and writes
 * the original bytes again, so only the reversible form may be used for names that go back to the
 * disk.
 */
#include "KettlewingKit/Rename/NameText.h"

namespace {
// The length of the valid UTF-8 sequence at `i` and its code point, or 0 when invalid.
int sequence(std::string_view s, size_t i, char32_t& cp)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int n;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, and this also keeps the loop below
    // inside the view.
    if (i + size_t(n) > s.size()) return 0;
    for (int k = 1; k < n; ++k) {
        if ((b(i + size_t(k)) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (b(i + size_t(k)) & 0x3F);
    }
    // Overlong forms such as C0 80 and encoded surrogates are refused. Accepting them would lose
    // the original bytes or let real input look like an escaped byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

size_t asciiPrefix(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

QString decode(std::string_view bytes, bool escape)
{
    // Most names are ASCII: those take one widening copy.
    const size_t ascii = asciiPrefix(bytes);
    if (ascii == bytes.size()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QString out;
    out.reserve(qsizetype(bytes.size()));
    out.append(QLatin1StringView(bytes.data(), qsizetype(ascii)));
    for (size_t i = ascii; i < bytes.size();) {
        char32_t cp = 0;
        const int n = sequence(bytes, i, cp);
        if (n == 0) {
            // ASCII always decodes, so a byte that fails is at least 0x80 and its escape lies in
            // DC80 to DCFF, the range `appendBytes` turns back.
            out.append(escape ? QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])))
                              : QChar(0xFFFD));
            // Only one byte is passed over, so a valid character right after a bad byte survives:
            // C3 41 gives an escape and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += size_t(n);
    }
    return out;
}

void append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
} // namespace

QString NameText::toText(std::string_view bytes)
{
    return decode(bytes, true);
}

QString NameText::display(std::string_view bytes)
{
    return decode(bytes, false);
}

std::string NameText::toBytes(QStringView text)
{
    std::string out;
    appendBytes(out, text);
    return out;
}

void NameText::appendBytes(std::string& out, QStringView text)
{
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // The ASCII start narrows in one pass; the rest is encoded one code point at a time.
    const size_t start = out.size();
    // Grown to the most the ASCII start could need, then cut back to what it used; text already in
    // `out` stays.
    out.resize(start + size_t(n));
    while (i < n && u[i] < 0x80) {
        out[start + size_t(i)] = char(u[i]);
        ++i;
    }
    out.resize(start + size_t(i));
    if (i == n) return;
    // Three bytes per unit is enough, as a surrogate pair takes four bytes for two units.
    out.reserve(out.size() + size_t(n - i) * 3);
    for (; i < n; ++i) {
        const char16_t c = u[i];
        // Pairs must be tested before escapes, because the low half of a real pair can also lie in
        // DC80 to DCFF.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            append(out, QChar::surrogateToUcs4(c, u[i + 1]));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += char(c - 0xDC00);
        } else if (QChar::isSurrogate(c)) {
            // Any other lone surrogate has no UTF-8 form and stands for no byte, so it can't be
            // restored.
            append(out, 0xFFFD);
        } else {
            append(out, c);
        }
    }
}
