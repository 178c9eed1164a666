/*
 * Exercises the Shortcut value from end to end: its display text, its JSON form, the conversion
 * between event flags and the Carbon modifier mask, and comparison and hashing. A key name comes
 * from fixed tables first, then from a keyboard layout function, and last from the bare code as
 * "#93". display() takes the layout from a process-wide setting, so tests that need one install it
 * through InstalledLayout, which clears it again at the end.
 */
#include "KettlewingKit/Core/Shortcut.h"

#include "tests/KettlewingKit/Core/KitPrinters.h"
#include "tests/KettlewingKit/Core/UsLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// The map is moved into the returned function, which can therefore outlive the caller's copy. A
// code that is not in the map gives an empty string, meaning the key prints nothing.
Shortcut::KeyLayoutFunction layoutOf(std::map<quint32, QString> chars)
{
    return [chars = std::move(chars)](quint32 code) {
        const auto it = chars.find(code);
        return it != chars.end() ? it->second : QString();
    };
}

// Installs a process-wide layout for one test and removes it afterwards.
class InstalledLayout {
public:
    explicit InstalledLayout(Shortcut::KeyLayoutFunction f) { Shortcut::setKeyLayout(std::move(f)); }
    // Runs also when a fatal check leaves the test early. It clears the layout and does not
    // restore an earlier one, so two of these should not be nested.
    ~InstalledLayout() { Shortcut::setKeyLayout({}); }
};
} // namespace

struct DisplayCase {
    const char* name;
    Shortcut shortcut;
    const char* text;
};

class ShortcutDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ShortcutDisplay, shouldShowGlyphsInFixedOrderThenTheKeyName)
{
    // Needed before display(), which would otherwise show letters as codes, such as "#8" for C.
    InstalledLayout us(layoutOf(usLetters()));
    EXPECT_EQ(GetParam().shortcut.display(), QString::fromUtf8(GetParam().text));
}

