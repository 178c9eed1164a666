#include "KettlewingKit/Rename/Renamer.h"

#include "KettlewingKit/Rename/NameText.h"
#include "KettlewingKit/Rename/RenameDisk.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/sortkey.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <unordered_set>

namespace {
// A read-only view of a QString as ICU text, without copying.
icu::UnicodeString renameIcuView(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// About milliseconds, per match; a pattern that takes this long on a file name is runaway.
constexpr int32_t renameMatchTimeLimit = 50;

qint64 renameSaturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// Dates are formatted often with few formats: one formatter per format, per preview.
class DateFormats {
public:
    QString format(const QString& pattern, double seconds)
    {
        auto it = m_formats.find(pattern);
        if (it == m_formats.end()) {
            UErrorCode status = U_ZERO_ERROR;
            auto f = std::make_unique<icu::SimpleDateFormat>(renameIcuView(pattern),
                                                             icu::Locale("en_US_POSIX"), status);
            if (U_FAILURE(status))
                f.reset();
            else
                f->adoptTimeZone(icu::TimeZone::createDefault());
            it = m_formats.emplace(pattern, std::move(f)).first;
        }
        if (!it->second) return {};
        icu::UnicodeString out;
        it->second->format(seconds * 1000.0, out);
        return fromIcu(out);
    }

private:
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> m_formats;
};

DateFormats& sharedFormats()
{
    // Only the callers outside a preview use these (one name at a time, tests).
    static thread_local DateFormats formats;
    return formats;
}

// One placeholder of a replacement, read once: the preview fills it in for every item.
struct Placeholder {
    enum class Kind { counter, name, ext, modified, created };
    Kind kind = Kind::counter;
    qint64 width = 0;   // counter
    QString dateFormat; // modified, created

    // Nothing when the key is unknown: the token then stands as typed.
    static std::optional<Placeholder> read(const QString& token)
    {
        const qsizetype colon = token.indexOf(u':');
        QString key = colon < 0 ? token : token.left(colon);
        QString argument = colon < 0 ? QString() : token.mid(colon + 1);
        // Empty pieces are dropped: ':3' is the key '3'.
        if (key.isEmpty()) {
            key = argument;
            argument.clear();
        }
        Placeholder p;
        if (key == u"n") {
            // A whole decimal number with an optional sign; anything else is no width.
            qint64 width = 0;
            qsizetype d = argument.startsWith(u'+') || argument.startsWith(u'-') ? 1 : 0;
            const bool isNumber =
                d < argument.size() && std::all_of(argument.begin() + d, argument.end(), [](QChar c) {
                    return c.unicode() >= '0' && c.unicode() <= '9';
                });
            if (isNumber) {
                const QByteArray a = argument.mid(d).toLatin1();
                auto [ptr, ec] = std::from_chars(a.constData(), a.constData() + a.size(), width);
                if (ec != std::errc()) width = std::numeric_limits<qint64>::max();
                if (argument.startsWith(u'-')) width = -width;
            }
            // Past the widest a name may take, more padding only costs memory.
            p.width = std::min<qint64>(width, Renamer::maxCounterWidth + 1);
            return p;
        }
        if (key == u"name" || key == u"ext") {
            p.kind = key == u"name" ? Kind::name : Kind::ext;
            return p;
        }
        if (key == u"date" || key == u"created") {
            p.kind = key == u"date" ? Kind::modified : Kind::created;
            p.dateFormat = argument.isEmpty() ? QStringLiteral("yyyy-MM-dd") : argument;
            return p;
        }
        return std::nullopt;
    }

    QString value(const RenameItem& item, qint64 counter, DateFormats& dates) const
    {
        switch (kind) {
        case Kind::counter: {
            QString number;
            appendCounter(number, counter);
            return number;
        }
        case Kind::name:
            return Renamer::split(item).base;
        case Kind::ext:
            return Renamer::split(item).ext;
        case Kind::modified:
            return dates.format(dateFormat, item.modified);
        case Kind::created:
            return dates.format(dateFormat, item.created);
        }
        return {};
    }

    // The counter goes straight into `out`: it is filled in for every name of a preview.
    void appendCounter(QString& out, qint64 counter) const
    {
        const bool negative = counter < 0;
        quint64 magnitude = negative ? quint64(0) - quint64(counter) : quint64(counter);
        char digits[20];
        char* first = std::end(digits);
        do {
            *--first = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        const qsizetype n = std::end(digits) - first;
        if (negative) out.append(u'-');
        if (n < width) out.resize(out.size() + qsizetype(width) - n, u'0');
        out.append(QLatin1StringView(first, n));
    }
};

std::optional<QString> valueWith(const QString& token, const RenameItem& item, qint64 counter,
                                 DateFormats& dates)
{
    if (const auto p = Placeholder::read(token)) return p->value(item, counter, dates);
    return std::nullopt;
}

// A literal in a regular-expression template: backslashes and dollar signs quoted.
void appendEscaped(QString& out, QStringView text)
{
    const auto plain =
        std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\\' || c == u'$'; });
    out.append(text.first(plain - text.begin()));
    for (QChar c : text.sliced(plain - text.begin())) {
        if (c == u'\\' || c == u'$') out.append(u'\\');
        out.append(c);
    }
}

// A replacement read once into literal pieces (already quoted as asked) and placeholders.
class Replacement {
public:
    Replacement() = default;
    Replacement(const QString& tmpl, bool escape, bool regexTemplate) : m_escape(escape)
    {
        const bool quoteLiterals = escape && !regexTemplate;
        auto literal = [&](QStringView text) {
            if (m_pieces.empty() || m_pieces.back().placeholder) m_pieces.push_back({});
            if (quoteLiterals)
                appendEscaped(m_pieces.back().text, text);
            else
                m_pieces.back().text.append(text);
        };
        qsizetype i = 0;
        while (i < tmpl.size()) {
            const qsizetype open = tmpl.indexOf(u'{', i);
            if (open < 0) {
                literal(QStringView(tmpl).mid(i));
                break;
            }
            literal(QStringView(tmpl).mid(i, open - i));
            const qsizetype close = tmpl.indexOf(u'}', open + 1);
            if (close < 0) {
                literal(QStringView(tmpl).mid(open));
                break;
            }
            if (auto p = Placeholder::read(tmpl.mid(open + 1, close - open - 1)))
                m_pieces.push_back({{}, std::move(p)});
            else
                literal(QStringView(tmpl).mid(open, close - open + 1));
            i = close + 1;
        }
        for (const Piece& piece : m_pieces)
            m_literalSize += piece.text.size();
    }

    QString expand(const RenameItem& item, qint64 counter, DateFormats& dates) const
    {
        if (m_pieces.size() == 1 && !m_pieces.front().placeholder) return m_pieces.front().text;
        QString out;
        out.reserve(m_literalSize + 16);
        for (const Piece& piece : m_pieces) {
            if (!piece.placeholder) {
                out.append(piece.text);
            } else if (piece.placeholder->kind == Placeholder::Kind::counter) {
                piece.placeholder->appendCounter(out, counter); // digits and a sign need no quoting
            } else if (m_escape) {
                appendEscaped(out, piece.placeholder->value(item, counter, dates));
            } else {
                out.append(piece.placeholder->value(item, counter, dates));
            }
        }
        return out;
    }

private:
    struct Piece {
        QString text;
        std::optional<Placeholder> placeholder;
    };
    std::vector<Piece> m_pieces;
    qsizetype m_literalSize = 0;
    bool m_escape = false;
};

QString expandWith(const QString& tmpl, const RenameItem& item, qint64 counter, bool escape,
                   bool regexTemplate, DateFormats& dates)
{
    return Replacement(tmpl, escape, regexTemplate).expand(item, counter, dates);
}

// A template for one match: "$" and digits stand for a group (as many digits as still name
// one; a group past the last is empty), a backslash quotes the next character.
void appendTemplate(QString& out, const QString& tmpl, const icu::RegexMatcher& m, const QString& input)
{
    const int32_t groups = m.groupCount();
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        // Plain text goes in as one run.
        const qsizetype run = i;
        while (i < tmpl.size() && tmpl.at(i) != u'\\' && tmpl.at(i) != u'$')
            ++i;
        out.append(QStringView(tmpl).mid(run, i - run));
        if (i == tmpl.size()) break;
        const QChar c = tmpl.at(i);
        if (c == u'\\') {
            if (i + 1 < tmpl.size()) out.append(tmpl.at(++i));
            continue;
        }
        if (c == u'$' && i + 1 < tmpl.size() && tmpl.at(i + 1).isDigit() && tmpl.at(i + 1).unicode() < 128) {
            qint64 group = tmpl.at(++i).unicode() - '0';
            while (i + 1 < tmpl.size() && tmpl.at(i + 1).unicode() >= '0' &&
                   tmpl.at(i + 1).unicode() <= '9' &&
                   group * 10 + (tmpl.at(i + 1).unicode() - '0') <= groups) {
                group = group * 10 + (tmpl.at(++i).unicode() - '0');
            }
            if (group <= groups) {
                UErrorCode status = U_ZERO_ERROR;
                const int32_t s = m.start(int32_t(group), status), e = m.end(int32_t(group), status);
                if (U_SUCCESS(status) && s >= 0) out.append(QStringView(input).mid(s, e - s));
            }
            continue;
        }
        out.append(c);
    }
}

// One preview's compiled pattern and formatters.
struct Context {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    // A regular expression's replacement is a template for each match, its values quoted; a
    // literal one goes in as it stands.
    Replacement replacement;
    DateFormats dates;
    std::optional<RenameError> error;
};

bool compile(Context& ctx, const RenameOptions& o)
{
    const bool regexTemplate = !o.find.isEmpty() && o.regex;
    ctx.replacement = Replacement(o.replace, regexTemplate, regexTemplate);
    if (o.find.isEmpty()) return true;
    uint32_t flags = o.regex ? 0 : UREGEX_LITERAL;
    if (!o.matchCase) flags |= UREGEX_CASE_INSENSITIVE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    ctx.pattern.reset(icu::RegexPattern::compile(renameIcuView(o.find), flags, parse, status));
    if (U_SUCCESS(status)) ctx.matcher.reset(ctx.pattern->matcher(status));
    if (U_FAILURE(status) || !ctx.matcher) {
        ctx.error = RenameError::badPattern(o.find);
        return false;
    }
    ctx.matcher->setTimeLimit(renameMatchTimeLimit, status);
    return true;
}

// The part with its matches replaced; sets the context's error when matching fails.
QString replaceMatches(Context& ctx, const RenameOptions& o, const QString& part, const RenameItem& item,
                       qint64 counter)
{
    std::optional<QString> tmpl; // filled in at the first match
    icu::RegexMatcher& m = *ctx.matcher;
    const icu::UnicodeString input = renameIcuView(part);
    m.reset(input);
    QString out;
    out.reserve(part.size() + 16);
    int32_t last = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m.find(status) && U_SUCCESS(status)) {
        const int32_t s = m.start(status), e = m.end(status);
        out.append(QStringView(part).mid(last, s - last));
        if (!tmpl) tmpl = ctx.replacement.expand(item, counter, ctx.dates);
        if (o.regex)
            appendTemplate(out, *tmpl, m, part);
        else
            out.append(*tmpl);
        last = e;
        if (!o.everyMatch) break;
    }
    if (U_FAILURE(status)) {
        ctx.error = status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW
                        ? RenameError::slowPattern(o.find)
                        : RenameError::badPattern(o.find);
        return part;
    }
    out.append(QStringView(part).mid(last));
    m.reset(icu::UnicodeString()); // the matcher must not outlive the text it looks at
    return out;
}

Renamer::Parts splitText(const QString& name, bool isFolder)
{
    if (isFolder) return {name, {}};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

// `name` is the item's current name.
std::string newNameWith(Context& ctx, const RenameItem& item, const std::string& name, const RenameOptions& o,
                        qint64 counter)
{
    // Split on the bytes: a dot is the same byte in text and name, and the part left alone goes
    // back byte for byte, so only the part that changes is decoded and encoded.
    const std::string_view bytes(name);
    const size_t dot = item.isFolder ? std::string_view::npos : bytes.rfind('.');
    const bool hasDot = dot != std::string_view::npos && dot > 0;
    const std::string_view base = hasDot ? bytes.substr(0, dot) : bytes;
    const std::string_view ext = hasDot ? bytes.substr(dot + 1) : std::string_view();
    QString part = NameText::toText(o.scope == RenameOptions::Scope::name  ? base
                                    : o.scope == RenameOptions::Scope::ext ? ext
                                                                           : bytes);
    if (ctx.matcher)
        part = replaceMatches(ctx, o, part, item, counter);
    else if (!o.replace.isEmpty())
        part = ctx.replacement.expand(item, counter, ctx.dates);
    part = Renamer::applyCase(part, o.textCase);
    std::string out;
    switch (o.scope) {
    case RenameOptions::Scope::name:
        out.reserve(size_t(part.size()) + ext.size() + 1);
        NameText::appendBytes(out, part);
        if (!ext.empty()) out.append(1, '.').append(ext);
        break;
    case RenameOptions::Scope::ext:
        out.assign(base);
        if (!part.isEmpty()) {
            out += '.';
            NameText::appendBytes(out, part);
        }
        break;
    case RenameOptions::Scope::whole:
        NameText::appendBytes(out, part);
        break;
    }
    return out;
}

const icu::Normalizer2& nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

bool isAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool canonicallyEqual(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const QString ta = NameText::toText(a), tb = NameText::toText(b);
    const icu::UnicodeString na = nfc().normalize(renameIcuView(ta), status),
                             nb = nfc().normalize(renameIcuView(tb), status);
    return U_SUCCESS(status) && na == nb;
}

// How a name is told apart in its folder: its bytes, or without case where the folder folds it.
std::string folded(const std::string& name)
{
    if (isAscii(name)) {
        std::string out = name;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const QString text = NameText::toText(name);
    icu::UnicodeString n = nfc().normalize(renameIcuView(text), status);
    n.foldCase();
    return NameText::toBytes(fromIcu(n));
}

bool isTrimmedSpace(UChar32 c)
{
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}
} // namespace

Renamer::Parts Renamer::split(const RenameItem& item)
{
    return splitText(NameText::toText(item.name()), item.isFolder);
}

std::optional<QString> Renamer::value(const QString& token, const RenameItem& item, qint64 counter)
{
    return valueWith(token, item, counter, sharedFormats());
}

QString Renamer::expand(const QString& replacement, const RenameItem& item, qint64 counter, bool escape,
                        bool regexTemplate)
{
    return expandWith(replacement, item, counter, escape, regexTemplate, sharedFormats());
}

std::string Renamer::newName(const RenameItem& item, const RenameOptions& options, qint64 counter)
{
    Context ctx;
    std::string name = item.name();
    if (!compile(ctx, options)) return name;
    return newNameWith(ctx, item, name, options, counter);
}

QString Renamer::applyCase(const QString& text, RenameOptions::TextCase textCase)
{
    using TC = RenameOptions::TextCase;
    if (textCase == TC::unchanged || text.isEmpty()) return text;
    const icu::Locale& root = icu::Locale::getRoot();
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    switch (textCase) {
    case TC::unchanged:
        break;
    case TC::lower:
        s.toLower(root);
        break;
    case TC::upper:
        s.toUpper(root);
        break;
    case TC::title: {
        // Words run between white space; each gets its first character in title case and
        // the rest in lower case.
        icu::UnicodeString out;
        int32_t i = 0;
        while (i < s.length()) {
            int32_t start = i;
            while (i < s.length() && u_isUWhiteSpace(s.char32At(i)))
                i = s.moveIndex32(i, 1);
            out.append(s, start, i - start);
            start = i;
            while (i < s.length() && !u_isUWhiteSpace(s.char32At(i)))
                i = s.moveIndex32(i, 1);
            icu::UnicodeString word(s, start, i - start);
            word.toTitle(nullptr, root, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
            out.append(word);
        }
        s = out;
        break;
    }
    case TC::sentence: {
        s.toLower(root);
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
            const UChar32 c = s.char32At(i);
            if (u_isalpha(c)) {
                const int32_t len = U16_LENGTH(c);
                icu::UnicodeString first(s, i, len);
                first.toUpper(root);
                s.replace(i, len, first);
                break;
            }
        }
        break;
    }
    }
    return fromIcu(s);
}

std::optional<QString> Renamer::invalid(const std::string& name, bool wasHidden)
{
    // One pass over the bytes for what the checks below ask of every name.
    bool ascii = true, spacesOnly = true, slashOrColon = false, control = false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        ascii = ascii && b < 0x80;
        spacesOnly = spacesOnly && (b == ' ' || b == '\t');
        slashOrColon = slashOrColon || b == '/' || b == ':';
        // A NUL ends a name where the system reads it, and control characters break terminals.
        control = control || b < 0x20 || b == 0x7F;
    }
    bool blank = spacesOnly;
    if (!ascii) {
        blank = true;
        const QString text = NameText::toText(name);
        const icu::UnicodeString u = renameIcuView(text);
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
            if (!isTrimmedSpace(u.char32At(i))) {
                blank = false;
                break;
            }
        }
    }
    if (blank) return QStringLiteral("The name would be empty");
    if (slashOrColon) return QStringLiteral("Names can't contain / or :");
    if (control) return QStringLiteral("Names can't contain control characters");
    if (name == "." || name == "..") return QStringLiteral("That name is reserved");
    if (name.front() == '.' && !wasHidden) return QStringLiteral("A name starting with a dot hides the item");
    if (name.size() >= 256) return QStringLiteral("The name is too long");
    return std::nullopt;
}

