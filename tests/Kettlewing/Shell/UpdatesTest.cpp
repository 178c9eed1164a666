/*
 * Checks the updater from its settings down to the signed feed it reads. The cases build an
 * Updates from a feed address and a base64 key, start a check, hand it an answer either through
 * the fake HTTP client or straight into takeFeed, and then read checkStatus, offer and lastCheck.
 * Feeds are signed by libsodium with key pairs made in the test, so a wrong key or changed item
 * can be tried without stored test data. Fakes must be installed in Platform before the Updates
 * that uses them is made, and Platform::reset takes them out again so that the next test starts
 * without them.
 */
#include "Kettlewing/Shell/Updates.h"

#include "KettlewingKit/Core/UpdateFeed.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeHttpClient.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sodium.h>

// One row of the settings table. The name becomes part of the test's own name, so it may hold just
// letters, digits and underscores and must differ from the other rows.
struct DecisionCase {
    const char* name;
    const char* feed;
    const char* key;
    bool available;
};

class UpdateDecision : public ::testing::TestWithParam<DecisionCase> {};

// Being available asks for an https address and a key that isn't blank, and no more: a2V5 makes an
// updater here although UpdateFeed::decodeKey refuses the same text further down for its length.
// So isAvailable says nothing about whether the key can verify a feed.
TEST_P(UpdateDecision, onlyAnHttpsFeedWithAKeyMakesAnUpdater)
{
    // An empty store for each row, so that no setting saved by another row can sway the result.
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    Updates updates({QString::fromUtf8(GetParam().feed), QString::fromUtf8(GetParam().key)});
    EXPECT_EQ(updates.isAvailable(), GetParam().available);
    Platform::reset();
}

// Blanks and tabs around either setting are trimmed before the scheme is looked at, which is why
// the second row passes, while the scheme itself is compared as written and HTTPS in capitals
// fails. A key of three spaces trims to nothing and counts as missing. The lambda at the end names
// each test after its row, so a failure shows which setting broke.
INSTANTIATE_TEST_SUITE_P(
    Settings, UpdateDecision,
    ::testing::Values(DecisionCase{"httpsAndKey", "https://example.test/feed.json", "a2V5", true},
                      DecisionCase{"blanksAroundAreTrimmed", " \thttps://example.test/feed.json\t ", " a2V5 ",
                                   true},
                      DecisionCase{"upperCaseSchemeRefused", "HTTPS://example.test/feed.json", "a2V5", false},
                      DecisionCase{"httpRefused", "http://example.test/feed.json", "a2V5", false},
                      DecisionCase{"fileRefused", "file:///tmp/feed.json", "a2V5", false},
                      DecisionCase{"keyOfSpacesRefused", "https://example.test/feed.json", "   ", false},
                      DecisionCase{"keyMissing", "https://example.test/feed.json", "", false},
                      DecisionCase{"feedMissing", "", "a2V5", false},
                      DecisionCase{"notAUrl", "https://exa mple.test/%zz", "a2V5", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An http feed makes no updater, yet both calls must be harmless. Each still emits changed, which
// gives the two notices, while the setting stays false, no check time appears and the store sees
// no write.
TEST(Updates, withoutAnUpdaterOnlyTheChangeNoticeHappens)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(defaults);
    Updates updates({QStringLiteral("http://example.test/feed"), QStringLiteral("a2V5")});
    QSignalSpy changed(&updates, &Updates::changed);
    updates.checkForUpdates();
    updates.setAutomaticallyChecks(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(updates.automaticallyChecks());
    EXPECT_FALSE(updates.lastCheck().has_value());
    EXPECT_EQ(defaults->writes(), 0);
    Platform::reset();
}

// With nothing stored the setting reads false. Turning it on is not a check in itself, so
// lastCheck stays empty.
TEST(Updates, automaticChecksAreStoredWithAnUpdater)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(defaults);
    Updates updates({QStringLiteral("https://example.test/feed"), QStringLiteral("a2V5")});
    EXPECT_FALSE(updates.automaticallyChecks());
    updates.setAutomaticallyChecks(true);
    EXPECT_TRUE(updates.automaticallyChecks());
    EXPECT_FALSE(updates.lastCheck().has_value());
    Platform::reset();
}

namespace {
// A fresh Ed25519 pair for each instance. Two Keys in one test therefore stand for two signers,
// and a feed signed by one must fail against the other.
struct Keys {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    Keys()
    {
        // sodium_init gives 1 when the library is already set up, as it is for the second Keys in
        // a process, so just a negative result is a failure.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }
    // The length is passed because a key may hold zero bytes, at which a bare char pointer would
    // end the copy.
    QByteArray publicKey() const { return QByteArray(reinterpret_cast<const char*>(pk), sizeof pk); }
    QByteArray sign(const QByteArray& data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        // A detached signature is kept apart from the data it covers. Its length is fixed at
        // crypto_sign_BYTES, so the out parameter for the length can be null.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             size_t(data.size()), sk);
        return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig);
    }
};

// Builds a feed: the exact bytes of the item in base64, beside the base64 of their signature. The
// signature covers those bytes and not the parsed JSON, so even a changed space inside the item
// would break it.
QByteArray feed(const QByteArray& item, const QByteArray& signature)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("item"), QString::fromLatin1(item.toBase64())},
                           {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
        .toJson();
}

// Must stay above Updates::currentVersion(): the tests that expect a release to be offered rely on
// 1.2.0 being newer than the running build.
const QByteArray goodItem =
    R"({"version":"1.2.0","url":"https://example.test/kettlewing-1.2.0.deb","notes":"Faster"})";
} // namespace

TEST(UpdateFeed, aSignedItemIsRead)
{
    Keys keys;
    const auto item = UpdateFeed::verify(feed(goodItem, keys.sign(goodItem)), keys.publicKey());
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->version, QStringLiteral("1.2.0"));
    EXPECT_EQ(item->url, QUrl(QStringLiteral("https://example.test/kettlewing-1.2.0.deb")));
}

