/*
 * Checks the X11Keys conversions between Mac virtual key codes, evdev codes and X keycodes, and
 * between Mac and X modifier masks. The expected keys are written out by hand in keyRows and
 * compared with the system's own xkb keymap, so an error in the table under test cannot confirm
 * itself. Each row is then converted back, and a size check ties the two lists together. The
 * remaining cases cover codes and modifier bits that have no counterpart.
 */
#include "Platform/Linux/X11KeyCodes.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <xkbcommon/xkbcommon.h>

namespace {

// One expected pairing. The name also becomes part of the test's name, which Google Test limits to
// letters, digits and underscores and requires to be unique; hence Digit0 and LeftBracket.
struct KeyRow {
    const char* name;
    std::uint32_t keyCode; // the Mac's virtual key code
    // What a US layout prints on that key without modifiers, or "<NAME>" for the key's
    // name in the keyboard database where the stock layout gives it a vendor symbol.
    const char* keysym;
};

// Every key the catalogue, the suggested keys, the extra keys and the key card use,
// plus the named keys, the function keys and the keypad.
const KeyRow keyRows[] = {
    {"A", 0, "a"},
    {"B", 11, "b"},
    {"C", 8, "c"},
    {"D", 2, "d"},
    {"E", 14, "e"},
    {"F", 3, "f"},
    {"G", 5, "g"},
    {"H", 4, "h"},
    {"I", 34, "i"},
    {"J", 38, "j"},
    {"K", 40, "k"},
    {"L", 37, "l"},
    {"M", 46, "m"},
    {"N", 45, "n"},
    {"O", 31, "o"},
    {"P", 35, "p"},
    {"Q", 12, "q"},
    {"R", 15, "r"},
    {"S", 1, "s"},
    {"T", 17, "t"},
    {"U", 32, "u"},
    {"V", 9, "v"},
    {"W", 13, "w"},
    {"X", 7, "x"},
    {"Y", 16, "y"},
    {"Z", 6, "z"},
    {"Digit0", 29, "0"},
    {"Digit1", 18, "1"},
    {"Digit2", 19, "2"},
    {"Digit3", 20, "3"},
    {"Digit4", 21, "4"},
    {"Digit5", 23, "5"},
    {"Digit6", 22, "6"},
    {"Digit7", 26, "7"},
    {"Digit8", 28, "8"},
    {"Digit9", 25, "9"},
    {"Minus", 27, "minus"},
    {"Equal", 24, "equal"},
    {"LeftBracket", 33, "bracketleft"},
    {"RightBracket", 30, "bracketright"},
    {"Backslash", 42, "backslash"},
    {"Semicolon", 41, "semicolon"},
    {"Quote", 39, "apostrophe"},
    {"Comma", 43, "comma"},
    {"Period", 47, "period"},
    {"Slash", 44, "slash"},
    {"Grave", 50, "grave"},
    {"IsoSection", 10, "less"},
    {"Return", 36, "Return"},
    {"Tab", 48, "Tab"},
    {"Space", 49, "space"},
    {"Delete", 51, "BackSpace"},
    {"Escape", 53, "Escape"},
    {"ForwardDelete", 117, "Delete"},
    {"Help", 114, "Insert"},
    {"Home", 115, "Home"},
    {"End", 119, "End"},
    {"PageUp", 116, "Prior"},
    {"PageDown", 121, "Next"},
    {"LeftArrow", 123, "Left"},
    {"RightArrow", 124, "Right"},
    {"DownArrow", 125, "Down"},
    {"UpArrow", 126, "Up"},
    {"F1", 122, "F1"},
    {"F2", 120, "F2"},
    {"F3", 99, "F3"},
    {"F4", 118, "F4"},
    {"F5", 96, "F5"},
    {"F6", 97, "F6"},
    {"F7", 98, "F7"},
    {"F8", 100, "F8"},
    {"F9", 101, "F9"},
    {"F10", 109, "F10"},
    {"F11", 103, "F11"},
    {"F12", 111, "F12"},
    {"F13", 105, "<FK13>"},
    {"F14", 107, "<FK14>"},
    {"F15", 113, "<FK15>"},
    {"F16", 106, "<FK16>"},
    {"F17", 64, "<FK17>"},
    {"F18", 79, "<FK18>"},
    {"F19", 80, "<FK19>"},
    {"F20", 90, "<FK20>"},
    {"Keypad0", 82, "KP_Insert"},
    {"Keypad1", 83, "KP_End"},
    {"Keypad2", 84, "KP_Down"},
    {"Keypad3", 85, "KP_Next"},
    {"Keypad4", 86, "KP_Left"},
    {"Keypad5", 87, "KP_Begin"},
    {"Keypad6", 88, "KP_Right"},
    {"Keypad7", 89, "KP_Home"},
    {"Keypad8", 91, "KP_Up"},
    {"Keypad9", 92, "KP_Prior"},
    {"KeypadDecimal", 65, "KP_Delete"},
    {"KeypadMultiply", 67, "KP_Multiply"},
    {"KeypadPlus", 69, "KP_Add"},
    {"KeypadDivide", 75, "KP_Divide"},
    {"KeypadMinus", 78, "KP_Subtract"},
    {"KeypadEquals", 81, "KP_Equal"},
    {"KeypadEnter", 76, "KP_Enter"},
    {"KeypadClear", 71, "Num_Lock"},
    {"Command", 55, "Super_L"},
    {"RightCommand", 54, "Super_R"},
    {"Shift", 56, "Shift_L"},
    {"RightShift", 60, "Shift_R"},
    {"Option", 58, "Alt_L"},
    {"RightOption", 61, "Alt_R"},
    {"Control", 59, "Control_L"},
    {"RightControl", 62, "Control_R"},
    {"CapsLock", 57, "Caps_Lock"},
    {"VolumeUp", 72, "XF86AudioRaiseVolume"},
    {"VolumeDown", 73, "XF86AudioLowerVolume"},
    {"Mute", 74, "XF86AudioMute"},
};

// One deleter for both xkb types, chosen by overload; each object is reference counted and gives
// up its reference here.
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};

