/*
 * Works out typed arithmetic and prints the result. evaluate rewrites the text with plain
 * operators, turns away text with no hint of a sum, then hands the rest to a Parser that computes
 * while it reads, building no tree. Each parser level calls the next tighter one, from sums
 * through products, powers and signs down to atoms, and a parenthesis leads back to the top. An
 * empty optional from any level means no sum and passes straight up, so a Parser serves one text.
 */
#include "KettlewingKit/Run/RunCalc.h"

#include "KettlewingKit/Run/RunText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
constexpr double pi = 3.141592653589793;

// Recursive descent over the user-perceived characters of the prepared text.
class Parser {
public:
    explicit Parser(const QString& text) : m_chars(RunText::characters(text)) {}

    std::optional<double> expression()
    {
        // One parenthesis costs three steps of depth (expression, power, unary), hence the factor
        // 3: 99 of them round a number reach exactly 300 and pass, a hundredth fails. The failing
        // returns leave m_depth raised, which doesn't matter because a failure ends the whole
        // parse.
        if (++m_depth > 3 * RunCalc::maxDepth) return std::nullopt;
        auto value = term();
        while (value) {
            if (eat(u"+")) {
                const auto rhs = term();
                if (!rhs) return std::nullopt;
                *value += *rhs;
            } else if (eat(u"-")) {
                const auto rhs = term();
                if (!rhs) return std::nullopt;
                *value -= *rhs;
            } else
                break;
        }
        --m_depth;
        return value;
    }

    bool atEnd()
    {
        skipSpaces();
        return m_at >= m_chars.size();
    }

private:
    std::optional<double> term()
    {
        auto value = power();
        // Looping instead of recursing groups from the left: 8/4/2 is 2/2, so 1.
        while (value) {
            if (eat(u"*")) {
                const auto rhs = power();
                if (!rhs) return std::nullopt;
                *value *= *rhs;
            } else if (eat(u"/")) {
                const auto rhs = power();
                if (!rhs || *rhs == 0) return std::nullopt;
                *value /= *rhs;
            } else
                break;
        }
        return value;
    }

    std::optional<double> power()
    {
        if (++m_depth > 3 * RunCalc::maxDepth) return std::nullopt;
        auto base = unary();
        if (base && eat(u"^")) {
            // The exponent is read by power itself, so 2^3^2 is 2^9, 512. The base comes from
            // unary with its sign, so -2^2 is (-2)^2, 4.
            const auto exponent = power();
            if (!exponent) return std::nullopt;
            base = std::pow(*base, *exponent);
        }
        --m_depth;
        return base;
    }

    std::optional<double> unary()
    {
        if (++m_depth > 3 * RunCalc::maxDepth) return std::nullopt;
        std::optional<double> value;
        if (eat(u"-")) {
            value = unary();
            if (value) value = -*value;
        } else if (eat(u"+")) {
            value = unary();
        } else {
            value = atom();
            // The percent sign belongs to the atom just before it: 200+10% is 200.1. Only one is
            // taken; a second stays unread and fails the text.
            if (value && eat(u"%")) *value /= 100;
        }
        --m_depth;
        return value;
    }

    std::optional<double> atom()
    {
        if (eat(u"(")) {
            const auto value = expression();
            if (!value || !eat(u")")) return std::nullopt;
            return value;
        }
        if (word(u"sqrt")) {
            if (!eat(u"(")) return std::nullopt;
            const auto value = expression();
            if (!value || !eat(u")") || *value < 0) return std::nullopt;
            return std::sqrt(*value);
        }
        if (word(u"pi")) return pi;
        return number();
    }

    std::optional<double> number()
    {
        skipSpaces();
        std::string run;
        bool plain = true;
        while (m_at < m_chars.size()) {
            const QString& c = m_chars[m_at];
            if (c == u".") {
                run += '.';
            } else if (c.size() == 1 && c[0] >= u'0' && c[0] <= u'9') {
                run += char(c[0].unicode());
            } else if (!c.isEmpty() && c[0].isNumber()) {
                plain = false; // another script's numeral: part of the run, but no number
            } else
                break;
            ++m_at;
        }
        if (run.empty() || !plain) return std::nullopt;
        double value = 0;
        const char* end = run.data() + run.size();
        const auto [ptr, ec] = std::from_chars(run.data(), end, value, std::chars_format::fixed);
        // from_chars stops at a second point, so "1.2.3" leaves characters over and is refused; so
        // are a lone "." and a number too large for a double.
        if (ec != std::errc() || ptr != end) return std::nullopt;
        return value;
    }

    void skipSpaces()
    {
        while (m_at < m_chars.size() && m_chars[m_at] == u" ")
            ++m_at;
    }

    bool eat(QStringView c)
    {
        skipSpaces();
        if (m_at < m_chars.size() && m_chars[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Consumes nothing but spaces unless the whole word is there, so atom can try one word after
    // another.
    bool word(QStringView w)
    {
        skipSpaces();
        qsizetype i = 0;
        for (; i < w.size(); ++i)
            if (m_at + i >= m_chars.size() || m_chars[m_at + i] != w.mid(i, 1)) return false;
        m_at += i;
        return true;
    }

    QStringList m_chars;
    qsizetype m_at = 0;
    int m_depth = 0;
};
} // namespace

namespace RunCalc {

std::optional<double> evaluate(const QString& input)
{
    if (input.size() > maxLength) return std::nullopt;
    QString text = RunText::trimSpaces(RunText::lower(input));
    if (text.startsWith(u'=')) text.remove(0, 1);
    text.replace(u'×', u'*');
    text.replace(u'÷', u'/');
    text.replace(QChar(0x2212), u'-');
    text.remove(u',');
    // Must follow the lower-casing, so that "20% OF 50" works too; it becomes 20/100*50, which is
    // 10.
    text.replace(QStringLiteral("% of"), QStringLiteral("/100*"));
    if (text.isEmpty()) return std::nullopt;

    // A plain "42" stops here. The gate only looks for a hint: "wi-fi" passes by its hyphen and
    // fails in the parser at the first letter.
    bool gate = text.startsWith(u"sqrt") || text.startsWith(u"pi");
    for (QChar c : QStringView(u"+-*/^%("))
        if (text.contains(c)) gate = true;
    if (!gate) return std::nullopt;

    Parser parser(text);
    const auto value = parser.expression();
    // Text left over, as in "2 3", is no sum. Overflow and undefined powers reach this line as
    // infinity or NaN.
    if (!value || !parser.atEnd() || !std::isfinite(*value)) return std::nullopt;
    return value;
}

QString format(double value)
{
    if (!std::isfinite(value)) return QString::number(value);
    // Room for the largest double written out whole (309 digits) with its ten decimals.
    char buffer[400];
    // Large values take the second rule too: every digit of the value the double holds, so 2^1000
    // is its exact 302 digits, not 17 digits and zeros.
    if (std::round(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return QString::fromLatin1(buffer);
    }
    std::snprintf(buffer, sizeof buffer, "%.10f", value);
    QString text = QString::fromLatin1(buffer);
    // The trimming stops at the decimal point, so zeros of the whole part stay. 0.1+0.2 is written
    // as 0.3000000000 and ends as 0.3.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

} // namespace RunCalc
