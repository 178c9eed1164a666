/*
 * Tests the key and shortcut remaps from the table of known keys to their stored JSON, the
 * property text built for hidutil and the choice of the remap that applies to a key press. Small
 * builders make keys, shortcuts and remaps, and parse turns JSON text into the value that the
 * readers take. Reading is strict, so one bad element makes a list fail, and matching puts a remap
 * for the front app before a global one.
 */
#include "KettlewingKit/Keyboard/KeyRemap.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The name must be in the key table exactly as spelled there, because the lookup result is
// dereferenced without a check.
HIDKey key(const char* name)
{
    return *HIDKey::named(QString::fromUtf8(name));
}

KeyRemap remap(const char* from, const char* to)
{
    return {key(from), key(to)};
}

Shortcut sc(quint32 code, quint32 mods)
{
    return {code, mods};
}

// Each call draws a new random id, so two remaps built from the same shortcuts are still told
// apart. The app name is derived from the app id, which keeps the two either both set or both
// absent.
ShortcutRemap sremap(Shortcut from, Shortcut to, std::optional<QString> app = {})
{
    return {QUuid::createUuid(), from, to, app, app ? std::optional<QString>(*app + " name") : std::nullopt};
}

// The text has to be valid JSON with an array or object on top: one that doesn't parse comes out
// as an empty object, not as an error.
QJsonValue parse(const char* json)
{
    const QJsonDocument d = QJsonDocument::fromJson(json);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

} // namespace

TEST(HIDKey, shouldListTheTwentySevenKeysInTableOrder)
{
    const auto& all = HIDKey::all();
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(all.front(), (HIDKey{"Caps Lock", 0x39}));
    EXPECT_EQ(all.back(), (HIDKey{"F19", 0x6E}));
    EXPECT_EQ(all[14].name.toUtf8(), QByteArray("Section (\xC2\xA7 \xC2\xB1)"));
    // Counted in bytes: the section and plus-minus signs take two each in UTF-8, so 9 + 2 + 1 + 2
    // + 1 = 15.
    EXPECT_EQ(all[14].name.toUtf8().size(), 15);
    EXPECT_EQ(all[15], (HIDKey{"Grave (` ~)", 0x35}));
}

TEST(HIDKey, shouldFindNamesExactlyAndCompareByNameAndUsage)
{
    EXPECT_EQ(HIDKey::named("Caps Lock"), HIDKey::all()[0]);
    EXPECT_FALSE(HIDKey::named("caps lock"));
    EXPECT_FALSE(HIDKey::named("Caps Lock "));
    EXPECT_NE((HIDKey{"Caps Lock", 0x39}), (HIDKey{"Caps", 0x39}));
}

TEST(HIDUtil, shouldWriteThePropertyTextWithoutWhiteSpace)
{
    EXPECT_EQ(HIDUtil::json({}), "{\"UserKeyMapping\":[]}");
    EXPECT_EQ(HIDUtil::json({}).size(), 21);
    // Each number is the key's usage plus 0x700000000, which puts the keyboard usage page in the
    // upper half: 30064771072 + 57 for Caps Lock, + 41 for Escape.
    EXPECT_EQ(HIDUtil::json({remap("Caps Lock", "Escape")}),
              "{\"UserKeyMapping\":[{\"HIDKeyboardModifierMappingSrc\":30064771129,"
              "\"HIDKeyboardModifierMappingDst\":30064771113}]}");
    // A key mapped to itself is written like the others, and the list order is kept.
    EXPECT_EQ(HIDUtil::json({remap("F19", "Right Command"), remap("Tab", "Tab")}),
              "{\"UserKeyMapping\":[{\"HIDKeyboardModifierMappingSrc\":30064771182,"
              "\"HIDKeyboardModifierMappingDst\":30064771303},{\"HIDKeyboardModifierMappingSrc\":30064771115,"
              "\"HIDKeyboardModifierMappingDst\":30064771115}]}");
}

TEST(HIDUtil, shouldLeaveOutAUsageThatWouldOverflow)
{
    // Adding the page to the largest 64-bit value would wrap around to a small number and name
    // another key, so the whole pair is left out.
    const KeyRemap huge{{"x", ~quint64(0)}, key("Escape")};
    EXPECT_EQ(HIDUtil::json({huge}), "{\"UserKeyMapping\":[]}");
}

TEST(HIDUtil, shouldNameEachLaterRemapOfOneSourceKey)
{
    // Two sources may share a target; only a repeated source clashes.
    EXPECT_TRUE(HIDUtil::clashes({remap("Caps Lock", "Escape"), remap("Tab", "Escape")}).isEmpty());
    // The first remap of a key is not reported, so three of them give its name twice.
    EXPECT_EQ(HIDUtil::clashes(
                  {remap("Caps Lock", "Escape"), remap("Caps Lock", "Tab"), remap("Caps Lock", "Return")}),
              QStringList({"Caps Lock", "Caps Lock"}));
    // Only the usage counts: a stored key under another name still clashes, named as stored.
    EXPECT_EQ(HIDUtil::clashes({remap("Home", "End"), {{"Pos1", 0x4A}, key("End")}}), QStringList({"Pos1"}));
}