// The US layout from the system's keyboard database, the same data an X server
// builds its keymap from: an independent check of the evdev side of the table.
xkb_keymap* usKeymap()
{
    // The flag keeps the XKB_DEFAULT_ environment variables out, so a developer's own layout
    // settings do not change the expected symbols.
    static std::unique_ptr<xkb_context, KeymapDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    // Built once and kept for the whole run, since compiling a keymap for each row would be slow.
    // A failure is kept as well: later calls return the same null pointer and do not try again.
    static std::unique_ptr<xkb_keymap, KeymapDeleter> keymap = [] {
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        return std::unique_ptr<xkb_keymap, KeymapDeleter>(
            context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                    : nullptr);
    }();
    return keymap.get();
}

class KeyTable : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyTable, mapsToTheSamePositionOnAUsKeyboard)
{
    const KeyRow& row = GetParam();
    // Asserted before the keymap is needed, so a key missing from the table fails even on a
    // machine without the keyboard database.
    const auto x = X11Keys::xKeycodeFromKeyCode(row.keyCode);
    ASSERT_TRUE(x.has_value()) << row.name;
    xkb_keymap* keymap = usKeymap();
    if (!keymap) KW_UNAVAILABLE() << "the xkb keyboard database is not installed";
    // Rows such as <FK13> compare the key's position name. The library returns it without the
    // angle brackets, so they are put back before the comparison.
    if (row.keysym[0] == '<') {
        const char* name = xkb_keymap_key_get_name(keymap, *x);
        ASSERT_NE(name, nullptr) << row.name;
        EXPECT_EQ("<" + std::string(name) + ">", row.keysym);
        return;
    }
    const xkb_keysym_t* syms = nullptr;
    // Layout 0 and level 0 give the symbol without Shift or Num Lock. That is why the row for
    // Keypad0 expects KP_Insert and not KP_0.
    const int n = xkb_keymap_key_get_syms_by_level(keymap, *x, 0, 0, &syms);
    ASSERT_GE(n, 1) << row.name << " has no symbol at X keycode " << int(*x);
    char got[64] = {};
    xkb_keysym_get_name(syms[0], got, sizeof got);
    EXPECT_STREQ(got, row.keysym) << row.name;
}

