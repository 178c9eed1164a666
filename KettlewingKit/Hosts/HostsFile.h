#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>
#include <vector>

// The system's hosts file as lines: each line that reads as a host mapping (in force, or
// commented out and so switched off) is an editable entry; every other line, and every entry the
// user didn't change, is kept exactly as written. No input or output of its own; callable from
// any thread.
struct HostsFile {
    struct Entry {
        // Tells rows apart in the editor; never written, ignored by == (as the line it was read
        // from is).
        QUuid id = newID();
        bool enabled = true;
        QString address;
        QStringList names;
        // The trailing comment without its "#", trimmed; none when the line has none (an empty
        // comment is kept as empty).
        std::optional<QString> comment;
        Entry() = default;
        Entry(bool enabled, QString address, QStringList names, std::optional<QString> comment = {})
            : enabled(enabled), address(std::move(address)), names(std::move(names)),
              comment(std::move(comment))
        {
        }
        // Random, from a fast generator: a large file makes one per line on every keystroke.
        static QUuid newID();

        // The line the entry was read from, as written, while its fields are still the ones read
        // from it: then that line is its text, so a line the user didn't change is written back
        // byte for byte. Null for an entry made otherwise, or changed since.
        QStringView readLine() const;
        // Remembers `line` as the one the present fields were read from.
        void setReadLine(QString line);

        friend bool operator==(const Entry& a, const Entry& b)
        {
            return a.enabled == b.enabled && a.address == b.address && a.names == b.names &&
                   a.comment == b.comment;
        }

    private:
        // The line and the fields as read from it; the copies share the fields' data.
        QString m_line;
        bool m_readEnabled = false;
        QString m_readAddress;
        QStringList m_readNames;
        std::optional<QString> m_readComment;
    };
    // Any line that is no entry, whole and untrimmed.
    struct Other {
        QString text;
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Line = std::variant<Entry, Other>;

    struct Check {
        QStringList problems; // faults in entries: block a save
        QStringList warnings; // advice
    };

    std::vector<Line> lines;

    friend bool operator==(const HostsFile&, const HostsFile&) = default;

    static HostsFile parse(const QString& text);
    // Lines [first, first + removed) became [first, first + added).
    struct Span {
        size_t first = 0;
        size_t removed = 0;
        size_t added = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // Puts `fresh` in place of lines [first, first + count).
    Span replaceLines(size_t first, size_t count, std::vector<Line> fresh);
    // For a file parsed from a text of `rawLines` raw lines (line feeds plus one): becomes what
    // parse gives once raw lines [first, first + count) of that text are replaced by the raw lines
    // of `text`, parsing only those. The other lines keep their values and ids.
    Span replaceRawLines(size_t rawLines, size_t first, size_t count, QStringView text);
    // Entries as they were read while unchanged, else in their normal form ("address<TAB>names #
    // comment", "# " in front when off), every other line unchanged, joined by line feeds, with one
    // final line feed.
    QString text() const;
    // Whether text() is `s` (followed by one line feed when `plusLineFeed`), without writing it;
    // stops at the first line that differs.
    bool hasText(QStringView s, bool plusLineFeed = false) const;
    // Problems of the entries, and of every other line in force (not blank, not a comment) that
    // the resolver reads a mapping from (an address, then names): a name it would split. A line
    // it ignores (no address first, or no name) never stands in the way of a save.
    Check check() const;
    // The entry lines' entries in line order, those switched off included.
    std::vector<Entry> entries() const;

    static bool isAddress(const QString& s);
    // A name the resolver reads from the file as written: not empty, with no blank (space, tab,
    // line feed, vertical tab, form feed, carriage return), no "#" and no NUL. A trailing dot,
    // "_" and any other character stand as they are. A commented-out line reads as a switched-off
    // entry only when its names are also names by their labels (ASCII letters, digits, "-" and
    // "_", 63 characters between dots, 253 in all, no "-" at either end of a label).
    static bool isHostname(const QString& n);

    // The UTF-8 text of the bytes, or none when they are not well-formed UTF-8. The text
    // encodes back to the same bytes (a byte-order mark included).
    static std::optional<QString> decode(const QByteArray& bytes);
};
