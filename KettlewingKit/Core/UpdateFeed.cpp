/*
 * Decides whether a build has an updater, and turns a downloaded feed into an UpdateItem once its
 * signature checks out. Control in verify runs one way: size and key checks, outer JSON, base64,
 * signature, then the inner JSON. A failed step ends it with no item, so a caller can't tell which
 * step failed. The functions share no state of their own.
 */
#include "KettlewingKit/Core/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <sodium.h>

namespace {
QString trimmedOfBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// Tells a missing or malformed field (none) from decoded bytes. Decoding stops at the first bad
// character instead of skipping it.
std::optional<QByteArray> strictBase64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}
} // namespace

// The key is only checked for presence here; decodeKey judges its form.
std::optional<QUrl> UpdateFeed::feedURL(const QString& feedText, const QString& keyText)
{
    const QString feed = trimmedOfBlanks(feedText);
    const QString key = trimmedOfBlanks(keyText);
    if (feed.isEmpty() || key.isEmpty())
        return std::nullopt;
    // QUrl lower-cases the scheme, so the exact spelling is checked on the text itself.
    if (!feed.startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QByteArray UpdateFeed::decodeKey(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(trimmedOfBlanks(text).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The length check makes an empty result the only sign of failure, and verify turns an empty
    // key away by its size.
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return *decoded;
}

std::optional<UpdateItem> UpdateFeed::verify(const QByteArray& feed, const QByteArray& publicKey)
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (feed.size() > maxSize || publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(feed);
    if (!doc.isObject())
        return std::nullopt;
    const auto item = strictBase64(doc.object().value(QLatin1String("item")));
    const auto signature = strictBase64(doc.object().value(QLatin1String("signature")));
    // The verify call below takes no signature length and reads crypto_sign_BYTES bytes, so a
    // shorter one must be stopped here.
    if (!item || !signature || signature->size() != crypto_sign_BYTES)
        return std::nullopt;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                    reinterpret_cast<const unsigned char*>(item->constData()), size_t(item->size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()))
        != 0)
        return std::nullopt;
    // Parses the same decoded bytes the signature covers. Fields that sit beside "item" in the
    // outer object are unsigned and must not be used.
    const QJsonDocument itemDoc = QJsonDocument::fromJson(*item);
    if (!itemDoc.isObject())
        return std::nullopt;
    const QJsonObject o = itemDoc.object();
    UpdateItem result;
    // toString gives an empty text for a missing or non-string field, which the check below
    // rejects for the version. Notes may stay empty.
    result.version = o.value(QLatin1String("version")).toString();
    result.url = QUrl(o.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    result.notes = o.value(QLatin1String("notes")).toString();
    if (result.version.isEmpty() || !result.url.isValid() || result.url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return result;
}

int UpdateFeed::compareVersions(const QString& a, const QString& b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    // The shorter version is padded with zeros, so "1.2" equals "1.2.0". For "1.10.0" and "1.9.2"
    // the first parts tie, then 10 > 9 as numbers gives 1.
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qlonglong p = i < x.size() ? x[i].toLongLong() : 0;
        const qlonglong q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}
