/*
 * Maps the rename settings to and from JSON and supplies the labels for their choices. The stored
 * words for the enums come from `rawValue` alone, and reading searches the same words, so the two
 * directions can't drift apart. Reading fills a fresh set of options and hands it over only after
 * every key has passed its type check and both enum words are known.
 */
#include "KettlewingKit/Rename/RenameOptions.h"

#include <cmath>

namespace {
// The argument's type picks the `rawValue` overload, so one search serves both enums. A value
// missing from its array can be written but not read back. The comparison is exact, so "Name"
// doesn't match "name".
template <class E, size_t N> std::optional<E> renameFromRaw(const std::array<E, N>& all, QStringView raw)
{
    for (E e : all)
        if (RenameOptions::rawValue(e) == raw) return e;
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    // The finite and floor tests come before the cast, which is undefined for values out of range.
    // 3.0 passes as 3, while 2.5 is refused.
    const double d = v.toDouble();
    // Beyond 2^53 a JSON number no longer names one integer.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return qint64(d);
}
} // namespace

// These words are stored, so changing one makes options saved with it unreadable; the labels in
// `title` can change freely.
QString RenameOptions::rawValue(Scope scope)
{
    switch (scope) {
    case Scope::name:
        return QStringLiteral("name");
    case Scope::ext:
        return QStringLiteral("ext");
    case Scope::whole:
        return QStringLiteral("whole");
    }
    // Reached only by a value outside the enum, for which the text is null.
    return {};
}

QString RenameOptions::rawValue(TextCase textCase)
{
    switch (textCase) {
    case TextCase::unchanged:
        return QStringLiteral("unchanged");
    case TextCase::lower:
        return QStringLiteral("lower");
    case TextCase::upper:
        return QStringLiteral("upper");
    case TextCase::title:
        return QStringLiteral("title");
    case TextCase::sentence:
        return QStringLiteral("sentence");
    }
    return {};
}

std::optional<RenameOptions::Scope> RenameOptions::scopeFromRaw(QStringView raw)
{
    return renameFromRaw(allScopes, raw);
}

std::optional<RenameOptions::TextCase> RenameOptions::textCaseFromRaw(QStringView raw)
{
    return renameFromRaw(allTextCases, raw);
}

QString RenameOptions::title(Scope scope)
{
    switch (scope) {
    case Scope::name:
        return QStringLiteral("Name");
    case Scope::ext:
        return QStringLiteral("Extension");
    case Scope::whole:
        return QStringLiteral("Name and extension");
    }
    return {};
}

QString RenameOptions::title(TextCase textCase)
{
    switch (textCase) {
    case TextCase::unchanged:
        return QStringLiteral("Unchanged");
    case TextCase::lower:
        return QStringLiteral("lowercase");
    case TextCase::upper:
        return QStringLiteral("UPPERCASE");
    case TextCase::title:
        return QStringLiteral("Title Case");
    case TextCase::sentence:
        return QStringLiteral("Sentence case");
    }
    return {};
}

QJsonObject RenameOptions::toJson() const
{
    // A key added here also needs a check in `fromJson`, and once that is required, options stored
    // before it no longer read.
    return QJsonObject{
        {"find", find},
        {"replace", replace},
        {"regex", regex},
        {"matchCase", matchCase},
        {"everyMatch", everyMatch},
        {"scope", rawValue(scope)},
        {"textCase", rawValue(textCase)},
        {"counterStart", counterStart},
        {"counterStep", counterStep},
        {"includeFiles", includeFiles},
        {"includeFolders", includeFolders},
    };
}

std::optional<RenameOptions> RenameOptions::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    RenameOptions r;
    // A missing key gives an undefined value, which fails the type test just as a wrong type does.
    // The three helpers write to their target only on success.
    auto text = [&](const char* key, QString& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) return false;
        out = v.toString();
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) return false;
        out = v.toBool();
        return true;
    };
    auto number = [&](const char* key, qint64& out) {
        const auto n = wholeNumber(o.value(QLatin1String(key)));
        if (!n) return false;
        out = *n;
        return true;
    };
    // The enum words are read as plain text first, since a string of the right type can still name
    // no known choice.
    QString scope, textCase;
    // The chain stops at the first failure, leaving `r` half filled; that does no harm because it
    // is local and dropped here.
    if (!text("find", r.find) || !text("replace", r.replace) || !flag("regex", r.regex) ||
        !flag("matchCase", r.matchCase) || !flag("everyMatch", r.everyMatch) || !text("scope", scope) ||
        !text("textCase", textCase) || !number("counterStart", r.counterStart) ||
        !number("counterStep", r.counterStep) || !flag("includeFiles", r.includeFiles) ||
        !flag("includeFolders", r.includeFolders))
        return std::nullopt;
    const auto s = scopeFromRaw(scope);
    const auto c = textCaseFromRaw(textCase);
    // An unknown word fails the whole read instead of falling back to the default for that one
    // setting.
    if (!s || !c) return std::nullopt;
    r.scope = *s;
    r.textCase = *c;
    return r;
}