// Glyphs come in the order Control, Option, Shift, Command: 0x1B00 is 0x1000 + 0x800 + 0x200 +
// 0x100 and shows all four. Bits outside these, such as 0x400, add nothing. Code 93 has no US
// letter and 70000 does not fit in 16 bits, so both show as numbers.
INSTANTIATE_TEST_SUITE_P(Shortcut, ShortcutDisplay,
                         ::testing::Values(DisplayCase{"optionSpace", {49, 0x800}, "⌥Space"},
                                           DisplayCase{"controlOptionCommandLetter", {8, 0x1900}, "⌃⌥⌘C"},
                                           DisplayCase{"functionKeyAlone", {122, 0}, "F1"},
                                           DisplayCase{"allFourModifiers", {0, 0x1B00}, "⌃⌥⇧⌘A"},
                                           DisplayCase{"unknownModifierBitsIgnored",
                                                       {0, 0x1B00 | 0x400 | 0xFF | 0x10000},
                                                       "⌃⌥⇧⌘A"},
                                           DisplayCase{"onlyUnknownBits", {44, 0x400}, "/"},
                                           DisplayCase{"shiftCommandReturn", {36, 0x300}, "⇧⌘↩"},
                                           DisplayCase{"untranslatableCode", {93, 0x100}, "⌘#93"},
                                           DisplayCase{"codeBeyondSixteenBits", {70000, 0}, "#70000"},
                                           DisplayCase{"highFunctionKey", {90, 0x1000}, "⌃F20"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shortcut, shouldNameTableKeysTheSameOnEveryLayout)
{
    // A layout that claims to print something for every key must not win over the tables.
    const auto everything = [](quint32) { return QStringLiteral("q"); };
    EXPECT_EQ(Shortcut::keyName(36, everything), "↩");
    EXPECT_EQ(Shortcut::keyName(51, everything), "⌫");
    EXPECT_EQ(Shortcut::keyName(53, everything), "⎋");
    EXPECT_EQ(Shortcut::keyName(49, everything), "Space");
    EXPECT_EQ(Shortcut::keyName(64, everything), "F17");
    // Code 0 is in neither table, so this is the one call here that reaches the layout.
    EXPECT_EQ(Shortcut::keyName(0, everything), "Q");
}

TEST(Shortcut, shouldUpperCaseTheLayoutCharacterAndFallBackToTheCode)
{
    // One code printed differently by another layout, an accented letter that has to be
    // upper-cased too, and an empty string, which counts the same as no entry.
    const auto french = layoutOf({{0, "q"}, {12, "a"}, {19, "é"}, {93, ""}});
    EXPECT_EQ(Shortcut::keyName(0, french), "Q");
    EXPECT_EQ(Shortcut::keyName(12, french), "A");
    EXPECT_EQ(Shortcut::keyName(19, french), "É");
    EXPECT_EQ(Shortcut::keyName(93, french), "#93");
    EXPECT_EQ(Shortcut::keyName(93, Shortcut::KeyLayoutFunction{}), "#93");
}

TEST(Shortcut, shouldNeverAskTheLayoutForCodesBeyondSixteenBits)
{
    int asked = 0;
    const auto counting = [&](quint32) {
        ++asked;
        return QStringLiteral("x");
    };
    EXPECT_EQ(Shortcut::keyName(65536, counting), "#65536");
    EXPECT_EQ(asked, 0);
    // 65535 is the largest 16-bit code and still goes to the layout; 65536 above did not.
    EXPECT_EQ(Shortcut::keyName(65535, counting), "X");
}

TEST(Shortcut, shouldReadTheInstalledLayoutAfreshOnEveryDisplay)
{
    // The map is shared between the test and the installed function, so changing it later acts
    // like a layout switch while the program runs.
    auto chars = std::make_shared<std::map<quint32, QString>>(usLetters());
    InstalledLayout live([chars](quint32 code) {
        const auto it = chars->find(code);
        return it != chars->end() ? it->second : QString();
    });
    const Shortcut s{6, 0x1900};
    EXPECT_EQ(s.display(), "⌃⌥⌘Z");
    (*chars)[6] = "y"; // the user switched to a German layout
    EXPECT_EQ(s.display(), "⌃⌥⌘Y");
}

TEST(Shortcut, shouldShowTheCodeWhenNoLayoutIsInstalled)
{
    // Clears the setting explicitly so the result does not depend on which test ran before.
    Shortcut::setKeyLayout({});
    EXPECT_EQ((Shortcut{8, 0x1900}.display()), "⌃⌥⌘#8");
}

TEST(Shortcut, shouldHoldTwentyFunctionKeys)
{
    const auto& f = Shortcut::functionKeys();
    EXPECT_EQ(f.size(), 20u);
    EXPECT_EQ(f.at(122), "F1");
    EXPECT_EQ(f.at(96), "F5");
    EXPECT_EQ(f.at(111), "F12");
    EXPECT_EQ(f.at(64), "F17");
    // Escape (53) belongs to the named keys, not to the function keys.
    EXPECT_EQ(f.count(53), 0u);
    EXPECT_EQ(Shortcut::namedKeys().size(), 15u);
}

TEST(Shortcut, shouldRoundTripItsJsonForm)
{
    // 6400 is 0x1900: 4096 + 2048 + 256.
    const auto doc = QJsonDocument::fromJson(R"({"keyCode": 8, "modifiers": 6400})");
    const auto s = Shortcut::fromJson(doc.object());
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (Shortcut{8, 0x1900}));
    EXPECT_EQ(s->toJson(), doc.object());
    EXPECT_EQ(s->toJson().keys(), (QStringList{"keyCode", "modifiers"}));
    // The largest value of both fields has to survive being written as text and parsed again, not
    // just a trip through the JSON object.
    const Shortcut max{0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(Shortcut::fromJson(QJsonDocument::fromJson(QJsonDocument(max.toJson()).toJson()).object()),
              max);
}

struct BadJson {
    const char* name;
    const char* json;
};

class ShortcutJsonRejection : public ::testing::TestWithParam<BadJson> {};

TEST_P(ShortcutJsonRejection, shouldFailToDecode)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(GetParam().json, &error);
    // Makes sure the text itself is valid JSON, so that a rejection below comes from
    // Shortcut::fromJson and not from the parser.
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Arrays are passed on as well, because a wrong top-level type must also be refused.
    const QJsonValue v = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    EXPECT_EQ(Shortcut::fromJson(v), std::nullopt);
}

// Text, booleans and null are not converted to numbers, and negative or fractional numbers are not
// rounded into range. 4294967296 is 2^32, one more than a 32-bit field can hold.
INSTANTIATE_TEST_SUITE_P(Shortcut, ShortcutJsonRejection,
                         ::testing::Values(BadJson{"missingModifiers", R"({"keyCode": 8})"},
                                           BadJson{"missingKeyCode", R"({"modifiers": 6400})"},
                                           BadJson{"keyCodeAsText", R"({"keyCode": "8", "modifiers": 6400})"},
                                           BadJson{"negative", R"({"keyCode": -1, "modifiers": 6400})"},
                                           BadJson{"fraction", R"({"keyCode": 8.5, "modifiers": 6400})"},
                                           BadJson{"beyond32Bits",
                                                   R"({"keyCode": 4294967296, "modifiers": 0})"},
                                           BadJson{"nullValue", R"({"keyCode": null, "modifiers": 0})"},
                                           BadJson{"boolValue", R"({"keyCode": 8, "modifiers": true})"},
                                           BadJson{"array", R"([8, 6400])"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shortcut, shouldIgnoreOtherJsonKeys)
{
    const auto doc = QJsonDocument::fromJson(R"({"keyCode": 49, "modifiers": 2048, "note": "run"})");
    EXPECT_EQ(Shortcut::fromJson(doc.object()), (Shortcut{49, 0x800}));
}

struct FlagsCase {
    const char* name;
    quint64 eventFlags;
    quint32 carbon;
};

class ShortcutFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(ShortcutFlags, shouldConvertEventFlagsToTheCarbonMask)
{
    EXPECT_EQ(Shortcut::carbonModifiers(GetParam().eventFlags), GetParam().carbon);
}

// Event flags and the Carbon mask use different bits: Shift is 0x20000 and 0x200, Control 0x40000
// and 0x1000, Option 0x80000 and 0x800, Command 0x100000 and 0x100. So 0x1C0000 becomes 0x1000 +
// 0x800 + 0x100 = 0x1900. The other bits in the mixed case have no counterpart and are dropped.
INSTANTIATE_TEST_SUITE_P(
    Shortcut, ShortcutFlags,
    ::testing::Values(FlagsCase{"controlOptionCommand", 0x1C0000, 0x1900},
                      FlagsCase{"capsLockAlone", 0x10000, 0}, FlagsCase{"shift", 0x20000, 0x200},
                      FlagsCase{"command", 0x100000, 0x100},
                      FlagsCase{"allWithCapsNumPadHelpFunctionAndLowBits",
                                0x1E0000 | 0x10000 | 0x200000 | 0x400000 | 0x800000 | 0x1FF, 0x1B00},
                      FlagsCase{"none", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shortcut, shouldConvertEveryCarbonMaskBackToTheSameFlags)
{
    // The low four bits of m switch Command, Shift, Option and Control on or off, which covers all
    // 16 combinations. For m = 13 the mask is 0x100 + 0x800 + 0x1000 = 0x1900.
    for (quint32 m = 0; m < 16; ++m) {
        const quint32 carbon = ((m & 1) ? 0x100u : 0) | ((m & 2) ? 0x200u : 0) | ((m & 4) ? 0x800u : 0) |
                               ((m & 8) ? 0x1000u : 0);
        EXPECT_EQ(Shortcut::carbonModifiers(Shortcut::eventFlags(carbon)), carbon);
    }
    EXPECT_EQ(Shortcut::eventFlags(0x1900), 0x1C0000u);
}

TEST(Shortcut, shouldCompareAndHashByBothFields)
{
    // c lacks only Option (0x800) and d has another key code, so each field is shown to matter by
    // itself.
    const Shortcut a{8, 0x1900}, b{8, 0x1900}, c{8, 0x1100}, d{9, 0x1900};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // Hashes are compared for equal values only, since different shortcuts may share a hash.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<Shortcut>{}(a), std::hash<Shortcut>{}(b));
}