// Each case spoils one part of a feed that would pass otherwise: the item, the signer, the
// signature's length, the key's length, the format or the size.
TEST(UpdateFeed, nothingIsOfferedWithoutAValidSignature)
{
    Keys keys, other;
    QByteArray changed = goodItem;
    // Replaces both places where the version stands, in version and in the download address, while
    // the signature used below still covers the old bytes.
    changed.replace("1.2.0", "9.9.9");
    EXPECT_FALSE(UpdateFeed::verify(feed(changed, keys.sign(goodItem)), keys.publicKey()))
        << "item changed after signing";
    EXPECT_FALSE(UpdateFeed::verify(feed(goodItem, other.sign(goodItem)), keys.publicKey()))
        << "signed by another key";
    // 32 bytes are half of the 64 a signature has.
    EXPECT_FALSE(UpdateFeed::verify(feed(goodItem, keys.sign(goodItem).left(32)), keys.publicKey()))
        << "short signature";
    // One byte short of the 32 that a public key needs.
    EXPECT_FALSE(UpdateFeed::verify(feed(goodItem, keys.sign(goodItem)), QByteArray(31, 'k'))) << "bad key";
    EXPECT_FALSE(UpdateFeed::verify("not json", keys.publicKey()));
    EXPECT_FALSE(UpdateFeed::verify(QByteArray(UpdateFeed::maxSize + 1, ' '), keys.publicKey()));
}

// The signature is good here, so being signed is not enough: the download address inside the item
// must be https as well.
TEST(UpdateFeed, aSignedItemWithAPlainHttpDownloadIsRefused)
{
    Keys keys;
    const QByteArray item = R"({"version":"1.2.0","url":"http://example.test/k.deb"})";
    EXPECT_FALSE(UpdateFeed::verify(feed(item, keys.sign(item)), keys.publicKey()));
}

TEST(UpdateFeed, versionsCompareByNumbers)
{
    // As text 1.10.0 would sort before 1.9.2, because 1 comes before 9. Compared part by part as
    // numbers, 10 is greater than 9.
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("1.10.0"), QStringLiteral("1.9.2")), 0);
    // A part that is left out counts as zero.
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("0.1.0"), QStringLiteral("0.1.1")), 0);
}

TEST(UpdateFeed, keyMustBeThirtyTwoBytes)
{
    Keys keys;
    EXPECT_EQ(UpdateFeed::decodeKey(QString::fromLatin1(keys.publicKey().toBase64())), keys.publicKey());
    // Four base64 characters give three bytes, far from 32, and an empty result is how decodeKey
    // reports a refusal.
    EXPECT_TRUE(UpdateFeed::decodeKey(QStringLiteral("a2V5")).isEmpty());
    EXPECT_TRUE(UpdateFeed::decodeKey(QStringLiteral("%%%")).isEmpty());
}

