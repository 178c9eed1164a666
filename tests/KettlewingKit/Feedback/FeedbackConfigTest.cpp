/*
 * Settings for sending feedback are resolved here from two sources, a stored preference and a
 * value built into the program, and these tests pin which one wins. The address goes through a
 * table of cases, since both its text and its host are judged. The key, version, user agent and
 * system description follow as single checks of their fallbacks. The calls take all their input as
 * arguments, so the tests share no state and can run in any order.
 */
#include "KettlewingKit/Feedback/FeedbackConfig.h"

#include <gtest/gtest.h>

using namespace FeedbackConfig;

TEST(FeedbackConfig, endpointSources)
{
    const QString built = QStringLiteral("https://feedback.example.org/v1");
    struct Case {
        // An absent preference and an empty one differ: the first lets the built value through,
        // the second hides it and gives nothing.
        std::optional<QString> preference;
        QString built;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "", std::nullopt},
        {std::nullopt, built, built},
        {QString("   "), built, std::nullopt}, // a blank preference hides the build's value
        {QString(""), built, std::nullopt},
        {QString(" \thttps://a.example/r \t"), "", "https://a.example/r"},
        {QString("\u00A0https://a.example/r"), "", "https://a.example/r"},
        {QString("https://a.example/r\n"), "", std::nullopt},
        {QString("HTTPS://a.example/r"), "", std::nullopt},
        {QString("http://localhost:8123/in?x=1"), "", "http://localhost:8123/in?x=1"},
        {QString("http://127.0.0.1/feedback"), "", "http://127.0.0.1/feedback"},
        {QString("https://localhost:9/"), "", "https://localhost:9/"},
        {QString("http://[::1]:8000/"), "", std::nullopt},
        {QString("http://example.org/"), "", std::nullopt},
        {QString("http://localhost.example.org/"), "", std::nullopt},
        {QString("http://LOCALHOST/"), "", std::nullopt},
        {QString("ftp://localhost/"), "", std::nullopt},
        {QString("file://localhost/etc/passwd"), "", std::nullopt},
        {QString("ws://127.0.0.1/"), "", std::nullopt},
        {QString("http://evil@localhost/"), "", std::nullopt},
        {QString("https:///nohost"), "", std::nullopt},
        {QString("not a url"), "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = endpoint(c.preference, c.built);
        // The fatal check ends the test before an empty result could be dereferenced on the next
        // line.
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.preference.value_or("<none>").toStdString();
            EXPECT_EQ(got->toString(), *c.expected);
        } else {
            EXPECT_EQ(got, std::nullopt) << c.preference.value_or("<none>").toStdString();
        }
    }
}

TEST(FeedbackConfig, keyVersionAndBuild)
{
    // The key keeps its surrounding spaces, unlike the address, because they may belong to it.
    EXPECT_EQ(appKey(QString(" k "), "built"), " k ");
    EXPECT_EQ(appKey(QString(""), "built"), std::nullopt);
    EXPECT_EQ(appKey(std::nullopt, "built"), "built");
    EXPECT_EQ(appKey(std::nullopt, ""), std::nullopt);
    EXPECT_EQ(version(""), "dev");
    EXPECT_EQ(version("1.4.2"), "1.4.2");
    EXPECT_EQ(build(""), "0");
    // A number in the settings is turned into text; a boolean or a missing value counts as no
    // preference.
    EXPECT_EQ(preferenceText(QJsonValue(42)), "42");
    EXPECT_EQ(preferenceText(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(preferenceText(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(FeedbackConfig, localhostIsConnectedOnTheLoopbackAddress)
{
    // Only the host changes, so port 8123 and the path survive.
    EXPECT_EQ(connectionUrl(QUrl("http://localhost:8123/in")).toString(), "http://127.0.0.1:8123/in");
    EXPECT_EQ(connectionUrl(QUrl("https://feedback.example.org/")).toString(),
              "https://feedback.example.org/");
    EXPECT_EQ(userAgent("1.0", "Debian GNU/Linux 12 (bookworm)"),
              "Kettlewing/1.0 (Debian GNU/Linux 12 (bookworm))");
    EXPECT_EQ(userAgent("dev", ""), "Kettlewing/dev (Linux)");
}

TEST(SystemSnapshot, versionMemoryAndLanguage)
{
    // Parts are read as numbers, so the 04 of 22.04 becomes 4. Missing parts are filled with 0 and
    // a fourth part is dropped.
    EXPECT_EQ(Diagnostics::versionTriple("12"), "12.0.0");
    EXPECT_EQ(Diagnostics::versionTriple("22.04"), "22.4.0");
    EXPECT_EQ(Diagnostics::versionTriple("15.1.3.9"), "15.1.3");
    EXPECT_EQ(Diagnostics::versionTriple(""), "0.0.0");
    EXPECT_EQ(Diagnostics::versionTriple("rolling"), "0.0.0");
    constexpr qint64 gib = 1073741824;
    EXPECT_EQ(Diagnostics::memoryGiB(16 * gib), 16);
    // Rounds to the nearest GiB with the half going up: 12.5 gives 13, while 12.49 gives 12.
    EXPECT_EQ(Diagnostics::memoryGiB(12 * gib + gib / 2), 13);
    EXPECT_EQ(Diagnostics::memoryGiB(qint64(12.49 * gib)), 12);

    // The language comes from the list in fifth place. With that list empty it stays empty, and
    // the locale de_DE does not stand in for it.
    const auto s = Diagnostics::system({"12", "", 8 * gib, "de_DE", {}, ""});
    EXPECT_EQ(s.macos, "12.0.0");
    EXPECT_EQ(s.model, "");
    EXPECT_EQ(s.language, "");
    EXPECT_FALSE(s.arch.isEmpty());
    EXPECT_EQ(Diagnostics::system({"", "", 0, "en_US", {"en-US", "de"}, ""}).language, "en-US");
}
