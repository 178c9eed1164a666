#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// One release offered by the signed update feed.
struct UpdateItem {
    QString version;
    // Where the user downloads it (https only); the app opens it in the browser and never
    // runs anything it downloaded.
    QUrl url;
    QString notes;
    bool operator==(const UpdateItem&) const = default;
};

// The update feed: a JSON object {"item": base64 of the item's JSON bytes, "signature":
// base64 of the Ed25519 signature of those bytes}. The item is read only after its signature
// checks out against the build's public key.
class UpdateFeed {
public:
    // Feeds larger than this are not read.
    static constexpr qsizetype maxSize = 1024 * 1024;
    // The item when the feed is well formed, signed by `publicKey` (32 raw bytes), and its
    // item names a version and an https URL; none otherwise.
    static std::optional<UpdateItem> verify(const QByteArray& feed, const QByteArray& publicKey);
    // The public key in the build's text form (base64 of 32 bytes); empty when it is not one.
    static QByteArray decodeKey(const QString& text);
    // Compares dotted version numbers ("1.10.0" > "1.9.2"); non-numbers count as 0.
    static int compareVersions(const QString& a, const QString& b);
    // The build's update settings decide whether there is an updater at all: both texts are
    // trimmed of spaces and tabs, neither may be empty, and the feed must be a valid URL whose
    // scheme is exactly "https". Answers the feed URL, or none for a build without updates.
    static std::optional<QUrl> feedURL(const QString& feedText, const QString& keyText);
};