TEST(Updates, aCheckTheUserStartedSaysWhatItCameToAndAFoundReleaseIsOffered)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(defaults);
    auto http = std::make_shared<FakeHttpClient>();
    Platform::install<HttpClient>(http);
    Keys keys;
    Updates updates(
        {QStringLiteral("https://127.0.0.1:1/feed"), QString::fromLatin1(keys.publicKey().toBase64())});
    ASSERT_TRUE(updates.isAvailable());
    EXPECT_TRUE(updates.checkStatus().isEmpty());

    updates.checkForUpdates();
    EXPECT_EQ(updates.checkStatus(), QStringLiteral("Checking for updates\u2026"));
    ASSERT_TRUE(http->respond(FakeHttpClient::failure(QStringLiteral("Connection refused"))));
    EXPECT_EQ(updates.checkStatus(), QStringLiteral("Couldn't check for updates: Connection refused."));
    EXPECT_FALSE(updates.offer().has_value());

    // Built from the running version, so the case stays an equal version whatever the build is
    // called.
    const QByteArray same =
        R"({"version":")" + Updates::currentVersion().toUtf8() + R"(","url":"https://example.test/k.deb"})";
    struct Case {
        const char* name;
        QByteArray feed;
        QString status;
    };
    const Case cases[] = {
        {"sameVersion", feed(same, keys.sign(same)),
         QStringLiteral("Kettlewing %1 is up to date.").arg(Updates::currentVersion())},
        {"badSignature", feed(same, keys.sign(goodItem)),
         QStringLiteral("Couldn't check for updates: the feed isn't signed with this build's key.")},
        {"newer", feed(goodItem, keys.sign(goodItem)), QStringLiteral("Kettlewing 1.2.0 is available.")},
    };
    // The newer row has to stay last, because the offer read after the loop is the one that row
    // leaves behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.checkForUpdates();
        // takeFeed hands the feed over directly, past the HTTP client. The checkForUpdates before
        // it makes this a check the user started; without it the failure of the badSignature row
        // would be silent, as the next test shows.
        updates.takeFeed(c.feed);
        EXPECT_EQ(updates.checkStatus(), c.status);
    }
    ASSERT_TRUE(updates.offer().has_value());
    EXPECT_EQ(updates.offer()->version, QStringLiteral("1.2.0"));
    Platform::reset();
}

TEST(Updates, anAutomaticCheckSaysNothingUnlessItFindsARelease)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(defaults);
    Keys keys;
    Updates updates(
        {QStringLiteral("https://127.0.0.1:1/feed"), QString::fromLatin1(keys.publicKey().toBase64())});
    // No checkForUpdates came first, so this counts as an automatic check and its failure leaves
    // the status empty.
    updates.takeFeed(std::nullopt, QStringLiteral("offline"));
    EXPECT_TRUE(updates.checkStatus().isEmpty());
    updates.takeFeed(feed(goodItem, keys.sign(goodItem)));
    EXPECT_EQ(updates.checkStatus(), QStringLiteral("Kettlewing 1.2.0 is available."));
    Platform::reset();
}

namespace {
// An updater of a key made here, with the network and the clock faked.
struct UpdaterBench {
    // The members are initialised before this body runs, so the key pair and both fakes exist when
    // they are installed. The Updates is made last, once everything it may look up in Platform is
    // there.
    UpdaterBench()
    {
        Platform::install<Defaults>(defaults);
        Platform::install<HttpClient>(http);
        Platform::install<Clock>(std::make_shared<FakeClock>(1797429909));
        updates =
            std::make_unique<Updates>(Updates::Settings{QStringLiteral("https://example.test/feed.json"),
                                                        QString::fromLatin1(keys.publicKey().toBase64())});
    }
    ~UpdaterBench()
    {
        // The updater goes before the fakes leave Platform. Left to the member's own destruction,
        // it would outlive the reset.
        updates.reset();
        Platform::reset();
    }

    Keys keys;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::unique_ptr<Updates> updates;
};
} // namespace

