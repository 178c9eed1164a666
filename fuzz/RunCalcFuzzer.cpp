// Arbitrary text typed into the launcher, through the calculator, the unit converter and the
// match score. A sum is finite or none, however deep its nesting; its printed value is plain
// decimal text; a conversion is finite and shows its unit; a score stays in its tiers.
#include "KettlewingKit/Run/RunCalc.h"
#include "KettlewingKit/Run/RunMatch.h"
#include "KettlewingKit/Run/RunUnits.h"
#include "KettlewingKit/Run/WindowSearch.h"

#include <cmath>
#include <cstdlib>

namespace {
bool plainDecimal(const QString& text)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    if (i == text.size()) return false;
    int points = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == u'.')
            ++points;
        else if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return points <= 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto v = RunCalc::evaluate(text)) {
        if (!std::isfinite(*v)) std::abort();
        if (!plainDecimal(RunCalc::format(*v))) std::abort();
    }
    if (const auto a = RunUnits::convert(text)) {
        if (!std::isfinite(a->value) || !a->text.endsWith(u' ' + a->unit)) std::abort();
        if (!plainDecimal(RunCalc::format(a->value))) std::abort();
    }
    const qsizetype half = text.size() / 2;
    if (const auto s = RunMatch::score(text.left(half), text.mid(half))) {
        if (*s < 201 || *s > 1000 || (*s > 299 && *s < 501)) std::abort();
    }
    const auto hits =
        WindowSearch::search({WindowText{1, 1, {}, text.left(half), {text.mid(half)}}}, text, 3);
    if (hits.size() > 1) std::abort();
    return 0;
}
