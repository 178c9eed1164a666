// The downloaded update feed. The raw input is read as a feed under a fixed key; it is also
// signed here as an item so that the reader of a signed item gets explored, not only the
// refusal of bad signatures. Whatever is accepted names a version and an https URL.
#include "KettlewingKit/Core/UpdateFeed.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <sodium.h>

using FuzzSupport::check;

namespace {
struct Keys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

const Keys& keys()
{
    static const Keys k = [] {
        Keys made{};
        if (sodium_init() < 0)
            FuzzSupport::fail("libsodium didn't start");
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        crypto_sign_seed_keypair(made.publicKey, made.secretKey, seed);
        return made;
    }();
    return k;
}

void checkAccepted(const std::optional<UpdateItem>& item, const QByteArray& input)
{
    if (!item)
        return;
    check(!item->version.isEmpty(), "accepted an item without a version", input);
    check(item->url.isValid() && item->url.scheme() == QLatin1String("https"), "accepted a URL that isn't https", input);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QByteArray publicKey(reinterpret_cast<const char*>(keys().publicKey), crypto_sign_PUBLICKEYBYTES);

    const auto asFeed = UpdateFeed::verify(input, publicKey);
    checkAccepted(asFeed, input);

    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, data, size, keys().secretKey);
    const QJsonObject feed{
        {QStringLiteral("item"), QString::fromLatin1(input.toBase64())},
        {QStringLiteral("signature"),
         QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), crypto_sign_BYTES).toBase64())}};
    const QByteArray feedText = QJsonDocument(feed).toJson(QJsonDocument::Compact);
    const auto signedItem = UpdateFeed::verify(feedText, publicKey);
    checkAccepted(signedItem, input);
    if (feedText.size() <= UpdateFeed::maxSize) {
        // One changed byte of the item must break the signature.
        QByteArray forged = input;
        forged.append('x');
        const QJsonObject forgedFeed{{QStringLiteral("item"), QString::fromLatin1(forged.toBase64())},
                                     {QStringLiteral("signature"), feed.value(QStringLiteral("signature"))}};
        check(!UpdateFeed::verify(QJsonDocument(forgedFeed).toJson(), publicKey), "a forged item was accepted", input);
    }

    // The build's settings and the versions the feed offers.
    const QString text = QString::fromUtf8(input);
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString first = cut < 0 ? text : text.left(cut), second = cut < 0 ? QString() : text.mid(cut + 1);
    if (const auto url = UpdateFeed::feedURL(first, second))
        check(url->scheme() == QLatin1String("https") && !url->host().isEmpty(), "a feed URL that isn't https", input);
    const QByteArray key = UpdateFeed::decodeKey(text);
    check(key.isEmpty() || key.size() == crypto_sign_PUBLICKEYBYTES, "a key of the wrong size", input);
    const int forward = UpdateFeed::compareVersions(first, second);
    check(forward == -UpdateFeed::compareVersions(second, first), "version order isn't symmetric", input);
    check(UpdateFeed::compareVersions(first, first) == 0, "a version differs from itself", input);
    return 0;
}