// Converts each key there and back, which fails if two keys share a code or if one direction was
// changed without the other.
TEST_P(KeyTable, comesBackFromTheXKeycode)
{
    const KeyRow& row = GetParam();
    const auto x = X11Keys::xKeycodeFromKeyCode(row.keyCode);
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(X11Keys::keyCodeFromXKeycode(*x), row.keyCode);
    const auto evdev = X11Keys::evdevFromKeyCode(row.keyCode);
    ASSERT_TRUE(evdev.has_value());
    // X keycodes on an evdev keyboard are the evdev code plus 8: C has Mac code 8, evdev code 46
    // and X keycode 54.
    EXPECT_EQ(*evdev + 8, *x);
    EXPECT_EQ(X11Keys::keyCodeFromEvdev(*evdev), row.keyCode);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(keyRows),
                         [](const ::testing::TestParamInfo<KeyRow>& info) {
                             return std::string(info.param.name);
                         });

// A doubled entry would make one direction of the lookup ambiguous. insert reports false in second
// for a value that is already in the set, which names the doubled code.
TEST(X11KeyCodes, tableHasNoKeyTwiceOnEitherSide)
{
    std::set<std::uint32_t> codes, evdevs;
    for (const auto& k : X11Keys::table()) {
        EXPECT_TRUE(codes.insert(k.keyCode).second) << "key code " << k.keyCode;
        EXPECT_TRUE(evdevs.insert(k.evdev).second) << "evdev " << k.evdev;
    }
    // A key added to the table needs a row in keyRows too, or the counts differ here.
    EXPECT_EQ(X11Keys::table().size(), std::size(keyRows)) << "a table row is not checked above";
}

TEST(X11KeyCodes, unknownCodesHaveNoCounterpart)
{
    EXPECT_FALSE(X11Keys::xKeycodeFromKeyCode(93).has_value()); // the JIS yen key
    // Cut down to 16 bits this value would be 0, the code of A, so the lookup has to compare the
    // full width.
    EXPECT_FALSE(X11Keys::xKeycodeFromKeyCode(0x10000).has_value());
    EXPECT_FALSE(X11Keys::keyCodeFromXKeycode(0).has_value());
    // With the offset of 8, X keycodes below 8 have no evdev code; subtracting without a check
    // would wrap around to a huge number.
    EXPECT_FALSE(X11Keys::keyCodeFromXKeycode(7).has_value());
    EXPECT_FALSE(X11Keys::keyCodeFromXKeycode(255).has_value());
}

// A Mac modifier mask and the X modifier state it has to become.
struct ModifierRow {
    const char* name;
    std::uint32_t mask;
    std::uint16_t x;
};

const ModifierRow modifierRows[] = {
    {"None", 0, 0},
    {"Command", 0x100, 1 << 6},
    {"Shift", 0x200, 1 << 0},
    {"Option", 0x800, 1 << 3},
    {"Control", 0x1000, 1 << 2},
    {"ControlOptionCommand", 0x1900, (1 << 2) | (1 << 3) | (1 << 6)},
    {"All", 0x1B00, (1 << 0) | (1 << 2) | (1 << 3) | (1 << 6)},
};

class ModifierTable : public ::testing::TestWithParam<ModifierRow> {};

// The two directions are exact inverses for these rows. ControlOptionCommand, for instance, turns
// 0x1900 into 0x4 + 0x8 + 0x40 = 0x4C and back.
TEST_P(ModifierTable, mapsBothWays)
{
    const ModifierRow& row = GetParam();
    EXPECT_EQ(X11Keys::xModifiersFromMask(row.mask), row.x);
    EXPECT_EQ(X11Keys::maskFromXModifiers(row.x), row.mask);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierTable, ::testing::ValuesIn(modifierRows),
                         [](const ::testing::TestParamInfo<ModifierRow>& info) {
                             return std::string(info.param.name);
                         });

// Unknown bits are dropped in both directions and do not make the conversion fail. The first half
// compares two conversions with each other, and so leaves the actual value for 0x1900 to
// mapsBothWays.
TEST(X11KeyCodes, dropsBitsWithoutMeaning)
{
    // Caps lock and an unknown bit in a hand-edited preference, alpha lock 0x400.
    EXPECT_EQ(X11Keys::xModifiersFromMask(0x1900 | 0x400 | 0x1 | 0x80000),
              X11Keys::xModifiersFromMask(0x1900));
    // Lock, Num Lock (Mod2), Mod3, Mod5 and the button bits.
    EXPECT_EQ(X11Keys::maskFromXModifiers((1 << 1) | (1 << 4) | (1 << 5) | (1 << 7) | (1 << 8)), 0u);
}

} // namespace
