/*
 * A feedback report is turned into JSON and back, and the tests hold both directions to an exact
 * form. Two builders supply the input: a report with just the required fields, and one built on it
 * with the optional parts filled in. Encoded bytes are compared whole or searched for key order,
 * then decoded and compared with the original. Bad input is made by editing one good encoding, so
 * each failure has a single cause.
 */
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// The id and time are fixed so that the encoded bytes can be compared with a literal. The empty
// bundle id is a required value, and is written as an empty string.
FeedbackPayload minimal()
{
    FeedbackPayload p;
    p.id = QStringLiteral("0b5e6c2a-1f00-4d3e-9a7b-2c4d6e8f0a1b");
    p.type = FeedbackKind::bug;
    p.title = QStringLiteral("Awake stopped");
    p.description = QStringLiteral("After ten minutes.");
    p.app = {QStringLiteral("Kettlewing"), QStringLiteral("1.2.0"), QStringLiteral("7"), QString()};
    p.createdAt = QStringLiteral("2026-12-16T14:05:09Z");
    return p;
}

// Holds values that are present but empty, such as the language and the crash frames, to show that
// these are written and not left out.
FeedbackPayload full()
{
    FeedbackPayload p = minimal();
    p.email = QStringLiteral("é@example.org");
    p.area = QStringLiteral("awake");
    p.system = FeedbackPayload::System{"12.4.0", "ThinkPad", "x86_64", 16, "de_DE", ""};
    p.diagnostics =
        FeedbackPayload::Diagnostics{{"awake", "zoomDraw"}, {"accessibility=granted"}, "a=b", std::nullopt};
    // The diagnostics must already be set by the statement above, since this writes through the
    // optional.
    p.diagnostics->crash = FeedbackPayload::Crash{"2026-12-15T10:00:00Z", "?", "SIGSEGV", {}};
    return p;
}
} // namespace

TEST(FeedbackKind, rawValuesRoundTripAndNothingElseDecodes)
{
    for (const auto kind : allFeedbackKinds)
        EXPECT_EQ(feedbackKindFromRaw(rawValue(kind)), kind);
    // Matching is exact: a capital letter, a trailing space or an empty text gives no kind.
    for (const char* other : {"Bug", "FEATURE", "", "bug ", "idea"})
        EXPECT_EQ(feedbackKindFromRaw(QString::fromLatin1(other)), std::nullopt) << other;
    EXPECT_EQ(feedbackTitle(FeedbackKind::feature), "Request a Feature");
    EXPECT_EQ(feedbackSymbol(FeedbackKind::bug), "ladybug");
}

TEST(FeedbackPayload, aMinimalReportHasExactlySevenSortedKeys)
{
    // The adjacent raw strings join into one line. The builder never sets schema, yet the report
    // carries 1.
    EXPECT_EQ(
        minimal().encode(),
        R"({"app":{"build":"7","bundleId":"","name":"Kettlewing","version":"1.2.0"},)"
        R"("createdAt":"2026-12-16T14:05:09Z","description":"After ten minutes.",)"
        R"("id":"0b5e6c2a-1f00-4d3e-9a7b-2c4d6e8f0a1b","schema":1,"title":"Awake stopped","type":"bug"})");
}

