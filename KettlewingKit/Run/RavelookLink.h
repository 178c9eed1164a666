#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

// What the launcher says to Ravelook, the maker's separate file-search application, over its
// local socket, and how it reads the answer. The socket itself is the platform's.
namespace RavelookLink {

struct Hit {
    // The absolute path as Ravelook sent it.
    QString path;
    bool isFolder = false;
    // The last path component; a trailing slash is ignored.
    QString name() const;

    friend bool operator==(const Hit&, const Hit&) = default;
};

struct Found {
    std::vector<Hit> hits;
    // The matches Ravelook counted, which may be more than the hits sent.
    qint64 total = 0;
    // The search time Ravelook reports; 0 when it gives none.
    double ms = 0;
    friend bool operator==(const Found&, const Found&) = default;
};
struct Error {
    QString text;
    friend bool operator==(const Error&, const Error&) = default;
};
// Nobody at the socket: no socket file, or nobody listening on it.
struct NotRunning {
    friend bool operator==(const NotRunning&, const NotRunning&) = default;
};
// There, but it could not be asked or said nothing in time.
struct NoAnswer {
    friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
};
using Outcome = std::variant<Found, Error, NotRunning, NoAnswer>;

// Ravelook's application id, as its desktop entry is named.
inline const char* const bundleID = "com.orrindale.Ravelook";
// The most a reply may hold; what arrives beyond is cut.
inline constexpr qsizetype replyCap = 4 * 1024 * 1024;
// The longest socket path the system's socket address takes, without its closing zero.
inline constexpr int maxSocketPath = 107;

// The message for a reply the launcher can't read.
QString unreadable();

// The one request line: compact JSON, keys sorted, "/" written as "\/", then a line feed.
QByteArray request(const QString& query, qint64 limit, bool countOnly);
// The outcome of the reply lines (empty lines already dropped).
Outcome parse(const QStringList& lines);
// The outcome of the reply bytes as they arrived: decoded as UTF-8, cut at line feeds, empty
// lines dropped. A last line without its line feed was cut short (a time-out, the size cap)
// and is dropped, not read as a shorter path. Nothing at all is no answer.
Outcome read(const QByteArray& reply);

// The socket inside the user's data folder ($XDG_DATA_HOME).
QString socketPath(const QString& dataHome);

} // namespace RavelookLink
