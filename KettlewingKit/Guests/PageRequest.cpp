/*
 * Reads the path out of a raw HTTP request and builds the complete bytes of the reply, with no
 * state between the two.
 */
#include "KettlewingKit/Guests/PageRequest.h"

#include <QStringDecoder>

namespace PageRequest {
QString path(const QByteArray& request)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(request);
    // One invalid byte anywhere in the request, even after the first line, empties the text and so
    // leads to "/".
    if (utf8.hasError()) text.clear();
    const QStringList lines = text.split(QLatin1String("\r\n"), Qt::SkipEmptyParts);
    const QString line = lines.isEmpty() ? QString() : lines.first();
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString target = words.size() >= 2 ? words[1] : QStringLiteral("/");
    // "/join?c=1" gives "/join"; a lone "?" leaves no pieces and gives "/".
    const QStringList pieces = target.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("/") : pieces.first();
}

QByteArray endedPage()
{
    return QByteArrayLiteral("<!doctype html><title>Stage</title>"
                             "<p style=\"font:16px -apple-system\">This invite has ended.</p>");
}

QByteArray answer(const QByteArray& status, const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray out;
    out.reserve(body.size() + 320 + extraHeaders.size());
    out += "HTTP/1.1 " + status + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    // The length is counted in bytes, as HTTP wants, so a body with multi-byte UTF-8 characters is
    // still announced correctly.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Connection: close\r\n";
    out += extraHeaders;
    // This ends the header block. If extraHeaders lacked its own final CR LF, these two bytes
    // would only end that line and the body would be read as headers.
    out += "\r\n";
    out += body;
    return out;
}
} // namespace PageRequest
