#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The text read from one open window.
struct WindowText {
    // The window system's number of the window; also its identity.
    quint32 id = 0;
    // The process that owns it.
    qint32 pid = 0;
    // The owning application's name.
    QString app;
    // The window's title; may be empty.
    QString title;
    // The lines of text read from it, in reading order.
    QStringList lines;

    friend bool operator==(const WindowText&, const WindowText&) = default;
};

// Finding open windows by the words they show, and the "w:" prefix that asks for windows only.
namespace WindowSearch {

struct Hit {
    WindowText window;
    // The title or read line shown under the window's name.
    QString line;
    int score = 0;

    friend bool operator==(const Hit&, const Hit&) = default;
};

// At most one hit per window, best first, at most `limit`: a text (title first, then the
// lines) holding every word of the query scores 300 with the whole phrase, else 200, less
// its length (capped at 99); a window whose words are spread over several texts scores 100.
std::vector<Hit> search(const std::vector<WindowText>& windows, const QString& query, int limit);
// The rest of the query when it starts with "w:" (any case, after trimming), trimmed; else none.
std::optional<QString> prefixed(const QString& query);

} // namespace WindowSearch
