#pragma once

#include <QByteArray>
#include <QString>

// The one HTTP request a page connection reads, and the answer it gets.
namespace PageRequest {
// What a request may be; the rest is never read.
inline constexpr qsizetype maxBytes = 8192;

// The second word of the request's first line, cut at the first "?"; "/" when the request is
// empty, not UTF-8, or its first line has a single word.
QString path(const QByteArray& request);

// The page every closed or unknown route gets (96 bytes).
QByteArray endedPage();

// "HTTP/1.1 <status>", the fixed headers, `extraHeaders` (each line ending in CR LF), an empty
// line and the body.
QByteArray answer(const QByteArray& status, const QByteArray& body, const QByteArray& extraHeaders = {});
} // namespace PageRequest