Renamer::Preview Renamer::preview(const std::vector<RenameItem>& items, const RenameOptions& options,
                                  RenameDisk& disk, std::vector<RenameRow> previous)
{
    return preview(
        items, options, [&](const std::string& path) { return disk.exists(path); },
        [&](const std::string& folder) { return disk.foldsCase(folder); },
        [&](const std::string& folder, const std::vector<std::string_view>& names) {
            return disk.takenIn(folder, names);
        },
        std::move(previous));
}

Renamer::Preview Renamer::preview(const std::vector<RenameItem>& items, const RenameOptions& options,
                                  const Exists& existing, const FoldsCase& foldsCase, const TakenIn& takenIn,
                                  std::vector<RenameRow> previous)
{
    Preview result;
    Context ctx;
    if (!compile(ctx, options)) {
        result.error = ctx.error;
        return result;
    }
    auto& rows = result.rows;
    // Typing changes the new names, not the items: a row of the preview before keeps its copy
    // of the item when it is the same.
    rows = std::move(previous);
    rows.resize(items.size());
    // Current names, kept for the checks below: each is read from its path once.
    std::vector<std::string> names(items.size());
    qint64 counter = options.counterStart;
    for (size_t i = 0; i < items.size(); ++i) {
        const RenameItem& item = items[i];
        names[i] = item.name();
        RenameRow& row = rows[i];
        if (row.item.path.native() != item.path.native() || row.item.isFolder != item.isFolder ||
            row.item.modified != item.modified || row.item.created != item.created)
            row.item = item;
        row.newName = names[i];
        row.status = RenameRow::Status::skipped;
        row.message = QString();
        const bool takesPart = item.isFolder ? options.includeFolders : options.includeFiles;
        if (takesPart) {
            row.newName = newNameWith(ctx, item, names[i], options, counter);
            if (ctx.error) {
                result.error = ctx.error;
                result.rows.clear();
                return result;
            }
            counter = renameSaturatingAdd(counter, options.counterStep);
            row.status = canonicallyEqual(row.newName, names[i]) ? RenameRow::Status::unchanged
                                                                 : RenameRow::Status::rename;
        }
    }

    // Each folder once, numbered in the order met, with whether it folds case. Items of one
    // folder mostly come together: the folder of the row before is tried first.
    struct Folder {
        std::string path;
        bool folds = false;
    };
    std::vector<Folder> folderList;
    std::unordered_map<std::string, size_t> folderIds;
    std::vector<size_t> folderOf(rows.size());
    std::string_view lastPrefix;
    size_t lastFolder = 0;
    bool haveLast = false;
    auto folderFor = [&](const RenameItem& item) -> size_t {
        const std::string& path = item.path.native();
        const size_t slash = path.rfind('/');
        // With a name after the last slash, the folder depends on what comes before it alone.
        const bool named = slash != std::string::npos && slash + 1 < path.size();
        const std::string_view prefix = named ? std::string_view(path.data(), slash) : std::string_view();
        if (named && haveLast && prefix == lastPrefix) return lastFolder;
        std::string folder = item.path.parent_path().native();
        auto it = folderIds.find(folder);
        if (it == folderIds.end()) {
            const bool folds = foldsCase ? foldsCase(folder) : false;
            it = folderIds.emplace(folder, folderList.size()).first;
            folderList.push_back({std::move(folder), folds});
        }
        if (named) {
            lastPrefix = prefix;
            lastFolder = it->second;
            haveLast = true;
        }
        return it->second;
    };

    // A name as told apart in its folder: the folder's number and the name's bytes, or the name
    // without case where the folder folds it. Views into `names`, the rows' new names and
    // `foldedNames`, none of which moves once filled.
    struct Key {
        size_t folder;
        std::string_view name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<std::string_view>()(k.name) ^ (k.folder * 0x9E3779B97F4A7C15ull);
        }
    };
    std::vector<std::string> foldedNames(2 * rows.size());
    auto key = [&](size_t folder, const std::string& name, std::string& foldedSlot) {
        if (!folderList[folder].folds) return Key{folder, name};
        foldedSlot = folded(name);
        return Key{folder, foldedSlot};
    };
    std::vector<Key> targets(rows.size()), currents(rows.size());
    std::vector<const int*> targetCount(rows.size(), nullptr);
    std::unordered_set<Key, KeyHash> moving;
    std::unordered_map<Key, int, KeyHash> targetCounts;
    moving.reserve(rows.size());
    targetCounts.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.status == RenameRow::Status::skipped) continue;
        folderOf[i] = folderFor(row.item);
        targets[i] = key(folderOf[i], row.newName, foldedNames[2 * i]);
        int& count = targetCounts[targets[i]];
        ++count;
        targetCount[i] = &count; // elements of an unordered map stay where they are
        if (row.status == RenameRow::Status::rename) {
            currents[i] = key(folderOf[i], names[i], foldedNames[2 * i + 1]);
            moving.insert(currents[i]);
        }
    }
    std::vector<size_t> ask; // rows whose new name only the disk can tell free or taken
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        if (row.status != RenameRow::Status::rename) continue;
        auto problem = [&](const QString& text) {
            row.status = RenameRow::Status::problem;
            row.message = text;
        };
        const std::string& current = names[i];
        if (auto why = invalid(row.newName, !current.empty() && current.front() == '.')) {
            problem(*why);
        } else if (*targetCount[i] > 1) {
            problem(QStringLiteral("Another item would get this name"));
        } else if (targets[i] == currents[i] || moving.count(targets[i])) {
            // A change of case only, or a name the batch frees.
        } else if (existing) {
            ask.push_back(i);
        }
    }
    // The disk is asked last, once per row left. A folder with many rows is read once where
    // that answers as asking each name would.
    std::vector<char> taken(ask.size(), 0);
    std::vector<size_t> single; // indices into `ask` that the disk is asked about one by one
    if (takenIn && ask.size() >= listedDiskChecks) {
        std::vector<std::vector<size_t>> inFolder(folderList.size());
        for (size_t k = 0; k < ask.size(); ++k)
            inFolder[folderOf[ask[k]]].push_back(k);
        std::vector<std::string_view> names;
        for (size_t f = 0; f < folderList.size(); ++f) {
            const auto& asked = inFolder[f];
            std::optional<std::vector<char>> answer;
            if (asked.size() >= listedDiskChecks && !folderList[f].folds) {
                names.clear();
                for (size_t k : asked)
                    names.push_back(rows[ask[k]].newName);
                answer = takenIn(folderList[f].path, names);
            }
            if (answer && answer->size() == asked.size()) {
                for (size_t j = 0; j < asked.size(); ++j)
                    taken[asked[j]] = (*answer)[j];
            } else {
                single.insert(single.end(), asked.begin(), asked.end());
            }
        }
    } else if (existing) {
        single.resize(ask.size());
        for (size_t k = 0; k < ask.size(); ++k)
            single[k] = k;
    }
    // Each question is a system call: many are asked from a few threads at once.
    auto askDisk = [&](size_t from, size_t to) {
        for (size_t s = from; s < to; ++s) {
            const size_t k = single[s];
            taken[k] = existing(folderList[folderOf[ask[k]]].path + '/' + rows[ask[k]].newName) ? 1 : 0;
        }
    };
    const size_t threads = single.size() < parallelDiskChecks
                               ? 1
                               : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(askDisk, single.size() * t / threads, single.size() * (t + 1) / threads);
    askDisk(0, single.size() / threads);
    for (auto& h : helpers)
        h.join();
    for (size_t k = 0; k < ask.size(); ++k) {
        if (!taken[k]) continue;
        rows[ask[k]].status = RenameRow::Status::problem;
        rows[ask[k]].message = QStringLiteral("Something with this name is already there");
    }
    return result;
}

std::vector<RenameItem> Renamer::inNameOrder(std::vector<RenameItem> items)
{
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's collation orders by code point; file managers then fall back to the root order.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return items;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::TERTIARY);
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const QString name = NameText::toText(items[i].name());
        icu::CollationKey k;
        collator->getCollationKey(renameIcuView(name), k, status);
        int32_t length = 0;
        const uint8_t* bytes = k.getByteArray(length);
        keys.emplace_back(std::string(reinterpret_cast<const char*>(bytes), size_t(length)), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RenameItem> out;
    out.reserve(items.size());
    for (const auto& [k, i] : keys)
        out.push_back(std::move(items[i]));
    return out;
}
