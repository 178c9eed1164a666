#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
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

    friend bool operator==(const ClipHistory&, const ClipHistory&) = default;
};

// "clipboard-history.json": {"items": [...], "limit": n}, each item with "id" (upper-case UUID),
// "text", "html" and "app" (left out when absent), "copied" and "pinned".
namespace ClipHistoryFile {

QByteArray encode(const ClipHistory& history);
// The history, or nothing when the bytes aren't one: a missing "html" or "app" (or null) is
// absent; any other key missing or of the wrong type, in the object or in any one item, makes
// the whole file unreadable.
std::optional<ClipHistory> decode(const QByteArray& bytes);
// The entries that do read from a file that doesn't: each item that decodes on its own, in
// storage order, also from a file cut short (the items before the cut).
std::vector<ClipHistory::Item> salvage(const QByteArray& bytes);
// A file larger than this is not read (far above a full history at the largest limit).
inline constexpr std::uintmax_t maxFileBytes = 512 * 1024 * 1024;

} // namespace ClipHistoryFile
