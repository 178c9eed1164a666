#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>
#include <vector>

// The system's hosts file as lines: each line that reads as a host mapping (in force, or
// commented out and so switched off) is an editable entry; every other line is kept exactly as
// written. No input or output of its own; callable from any thread.
struct HostsFile {
    struct Entry {
        // Tells rows apart in the editor; never written, ignored by ==.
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
        friend bool operator==(const Entry& a, const Entry& b)
        {
            return a.enabled == b.enabled && a.address == b.address && a.names == b.names &&
                   a.comment == b.comment;
        }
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
    // Entries in their normal form ("address<TAB>names # comment", "# " in front when off), every
    // other line unchanged, joined by line feeds, with one final line feed.
    QString text() const;
    // Problems of the entries, and of every other line in force (not blank, not a comment):
    // such a line reads as no mapping, and is judged as the entry its fields would make.
    Check check() const;
    // The entry lines' entries in line order, those switched off included.
    std::vector<Entry> entries() const;

    static bool isAddress(const QString& s);
    static bool isHostname(const QString& n);

    // The UTF-8 text of the bytes, or none when they are not well-formed UTF-8. The text
    // encodes back to the same bytes (a byte-order mark included).
    static std::optional<QString> decode(const QByteArray& bytes);
};
