/*
 * Applies the journal's rules to path text: which changes count, how raw rename events become
 * entries, where an undo would put an item, and how the list is trimmed and searched. pair is the
 * main way in: it groups events by file ID, picks the old and new half, drops pairs that ignored
 * rejects, and lets kind name the change. undoPlan works the other way, from an entry to a target
 * path chosen by freeName. No state is kept between calls and the disk is seen only through the
 * caller's Exists, so leftovers from pair count again only if the caller passes them in with a
 * later batch.
 */
#include "KettlewingKit/Journal/JournalRules.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace JournalRules {
namespace {

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Decodes each character rather than just checking bit patterns, so that overlong forms,
// surrogates and values past 0x10FFFF are refused too. The bytes C0 AF decode to 0x2F, which is
// below the two-byte minimum of 0x80, and fail.
bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte this character needs. Without the test, a lead
        // byte at the end of the text would make the loop read past it.
        if (i + size_t(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// Empty pieces are skipped, so "a//b/" gives "a" and "b". The views point into the caller's text
// and are valid only as long as it is.
std::vector<std::string_view> components(std::string_view rest)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string_view::npos) slash = rest.size();
        if (slash > start) out.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Names that apps use while a save or a download is under way.
bool busyPrefix(std::string_view c)
{
    return startsWith(c, "(A Document Being Saved By") || startsWith(c, "~$") || startsWith(c, "NSIRD_");
}

bool temporaryName(std::string_view name)
{
    std::string lower(name);
    // Lowers ASCII letters only, which leaves the bytes of other UTF-8 characters untouched.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (std::string_view suffix : {".tmp", ".download", ".crdownload", ".part", ".partial", ".sb-"})
        if (endsWith(lower, suffix)) return true;
    // Matches anywhere in the name, since more text can follow: "a.txt.sb-1f2e" counts as
    // temporary.
    if (lower.find(".sb-") != std::string::npos) return true;
    // Editors' backup copies made on every save ("notes.txt~") and autosaves ("#notes.txt#").
    if (endsWith(name, "~")) return true;
    // The length test keeps a lone "#" from being both the first and the last character.
    if (name.size() >= 2 && name.front() == '#' && name.back() == '#') return true;
    return false;
}

// Rules 6 and 7 over the components below a journalled top folder.
bool ignoredBelow(const std::vector<std::string_view>& parts, size_t from)
{
    // Hidden and busy names count at any depth from here down, but temporary names only in the
    // last component: "Films/a.part" is ignored, "Films/a.part/b.mov" isn't. parts must not be
    // empty, because back() needs an element.
    for (size_t i = from; i < parts.size(); ++i)
        if (startsWith(parts[i], ".") || busyPrefix(parts[i])) return true;
    return temporaryName(parts.back());
}

} // namespace

// The added slash keeps "/h/.Trash2/x" out, and means the Trash folder itself isn't inside the
// Trash. With an empty trash the prefix would be just "/" and match every absolute path, hence the
// first test.
bool inTrash(const std::string& path, const JournalPlaces& places)
{
    return !places.trash.empty() && startsWith(path, places.trash + "/");
}

bool ignored(const std::string& path, const JournalPlaces& places)
{
    // A name that isn't UTF-8 couldn't be written to the journal file.
    if (!validUtf8(path)) return true;
    // Has to come before the home rules: the Trash may sit in a hidden folder, where they would
    // reject its items.
    if (inTrash(path, places)) {
        const auto parts = components(std::string_view(path).substr(places.trash.size() + 1));
        if (parts.empty()) return true;
        return ignoredBelow(parts, 0);
    }
    if (!startsWith(path, places.home + "/")) return true;
    const auto parts = components(std::string_view(path).substr(places.home.size() + 1));
    if (parts.empty()) return true;
    const std::string_view top = parts.front();
    // Only the Library directly in the home folder is meant; "Documents/Library" is journalled.
    if (top == "Library") return true;
    // The Trash is the one hidden folder at the top that is journalled, where it sits there.
    const bool topIsTrash = places.trash == places.home + "/" + std::string(top);
    if (startsWith(top, ".") && !topIsTrash) return true;
    if (busyPrefix(top)) return true;
    return ignoredBelow(parts, 1);
}

// Expects paths that ignored has let through. With neither end in the Trash, the parent folder
// decides: "/h/a/x" to "/h/a/y" is renamed, "/h/a/x" to "/h/b/y" is moved even though the name
// changed too.
std::optional<JournalEntry::Kind> kind(const std::string& from, const std::string& to,
                                       const JournalPlaces& places)
{
    const bool fromTrash = inTrash(from, places);
    const bool toTrash = inTrash(to, places);
    if (fromTrash && toTrash) return std::nullopt;
    if (toTrash) return JournalEntry::Kind::trashed;
    if (fromTrash) return JournalEntry::Kind::restored;
    if (parentFolder(from) == parentFolder(to)) return JournalEntry::Kind::renamed;
    return JournalEntry::Kind::moved;
}

Paired pair(const std::vector<FSRawEvent>& events, const JournalPlaces& places, double now)
{
    Paired out;
    // The vector keeps groups in the order their IDs first appeared, and so the order of the
    // entries; the map only gives positions in it, as its own order is unspecified. The pointers
    // refer to the caller's events.
    std::vector<std::pair<std::uint64_t, std::vector<const FSRawEvent*>>> groups;
    std::unordered_map<std::uint64_t, size_t> index;
    for (const auto& e : events) {
        if (!e.renamed) continue;
        // Events without an identity belong to no move; joining them would pair unrelated items.
        if (e.fileID == 0) continue;
        auto [it, fresh] = index.emplace(e.fileID, groups.size());
        if (fresh) groups.push_back({e.fileID, {}});
        groups[it->second].second.push_back(&e);
    }
    auto leaveOver = [&](const std::vector<const FSRawEvent*>& group) {
        for (const auto* e : group)
            if (!e->exists) out.leftovers.push_back(*e);
    };
    for (const auto& [id, group] : groups) {
        // The first path that is gone and the last one that exists are the ends of the move. If an
        // item went from A to B to C within one batch, A and B are gone and C exists, so one entry
        // from A to C results.
        const auto oldHalf =
            std::find_if(group.begin(), group.end(), [](const auto* e) { return !e->exists; });
        // When everything in the group exists there is no old place to record, and nothing to wait
        // for either.
        if (oldHalf == group.end()) continue;
        const auto newHalf =
            std::find_if(group.rbegin(), group.rend(), [](const auto* e) { return e->exists; });
        if (newHalf == group.rend()) {
            leaveOver(group);
            continue;
        }
        const FSRawEvent& a = **oldHalf;
        const FSRawEvent& b = **newHalf;
        // One path read both as gone and as present is no move. The gone reading is kept, as its
        // new half may still come.
        if (a.path == b.path) {
            leaveOver(group);
            continue;
        }
        // One ignored end is enough to drop the pair: a save that renames "notes.txt.tmp" to
        // "notes.txt" leaves no entry.
        if (ignored(a.path, places) || ignored(b.path, places)) continue;
        const auto k = kind(a.path, b.path, places);
        if (!k) continue;
        // The identity comes from the new half, because an entry holds what was seen at its `to`
        // path.
        out.entries.push_back(JournalEntry::make(now, *k, a.path, b.path, b.isFolder, b.device, b.inode));
    }
    for (auto& e : out.leftovers)
        e.exists = false;
    return out;
}

// The tests run from the entry to the item to its old folder, and the first that fails gives the
// reason shown. Only existence is asked about; device and inode play no part in the plan.
UndoPlan undoPlan(const JournalEntry& entry, const Exists& exists, const std::string& home)
{
    if (entry.undone) return UndoPlan::gone(QStringLiteral("This was undone already."));
    if (!exists(entry.to))
        return UndoPlan::gone(QString::fromStdString(lastComponent(entry.to)) + QStringLiteral(" isn't at ") +
                              abbreviate(parentFolder(entry.to), home) + QStringLiteral(" any more."));
    // If something has since taken the old path, freeName picks another, so the plan doesn't aim
    // at an occupied place.
    if (exists(parentFolder(entry.from))) return UndoPlan::move(entry.to, freeName(entry.from, exists));
    return UndoPlan::gone(QStringLiteral("The folder it came from, ") +
                          abbreviate(parentFolder(entry.from), home) + QStringLiteral(", is gone."));
}

std::string freeName(const std::string& path, const Exists& exists)
{
    if (!exists(path)) return path;
    const std::string folder = parentFolder(path);
    const std::string name = lastComponent(path);
    std::string stem = name, extension;
    const size_t dot = name.rfind('.');
    // A dot at the start or the end doesn't begin an extension, so ".profile" becomes ".profile
    // (restored)". Only the last dot counts: "a.tar.gz" becomes "a.tar (restored).gz".
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    // For the root folder the base is empty, or the candidate would start with two slashes.
    const std::string base = folder == "/" ? std::string() : folder;
    // A file system that claims every name exists would keep this going for ever; past the
    // bound the candidate is taken as it is and the move, which never replaces, refuses it.
    constexpr int bound = 10000;
    std::string candidate;
    for (int n = 1; n <= bound; ++n) {
        const std::string suffix = n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")";
        candidate = base + "/" + stem + suffix + (extension.empty() ? "" : "." + extension);
        if (!exists(candidate)) break;
    }
    return candidate;
}

std::vector<JournalEntry> prune(const std::vector<JournalEntry>& entries, int keepDays, double now, int limit)
{
    // Dates are in seconds: 30 days put the cutoff 2,592,000 before now. An entry dated exactly at
    // the cutoff is kept.
    const double cutoff = now - double(keepDays) * 86400.0;
    std::vector<JournalEntry> kept;
    kept.reserve(entries.size());
    for (const auto& e : entries)
        if (e.date >= cutoff) kept.push_back(e);
    // Entries from one call of pair share a date, and the stable sort holds their order. Sorting
    // has to precede the cut below, so that the oldest are the ones dropped.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
    // A negative limit means no limit, while 0 keeps nothing.
    if (limit >= 0 && kept.size() > size_t(limit)) kept.resize(size_t(limit));
    return kept;
}

// A blank query returns everything. Words may match in either path and in any order.
std::vector<JournalEntry> search(const std::vector<JournalEntry>& entries, const QString& query)
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return entries;
    std::vector<JournalEntry> out;
    for (const auto& e : entries) {
        // Words are split at spaces and so hold none; the space between the paths keeps a word
        // from matching across the join.
        const QString text = QString::fromStdString(e.from + " " + e.to).toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); }))
            out.push_back(e);
    }
    return out;
}

// Trailing slashes don't count: "/a/b/" gives "b". The root gives "/" and an empty path stays
// empty.
std::string lastComponent(const std::string& path)
{
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos || p.size() == 1) return std::string(p);
    return std::string(p.substr(slash + 1));
}

// "/a/b/" gives "/a", while "/a" and "/" both give "/". A name without a slash has no parent and
// gives an empty string.
std::string parentFolder(const std::string& path)
{
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return "/";
    return std::string(p.substr(0, slash));
}

QString abbreviate(const std::string& path, const std::string& home)
{
    // With "/" as home, the root itself would turn into "~", so it is left alone.
    if (!home.empty() && home != "/") {
        if (path == home) return QStringLiteral("~");
        // The slash keeps "/h2/x" whole when home is "/h".
        if (startsWith(path, home + "/"))
            return QStringLiteral("~") + QString::fromStdString(path.substr(home.size()));
    }
    return QString::fromStdString(path);
}

} // namespace JournalRules