TEST(KeyRemap, shouldRoundTripItsJsonAndKeepStoredNames)
{
    const auto r = KeyRemap::fromJson(
        parse(R"({"to":{"usage":41,"name":"Escape"},"from":{"name":"Caps Lock","usage":57},"x":1})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, remap("Caps Lock", "Escape"));
    // The id is the usage of the source key, 0x39.
    EXPECT_EQ(r->id(), 57u);
    EXPECT_EQ(KeyRemap::fromJson(r->toJson()), r);
    const auto odd =
        KeyRemap::fromJson(parse(R"({"from":{"name":"Mine","usage":57},"to":{"name":"Escape","usage":41}})"));
    ASSERT_TRUE(odd);
    // The table calls usage 57 Caps Lock, but the stored name is kept and not replaced.
    EXPECT_EQ(odd->from.name, "Mine");
}

struct BadList {
    const char* name;
    const char* json;
};

class KeyRemapListRejects : public ::testing::TestWithParam<BadList> {};

TEST_P(KeyRemapListRejects, shouldFailTheWholeList)
{
    EXPECT_FALSE(KeyRemap::listFromJson(parse(GetParam().json)));
}

// A usage has to be a whole JSON number that isn't negative, so 43 as text, -1 and 4.5 all fail.
// The missingTo row starts with a good element to show that it is lost too.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRemapListRejects,
    ::testing::Values(
        BadList{
            "missingTo",
            R"([{"from":{"name":"Tab","usage":43},"to":{"name":"Tab","usage":43}},{"from":{"name":"Tab","usage":43}}])"},
        BadList{"usageAsText", R"([{"from":{"name":"Tab","usage":"43"},"to":{"name":"Tab","usage":43}}])"},
        BadList{"negativeUsage", R"([{"from":{"name":"Tab","usage":-1},"to":{"name":"Tab","usage":43}}])"},
        BadList{"fractionalUsage", R"([{"from":{"name":"Tab","usage":4.5},"to":{"name":"Tab","usage":43}}])"},
        BadList{"nameMissing", R"([{"from":{"usage":43},"to":{"name":"Tab","usage":43}}])"},
        BadList{"elementNotObject", R"([3])"},
        BadList{"notAnArray", R"({"from":{"name":"Tab","usage":43},"to":{"name":"Tab","usage":43}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutRemap, shouldLeaveOutAppKeysWhenNoneAndNeedAnId)
{
    const ShortcutRemap global{QUuid::createUuid(), sc(2, 0x300), sc(2, 0x900), {}, {}};
    const QJsonObject o = global.toJson();
    EXPECT_FALSE(o.contains("appBundleID"));
    EXPECT_FALSE(o.contains("appName"));
    // 32 digits and 4 hyphens, so without the braces that QUuid::toString adds by default.
    EXPECT_EQ(o.value("id").toString().size(), 36);
    EXPECT_EQ(o.value("id").toString(), o.value("id").toString().toUpper());
    EXPECT_EQ(ShortcutRemap::fromJson(o), global);

    const ShortcutRemap perApp = sremap(sc(2, 0x300), sc(2, 0x900), "org.gnome.Terminal");
    EXPECT_EQ(ShortcutRemap::fromJson(perApp.toJson()), perApp);

    QJsonObject noId = o;
    noId.remove("id");
    EXPECT_FALSE(ShortcutRemap::fromJson(noId));
    QJsonObject badApp = o;
    // A key of the wrong type fails the remap and isn't read as if it were absent.
    badApp.insert("appName", 5);
    EXPECT_FALSE(ShortcutRemap::fromJson(badApp));
    QJsonObject badId = o;
    // This text is 36 characters long like a real id, so checking the length would not be enough.
    badId.insert("id", "not-a-uuid-not-a-uuid-not-a-uuid-xxx");
    EXPECT_FALSE(ShortcutRemap::fromJson(badId));
    // The shortcuts are complete, with 768 and 2304 being 0x300 and 0x900, so the missing id alone
    // fails the list.
    EXPECT_FALSE(ShortcutRemap::listFromJson(
        parse(R"([{"from":{"keyCode":2,"modifiers":768},"to":{"keyCode":2,"modifiers":2304}}])")));
}

// The global remap stands first, yet the one for app A wins when A is in front. With another app
// or none, only the global one can apply. The result points into the list, which is why addresses
// are compared and why the list must outlive it.
TEST(ShortcutRemapMatch, shouldPreferTheFrontAppsRemapWhereverItStands)
{
    const std::vector<ShortcutRemap> list = {sremap(sc(2, 0x300), sc(2, 0x900)),
                                             sremap(sc(2, 0x300), sc(3, 0x900), "A")};
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, "A"), &list[1]);
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, "B"), &list[0]);
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, std::nullopt), &list[0]);
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, "a"), &list[0]); // case-sensitive
}

TEST(ShortcutRemapMatch, shouldCompareTheWholeMaskAndTakeTheEarliest)
{
    const std::vector<ShortcutRemap> list = {
        sremap(sc(2, 0x300), sc(2, 0x900)), sremap(sc(2, 0x300), sc(5, 0x900)),
        sremap(sc(2, 0x300), sc(6, 0), "A"), sremap(sc(2, 0x300), sc(7, 0), "A")};
    // Among equally fitting remaps the first in the list wins: 0 before 1 for global ones, 2
    // before 3 for app A.
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, "X"), &list[0]);
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x300, "A"), &list[2]);
    // 0xB00 has one bit more than 0x300, and 0x100 below has one less; neither counts as a match.
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0xB00, "X"), nullptr);
    EXPECT_EQ(ShortcutRemap::match(list, 2, 0x100, "X"), nullptr);
    EXPECT_EQ(ShortcutRemap::match(list, 3, 0x300, "X"), nullptr);
    // The extra high bit is in the stored mask this time, and it must not be masked off before
    // comparing.
    EXPECT_EQ(ShortcutRemap::match({sremap(sc(2, 0x10300), sc(2, 0))}, 2, 0x300, "X"), nullptr);
}