TEST(FeedbackPayload, everyObjectIsSortedAndNothingIsNull)
{
    const QByteArray bytes = full().encode();
    // No sample text contains the word null or a space after a colon or comma, so finding one
    // would come from the encoder.
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains("\n") || bytes.contains(": ") || bytes.contains(", ")) << "compact";
    // Raw UTF-8, not \u escapes.
    EXPECT_TRUE(bytes.contains("\"email\":\"\xC3\xA9@example.org\""));
    // Each key must first occur after the one before it. A missing key gives -1, which fails even
    // in first place because last starts at -1. The quotes and colon in the search keep "id" from
    // matching inside "bundleId".
    const auto order = [&](std::initializer_list<const char*> keys) {
        qsizetype last = -1;
        for (const char* k : keys) {
            const qsizetype at = bytes.indexOf(QByteArray("\"") + k + "\":");
            ASSERT_GT(at, last) << k;
            last = at;
        }
    };
    order({"app", "area", "createdAt", "description", "diagnostics", "email", "id", "schema", "system",
           "title", "type"});
    order({"build", "bundleId", "name", "version"});
    order({"crash", "options", "permissions", "toolsOn"});
    order({"appVersion", "exception", "frames", "time"});
    order({"arch", "language", "locale", "macos", "memoryGB", "model"});
    EXPECT_TRUE(bytes.contains("\"frames\":[]"));
    EXPECT_TRUE(bytes.contains("\"language\":\"\""));
    EXPECT_TRUE(bytes.contains("\"memoryGB\":16"));
}

TEST(FeedbackPayload, theSameReportGivesTheSameBytesAndDecodesBack)
{
    for (const auto& p : {minimal(), full()}) {
        EXPECT_EQ(p.encode(), p.encode());
        EXPECT_EQ(FeedbackPayload::decode(p.encode()), p);
        EXPECT_EQ(FeedbackPayload::decode(p.encodeIndented()), p);
    }
    FeedbackPayload noCrash = full();
    // Without a crash its key must vanish, not turn null. Qt returns the keys of an object sorted,
    // so this check is about which keys exist and not their order.
    noCrash.diagnostics->crash.reset();
    const auto diag = QJsonDocument::fromJson(noCrash.encode()).object().value("diagnostics").toObject();
    EXPECT_EQ(diag.keys(), (QStringList{"options", "permissions", "toolsOn"}));
}

TEST(FeedbackPayload, decodingFailsOnAMissingOrMistypedRequiredKey)
{
    const QByteArray good = minimal().encode();
    struct Case {
        const char* from;
        const char* to;
    };
    // Each edit must match the encoded text exactly. If one no longer did, the bytes would stay
    // good, decoding would succeed and the check would fail. Where a key is removed its comma goes
    // too, so the JSON stays well formed and the missing key is the cause.
    for (const Case& c : {Case{"\"schema\":1", "\"schema\":\"1\""},
                          Case{"\"type\":\"bug\"", "\"type\":\"Bug\""}, Case{"\"bundleId\":\"\",", ""},
                          Case{"\"title\":\"Awake stopped\",", ""}, Case{"\"schema\":1", "\"schema\":1.5"},
                          // Beyond any integer: refused, not converted.
                          Case{"\"schema\":1", "\"schema\":92233720368547758081"},
                          Case{"\"schema\":1", "\"schema\":-1e300"}}) {
        QByteArray bad = good;
        bad.replace(c.from, c.to);
        EXPECT_EQ(FeedbackPayload::decode(bad), std::nullopt) << bad.constData();
    }
    // Optionals may be null; unknown keys are ignored.
    QByteArray withNull = good;
    withNull.replace("\"schema\":1", "\"schema\":1,\"email\":null,\"area\":null,\"extra\":[1]");
    EXPECT_EQ(FeedbackPayload::decode(withNull), minimal());
}

TEST(FeedbackPayload, idsAndTimes)
{
    const QString id = newReportId();
    EXPECT_TRUE(isReportId(id)) << id.toStdString();
    EXPECT_NE(id, newReportId());
    // Ids are lower case as written. They also name files in the outbox, so text that could form a
    // path must not pass.
    EXPECT_FALSE(isReportId(id.toUpper()));
    EXPECT_FALSE(isReportId(QStringLiteral("../../x")));
    EXPECT_EQ(FeedbackTime::iso8601(0), "1970-01-01T00:00:00Z");
    // The input is seconds since 1970 in UTC: 20803 days make 1797379200, and the remaining 50709
    // seconds are 14:05:09.
    EXPECT_EQ(FeedbackTime::iso8601(1797429909), "2026-12-16T14:05:09Z");
}
