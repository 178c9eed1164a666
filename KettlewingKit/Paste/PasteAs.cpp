/*
 * Converts pasted text in three ways: HTML to Markdown, loose text to JSON, and text to a plainer
 * form. The Markdown conversion runs an ordered table of regular expressions, then decodes
 * entities, tidies lines and repairs hard breaks, with one clock bounding the regular expression
 * work. The JSON conversion tries the text as JSON first, then as "key: value" lines, and finally
 * writes it as one JSON string. Compiled patterns, the entity table and the number locale are
 * built on first use and kept for later calls.
 */
#include "KettlewingKit/Paste/PasteAs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

// About milliseconds per match, and for a whole conversion: lazy patterns over unclosed tags
// scan to the end of the text at every opening tag, which a large pasted fragment can make
// quadratic. What is not converted in time stays as it was.
constexpr int32_t pasteMatchTimeLimit = 200;
// One clock is shared by all steps of a conversion, so slow early steps leave less for later ones,
// and once it runs out the remaining steps return their text unchanged.
constexpr qint64 conversionBudgetMs = 3000;

// The result borrows the string's buffer instead of copying it, so `s` must outlive it and stay
// unmodified meanwhile.
icu::UnicodeString pasteIcuView(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

struct Step {
    std::unique_ptr<icu::RegexPattern> pattern;
    QString replacement;
};

Step compile(const QString& pattern, const QString& replacement, bool anyCase)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    Step step;
    step.pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size())),
        anyCase ? UREGEX_CASE_INSENSITIVE : 0, parse, status));
    // A pattern that doesn't compile leaves the step empty, and replaceAll() then passes the text
    // through untouched.
    if (U_FAILURE(status)) step.pattern.reset();
    step.replacement = replacement;
    return step;
}

// Replaces every match, left to right, without looking again at what was put in; "$n" in the
// replacement is capture group n.
QString replaceAll(const Step& step, const QString& text, const QElapsedTimer& clock)
{
    if (!step.pattern || text.isEmpty()) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(step.pattern->matcher(status));
    if (U_FAILURE(status) || !m) return text;
    const icu::UnicodeString input = pasteIcuView(text);
    m->reset(input);
    // A match that exceeds this limit sets a failure in `status`, which ends the loop below; the
    // text from the last match onward is then appended as it stands.
    m->setTimeLimit(pasteMatchTimeLimit, status);
    QString out;
    qsizetype last = 0;
    const int32_t groups = m->groupCount();
    while (clock.elapsed() < conversionBudgetMs && m->find(status) && U_SUCCESS(status)) {
        const int32_t start = m->start(status), end = m->end(status);
        out.append(QStringView(text).mid(last, start - last));
        const QString& r = step.replacement;
        for (qsizetype i = 0; i < r.size(); ++i) {
            // Only one digit is read, so "$12" would be group 1 followed by "2". A group that took
            // no part in the match starts at -1 and adds nothing, as does a number beyond the
            // pattern's groups.
            if (r.at(i) == u'$' && i + 1 < r.size() && r.at(i + 1).isDigit()) {
                const int32_t g = r.at(i + 1).digitValue();
                if (g <= groups) {
                    const int32_t gs = m->start(g, status), ge = m->end(g, status);
                    if (gs >= 0) out.append(QStringView(text).mid(gs, ge - gs));
                }
                ++i;
                continue;
            }
            out.append(r.at(i));
        }
        last = end;
    }
    out.append(QStringView(text).mid(last));
    return out;
}

bool isPasteWhiteSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimWhiteSpace(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isPasteWhiteSpace(text.at(start)))
        ++start;
    while (end > start && isPasteWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}

