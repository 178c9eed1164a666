#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The clipboard history: the texts the user copied, most recent first, pinned and unpinned
// mixed in storage order. Pinned entries are never trimmed and are listed first.
struct ClipHistory {
    struct Item {
        QUuid id;
        QString text;
        // The HTML form that was copied with the text.
        std::optional<QString> html;
        // The name of the application that was in front when the copy was recorded.
        std::optional<QString> app;
        // Seconds since 2001-01-01 00:00 UTC.
        double copied = 0;
        bool pinned = false;

        // A fresh id, not pinned.
        static Item make(QString text, std::optional<QString> html, std::optional<QString> app,
                         double copied);

        friend bool operator==(const Item&, const Item&) = default;
    };

    static constexpr int defaultLimit = 50;
    // What a stored "paste.limit" is clamped to when it is read.
    static constexpr int minLimit = 1;
    static constexpr int maxLimit = 1000;
    // A copy whose text and HTML together are larger (as UTF-8) is not recorded, so the file and
    // its rewrite after every copy stay bounded.
    static constexpr qsizetype maxItemBytes = 1 << 20;
    // An application name kept with an entry is cut to this many UTF-16 units.
    static constexpr qsizetype maxAppLength = 256;

    std::vector<Item> items;
    int limit = defaultLimit;

    ClipHistory() = default;
    explicit ClipHistory(int limit) : limit(limit) {}

    // Puts the item first. A text that is blank (white space and line breaks only) changes
    // nothing. Every entry with the same text (canonically equivalent, untrimmed, case
    // matters) goes, and the new one keeps the pin of the first of them. Then the oldest
    // unpinned entries go until at most `limit` remain or only pinned ones are left.
    void add(Item item);
    // Pinned entries first, then the others, each in storage order; with a query (spaces and
    // tabs trimmed from its ends), only those whose text contains it, ignoring case.
    std::vector<Item> search(const QString& query) const;

    // Whether a copy of this size may be recorded.
    static bool fits(const QString& text, const std::optional<QString>& html);
    // The name as an entry keeps it: at most maxAppLength units, never half a surrogate pair.
    static QString appName(const QString& name);

    friend bool operator==(const ClipHistory&, const ClipHistory&) = default;
};

// "clipboard-history.json": {"items": [...], "limit": n}, each item with "id" (upper-case UUID),
// "text", "html" and "app" (left out when absent), "copied" and "pinned".
namespace ClipHistoryFile {

// The most one entry can take in the file: its text and HTML at their largest, every byte
// written as JSON writes a control character (six bytes), the application name likewise, and
// room for the keys, the id, the time and the pin.
inline constexpr std::uintmax_t maxItemFileBytes =
    6 * std::uintmax_t(ClipHistory::maxItemBytes) + 6 * std::uintmax_t(ClipHistory::maxAppLength) + 256;
// The most the app can write: the largest limit of entries at their largest, with the commas
// between them and the object around them. The reader takes no more, so a history the app wrote
// always reads back whole.
inline constexpr std::uintmax_t maxFileBytes =
    std::uintmax_t(ClipHistory::maxLimit) * (maxItemFileBytes + 1) + 64;

// Written one entry at a time, so the history is never held twice over in JSON values.
QByteArray encode(const ClipHistory& history);
// The history, or nothing when the bytes aren't one: a missing "html" or "app" (or null) is
// absent; any other key missing or of the wrong type, in the object or in any one item, an
// entry larger than a copy may be, or more entries than the largest limit make the whole file
// unreadable.
std::optional<ClipHistory> decode(const QByteArray& bytes);
// The entries that do read from a file that doesn't: each item that decodes on its own, in
// storage order, also from a file cut short (the items before the cut), at most the largest
// limit of them.
std::vector<ClipHistory::Item> salvage(const QByteArray& bytes);

// Reads the file as it arrives, piece by piece: beside the entries it holds only the one being
// read and the few bytes around the list, so a large history is never in memory twice.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The file's next bytes.
    void feed(std::string_view bytes);
    // The history when the bytes fed were one whole (as decode reads it); else none, and
    // salvaged() holds the entries that read (as salvage finds them).
    std::optional<ClipHistory> finish();
    // The entries read so far, in storage order.
    const std::vector<ClipHistory::Item>& salvaged() const;
    std::vector<ClipHistory::Item> takeSalvaged();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace ClipHistoryFile