TEST(Updates, aCheckReadsTheFeedOnceAtATimeFollowingOnlyRedirectsThatStayAsSafe)
{
    UpdaterBench bench;
    bench.updates->checkForUpdates();
    bench.updates->checkForUpdates();
    ASSERT_EQ(bench.http->calls.size(), 1u) << "no second request while one is going";
    const auto& call = bench.http->calls[0];
    EXPECT_EQ(call.method, "GET");
    EXPECT_EQ(call.request.url, QUrl(QStringLiteral("https://example.test/feed.json")));
    EXPECT_EQ(call.request.redirects, HttpClient::Redirects::noLessSafe);
    EXPECT_EQ(call.request.stallTimeoutMs, 30000);
    // The client is given the same limit that UpdateFeed::verify applies to the whole feed.
    EXPECT_EQ(call.request.maxBodySize, UpdateFeed::maxSize);
    EXPECT_TRUE(call.request.headers.isEmpty());
    EXPECT_TRUE(call.request.tlsPeerName.isEmpty());

    // An error answer ends the running check just as a feed would, which lets the next call send a
    // request again.
    ASSERT_TRUE(bench.http->respond(FakeHttpClient::answer(500)));
    bench.updates->checkForUpdates();
    EXPECT_EQ(bench.http->calls.size(), 2u) << "the next check once the answer came";
}

TEST(Updates, theAnswerDecidesWhatTheCheckSays)
{
    struct Case {
        const char* name;
        HttpClient::Response response;
        QString status;
        bool checked;
    };
    Keys keys;
    // The redirected rows reuse this validly signed answer and change just its final address, so
    // their results depend on where the feed came from and not on its contents.
    HttpClient::Response signedFeed = FakeHttpClient::answer(200, feed(goodItem, keys.sign(goodItem)));
    HttpClient::Response movedToHttp = signedFeed;
    movedToHttp.url = QUrl(QStringLiteral("http://example.test/feed.json"));
    HttpClient::Response movedToHttps = signedFeed;
    movedToHttps.url = QUrl(QStringLiteral("https://mirror.example.test/feed.json"));
    const Case cases[] = {
        {"noServer", FakeHttpClient::failure(QStringLiteral("Host example.test not found")),
         QStringLiteral("Couldn't check for updates: Host example.test not found."), false},
        {"errorStatus", FakeHttpClient::answer(404, "<html>gone</html>"),
         QStringLiteral("Couldn't check for updates: server replied: HTTP 404."), false},
        {"redirectedToHttp", movedToHttp,
         QStringLiteral("Couldn't check for updates: the feed was redirected away from https."), false},
        {"redirectedToAnotherHttpsPlace", movedToHttps, QStringLiteral("Kettlewing 1.2.0 is available."),
         true},
        {"signedNewer", signedFeed, QStringLiteral("Kettlewing 1.2.0 is available."), true},
    };
    // Store, client, clock and updater are made anew for each row, since an offer or check time
    // left by one row would show up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        auto http = std::make_shared<FakeHttpClient>();
        Platform::install<HttpClient>(http);
        Platform::install<Clock>(std::make_shared<FakeClock>(1797429909));
        Updates updates({QStringLiteral("https://example.test/feed.json"),
                         QString::fromLatin1(keys.publicKey().toBase64())});
        updates.checkForUpdates();
        ASSERT_TRUE(http->respond(c.response));
        EXPECT_EQ(updates.checkStatus(), c.status);
        // One column serves both expectations: in these rows an answer that counts as a check also
        // brings an offer, and a failed one brings neither.
        EXPECT_EQ(updates.lastCheck().has_value(), c.checked);
        EXPECT_EQ(updates.offer().has_value(), c.checked);
        Platform::reset();
    }
}

TEST(Updates, anAnswerAfterTheUpdaterIsGoneIsDropped)
{
    UpdaterBench bench;
    bench.updates->checkForUpdates();
    ASSERT_EQ(bench.http->pending(), 1);
    // The request is still open in the client when the updater goes, so respond finds it. The
    // answer must then neither reach the destroyed object nor write to the store.
    bench.updates.reset();
    EXPECT_TRUE(bench.http->respond(FakeHttpClient::answer(200, "{}")));
    EXPECT_EQ(bench.defaults->writes(), 0);
}