QString trimAll(const QString& text)
{
    qsizetype start = 0, end = text.size();
    auto gone = [](QChar c) { return isPasteWhiteSpace(c) || isLineBreak(c); };
    while (start < end && gone(text.at(start)))
        ++start;
    while (end > start && gone(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

struct MarkdownSteps {
    std::vector<Step> before; // steps 1 to 15
    Step spaces;              // step 20
    Step hardBreaks;          // step 21
};

// The order of the steps matters, since each works on the result of the one before.
const MarkdownSteps& markdownSteps()
{
    static const MarkdownSteps steps = [] {
        MarkdownSteps s;
        auto add = [&](const char* pattern, const QString& replacement) {
            s.before.push_back(compile(QString::fromUtf8(pattern), replacement, true));
        };
        add(R"(<(script|style|head)[^>]*>[\s\S]*?</\1>)", {});
        add(R"(<!--[\s\S]*?-->)", {});
        add(R"(\r)", {});
        // The source's own line breaks become spaces before any step adds its own, so later breaks
        // stand for structure. It also lets "." in the patterns below reach across what were
        // separate lines, as it doesn't match a line break by default.
        add(R"(\n)", QStringLiteral(" "));
        for (int n = 1; n <= 6; ++n) {
            const QString d = QString::number(n);
            s.before.push_back(
                compile(QStringLiteral("<h") + d + QStringLiteral("[^>]*>(.*?)</h") + d + QStringLiteral(">"),
                        QStringLiteral("\n\n") + QString(n, u'#') + QStringLiteral(" $1\n\n"), true));
        }
        // Requiring white space or ">" after the name keeps "<br>" and "<body>" from passing as
        // "<b>". For "<b>x</b>" group 2 is absent and group 3 is "x", which gives "**x**".
        add(R"(<(strong|b)(\s[^>]*)?>(.*?)</\1>)", QStringLiteral("**$3**"));
        add(R"(<(em|i)(\s[^>]*)?>(.*?)</\1>)", QStringLiteral("*$3*"));
        add(R"(<code[^>]*>(.*?)</code>)", QStringLiteral("`$1`"));
        // Group 1 is the address and group 2 the label, so Markdown's order is the reverse of the
        // HTML's.
        add(R"re(<a [^>]*href="([^"]*)"[^>]*>(.*?)</a>)re", QStringLiteral("[$2]($1)"));
        add(R"(<li[^>]*>)", QStringLiteral("\n- "));
        add(R"(</(ul|ol)>)", QStringLiteral("\n\n"));
        add(R"(<blockquote[^>]*>(.*?)</blockquote>)", QStringLiteral("\n\n> $1\n\n"));
        add(R"(<br\s*/?>)", QStringLiteral("  \n"));
        add(R"(</?(p|div|section|article|tr)[^>]*>)", QStringLiteral("\n\n"));
        // Removes whatever tags are left, so it has to follow the steps that recognise particular
        // ones. Entities are decoded only afterwards, so "&lt;b&gt;" survives as the text "<b>".
        add(R"(<[^>]+>)", {});
        s.spaces = compile(QStringLiteral("  +"), QStringLiteral(" "), false);
        // Undoes a side effect of the step before: collapsing spaces turns the hard break "a  \n"
        // into "a \n", and this puts the second space back.
        s.hardBreaks = compile(QStringLiteral("(\\S) \n"), QStringLiteral("$1  \n"), false);
        return s;
    }();
    return steps;
}

// "&amp;" last, so an escaped entity ("&amp;lt;") comes out as the entity's text.
const std::vector<std::pair<QString, QString>>& entities()
{
    static const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&mdash;"), QStringLiteral("\u2014")},
        {QStringLiteral("&ndash;"), QStringLiteral("\u2013")},
        {QStringLiteral("&hellip;"), QStringLiteral("\u2026")},
        {QStringLiteral("&amp;"), QStringLiteral("&")},
    };
    return table;
}

// The locale-independent text-to-double conversion: sign, decimal or hexadecimal, exponent.
std::optional<double> readNumber(const QString& value)
{
    // Created once and never freed. The fixed "C" locale keeps the decimal point a point, whatever
    // locale the process runs in.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = value.toUtf8();
    if (bytes.isEmpty() || !c) return std::nullopt;
    // strtod skips leading space; a value with any is not a number as a whole.
    if (std::isspace(static_cast<unsigned char>(bytes.front()))) return std::nullopt;
    char* end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, c);
    // The number has to reach the end of the value: "12px" stops at "p" and is refused, while
    // "0x10" reads as 16. "inf" and "nan" are accepted here too, so the caller checks for finite
    // values.
    if (end != bytes.constData() + bytes.size()) return std::nullopt;
    return v;
}

QString chopNewline(QByteArray bytes)
{
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// One value as the writer puts it inside an array, without the brackets.
QString writeFragment(const QJsonValue& value)
{
    if (value.isObject()) return chopNewline(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    if (value.isArray()) return chopNewline(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented));
    // QJsonDocument holds only an object or an array, so a bare value is written inside an array
    // and the brackets are cut off: ["a"] is 5 bytes, and the 3 from offset 1 are "a" with its
    // quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

QString PasteAs::markdown(const QString& html)
{
    const MarkdownSteps& steps = markdownSteps();
    QElapsedTimer clock;
    clock.start();
    QString text = html;
    for (const Step& step : steps.before)
        text = replaceAll(step, text, clock);
    for (const auto& [entity, replacement] : entities())
        text.replace(entity, replacement);

    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QString trimmed = trimWhiteSpace(line);
        // Two trailing spaces are a Markdown hard break, so they are put back after trimming,
        // except on a line that is otherwise blank.
        lines << (line.endsWith(u"  ") && !trimmed.isEmpty() ? trimmed + QStringLiteral("  ") : trimmed);
    }
    QStringList kept;
    for (const QString& line : std::as_const(lines)) {
        // Drops leading blank lines and reduces each run of them to one, so steps can add breaks
        // freely: "<h2>Hi</h2><p>x</p>" ends as "## Hi", one blank line and "x".
        if (line.isEmpty() && (kept.isEmpty() || kept.back().isEmpty())) continue;
        kept << line;
    }
    while (!kept.isEmpty() && kept.back().isEmpty())
        kept.removeLast();

    text = kept.join(u'\n');
    text = replaceAll(steps.spaces, text, clock);
    return replaceAll(steps.hardBreaks, text, clock);
}

QString PasteAs::json(const QString& text)
{
    const QString t = trimAll(text);

    // Well-formed JSON, a bare value too: the one element of an array around it.
    QJsonParseError error;
    // Requiring exactly one element turns away an empty text, which gives "[]", and a text like
    // "1,2", which would parse as two elements.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + t.toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
        return writeFragment(doc.array().first());

    std::vector<QStringView> lines;
    qsizetype start = 0;
    // Runs one past the last character so that a final line without a break is also collected.
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i == t.size() || isLineBreak(t.at(i))) {
            const QStringView line = QStringView(t).mid(start, i - start);
            if (!trimWhiteSpace(line).isEmpty()) lines.push_back(line);
            start = i + 1;
        }
    }
    // A single "a: b" is left as a string; it takes two non-blank lines to make an object, and one
    // line without a key rules the object out.
    bool allPairs = lines.size() >= 2;
    QJsonObject object;
    for (QStringView line : lines) {
        if (!allPairs) break;
        // The first colon splits the line, so "time: 10:30" gives the key "time" and the value
        // "10:30", which isn't a number and stays a string.
        const qsizetype colon = line.indexOf(u':');
        const QString key = colon < 0 ? QString() : trimWhiteSpace(line.left(colon));
        if (key.isEmpty()) {
            allPairs = false;
            break;
        }
        const QString value = trimWhiteSpace(line.mid(colon + 1));
        if (const auto number = readNumber(value)) {
            if (!std::isfinite(*number)) {
                allPairs = false; // JSON has no such number: the object can't be written
                break;
            }
            // Whole values are stored as integers, so "3.0" becomes 3. Below 1e15 a double holds
            // each integer exactly and the cast can't overflow.
            if (*number == std::trunc(*number) && std::fabs(*number) < 1e15)
                object.insert(key, qint64(*number));
            else
                object.insert(key, *number);
        } else if (value == u"true" || value == u"false") {
            object.insert(key, value == u"true");
        } else {
            // An empty value, as in "a:", ends up here as an empty string. In every branch
            // insert() replaces an earlier value, so the last of several equal keys wins.
            object.insert(key, value);
        }
    }
    if (allPairs) return chopNewline(QJsonDocument(object).toJson(QJsonDocument::Indented));

    // The last resort takes the whole trimmed text, line breaks included, as one escaped string;
    // an empty text gives a pair of quotes.
    return writeFragment(QJsonValue(t));
}

QString PasteAs::plain(const QString& text)
{
    QString out = text;
    // Pairs go first: replacing lone carriage returns before this would turn each "\r\n" into two
    // line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    out.replace(QChar(0x00A0), u' ');
    out.remove(QChar(0x200B));
    return out;
}
